#!/usr/bin/python3
"""Plug-in to accounts shown: the time from a stick's port appearing to its
first rows painted in the window, against the stick's own two exchanges.

The test build's window is started with --port LINK while LINK is missing;
each run links LINK to a simulated stick's pseudo-terminal (the moment the
stick is "plugged in"), and the page's own clock notes when the first rows
of the list it then loads are painted (a frame after they were added). The
floor is the two bare exchanges the load needs (STATUS, then LIST), timed
here with the same steps as the stick link: open, raw 9600 8N1, flush,
50 ms pause, write, read to the end line, close. Median of RUNS.

Usage: bench_plugin.py BUILD_DIR   (under X, e.g. xvfb-run -a)
"""
import os
import random
import select
import shutil
import statistics
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gui"))
import harness  # noqa: E402

RUNS = 10
ACCOUNTS = 256

# Notes when rows first arrive in the table after this point and when the
# frame that shows them has been painted (the first task after it).
WATCH = """
window.plugged = null;
const body = document.getElementById('accounts-body');
body.replaceChildren();
const seen = new MutationObserver(() => {
  if (!body.querySelector('tr[data-index]')) return;
  seen.disconnect();
  requestAnimationFrame(() => setTimeout(() => { window.plugged = Date.now(); }, 0));
});
seen.observe(body, { childList: true });
"""


def bare_exchange(port, command, end_line):
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        termios.tcflush(fd, termios.TCIFLUSH)
        time.sleep(0.05)
        os.write(fd, (command + "\n").encode())
        termios.tcdrain(fd)
        got = b""
        while not got.rstrip(b"\r\n").split(b"\n")[-1].rstrip(b"\r") == end_line.encode() or not got.endswith(b"\n"):
            ready, _, _ = select.select([fd], [], [], 3)
            if not ready:
                raise AssertionError(f"{command}: no answer")
            got += os.read(fd, 8192)
    finally:
        os.close(fd)


def floor(port):
    runs = []
    for _ in range(RUNS):
        start = time.perf_counter()
        bare_exchange(port, "STATUS", "READY")
        bare_exchange(port, "LIST", "LIST_END")
        runs.append((time.perf_counter() - start) * 1000)
    return statistics.median(runs)


def main():
    build = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="sorvik-bench-plug-")
    link = os.path.join(folder, "stick")
    accounts = [{"name": f"Konto {i:03d}"} for i in range(ACCOUNTS)]
    try:
        with harness.Stick(os.path.join(build, "sorvik-stick-sim"), os.path.join(build, "sorvik-cli"),
                           accounts) as stick, \
                harness.App(os.path.join(build, "pc_app_testbuild"), os.path.join(build, "artifacts"),
                            ["--port", link, "--no-system-ports"], lang="de") as app:
            bare = floor(stick.port)
            times = []
            for _ in range(RUNS):
                app.execute(WATCH)
                start = time.time() * 1000
                os.symlink(stick.port, link)
                harness.wait_for("the rows", lambda: app.execute("return window.plugged") is not None)
                times.append(app.execute("return window.plugged") - start)
                os.remove(link)
                # Out longer than the watch's poll, so the next link is a new
                # plug-in; the jitter lands it anywhere in the poll's period.
                time.sleep(1.2 + random.uniform(0, 0.5))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    shown = statistics.median(times)
    print(f"plug-in: two bare exchanges (STATUS + LIST of {ACCOUNTS}) median {bare:.0f} ms")
    print(f"plug-in: port appears to first rows painted: median {shown:.0f} ms, "
          f"min {min(times):.0f} ms, max {max(times):.0f} ms over {RUNS} plug-ins")
    print(f"plug-in: beyond the two exchanges: median {shown - bare:.0f} ms, max {max(times) - bare:.0f} ms "
          "(target under 1000 ms)")


if __name__ == "__main__":
    main()
