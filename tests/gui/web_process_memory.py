#!/usr/bin/python3
"""The web process holds every password the page shows or sends: run as an
ordinary user, no other program of that user may read its memory (its
/proc files belong to root, as for a process that is not dumpable), with
WebKit's sandbox where the machine can run it and without it where it
cannot. Where the probe says no, the window says so in one line on stderr
and the page still comes up.

Usage: web_process_memory.py PC_APP PC_APP_TESTBUILD ARTIFACT_DIR
(under an X server that lets every local user in: xvfb-run -s "-ac ...")
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from harness import App, children, comm, expect, wait_for

NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
# The window's own lines follow the environment's language.
NO_SANDBOX_LINES = ("Web-Ansicht läuft ohne Sandbox", "web view runs without a sandbox")
# The namespaces WebKit's sandbox makes, tried as the window's own probe does.
BWRAP_PROBE = ["/usr/bin/bwrap", "--unshare-uts", "--unshare-pid", "--unshare-net", "--unshare-ipc",
               "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "/bin/true"]


def owner(pid, name="mem"):
    return os.stat(f"/proc/{pid}/{name}").st_uid


def pid_namespaces(pid):
    """How many pid namespaces the process is seen in (NSpid): 1 outside a sandbox."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("NSpid:"):
                return len(line.split()) - 1
    return 1


def web_process(root):
    found = [pid for pid in children(root) if comm(pid) == "WebKitWebProces"]
    return found[0] if len(found) == 1 else None


def window_shown():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return any('"Sorvik"' in line for line in out.splitlines())


def machine_can_sandbox():
    try:
        return subprocess.run(AS_NOBODY + BWRAP_PROBE, capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


def run_as_nobody(label, app, args, extra_env, sandboxed, says_no_sandbox):
    home = tempfile.mkdtemp(prefix="sorvik-memory-")
    os.chown(home, NOBODY, NOBODY)
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": os.environ["DISPLAY"],
           "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "GDK_BACKEND": "x11", **extra_env}
    errors = os.path.join(home, "stderr.txt")
    with open(errors, "wb") as err:
        process = subprocess.Popen(AS_NOBODY + [app, "--demo"] + args, env=env, cwd=home,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    try:
        wait_for(f"{label}: the window", lambda: window_shown() or process.poll() is not None)
        if process.poll() is not None:
            with open(errors, encoding="utf-8", errors="replace") as f:
                said = f.read()
            raise AssertionError(f"{label}: the window ended at start ({process.returncode}):\n{said}")
        web = wait_for(f"{label}: the web process", lambda: web_process(process.pid))
        # The extension runs as the web process starts, before the page.
        wait_for(f"{label}: the web process's memory closed to the user", lambda: owner(web) == 0, timeout=10)
        expect(f"{label}: window process not readable", owner(process.pid), 0)
        expect(f"{label}: web process in the sandbox", pid_namespaces(web) > 1, sandboxed)
        time.sleep(0.3)  # anything the start-up had to say is out
        with open(errors, encoding="utf-8", errors="replace") as f:
            lines = [line for line in f.read().splitlines() if any(said in line for said in NO_SANDBOX_LINES)]
        expect(f"{label}: says it runs without the sandbox", len(lines), 1 if says_no_sandbox else 0)
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    app, testbuild, artifacts = sys.argv[1:4]
    # The check itself tells the two apart: an ordinary process of the
    # user has its /proc files in the user's name.
    plain = subprocess.Popen(AS_NOBODY + ["sleep", "30"])
    try:
        wait_for("a plain process as the user", lambda: owner(plain.pid) == NOBODY)
    finally:
        plain.kill()
        plain.wait()

    can = machine_can_sandbox()
    print(f"info this machine {'can' if can else 'cannot'} run the sandbox")
    cases = [
        # label, program, options, environment, sandboxed, says it runs without
        ("shipped window", app, [], {}, can, not can),
        ("shipped window, sandbox off through WebKit's own variable", app, [],
         {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}, False, True),
        ("probe fails", testbuild, ["--sandbox-probe-fails"], {}, False, True),
    ]
    for case in cases:
        run_as_nobody(*case)

    # Without the sandbox the page still comes up whole.
    with App(testbuild, artifacts, ["--demo", "--sandbox-probe-fails"]) as session:
        app_pid = [pid for pid in children(session.driver_process.pid) if comm(pid).startswith("pc_app")][0]
        expect("probe fails: the page is ready outside the sandbox", pid_namespaces(web_process(app_pid)), 1)
        path = os.path.join(artifacts, "without-sandbox.png")
        with open(path, "wb") as out:
            out.write(session.driver.screenshot())
        print(f"ok   screenshot {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
