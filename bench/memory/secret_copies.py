#!/usr/bin/python3
"""How many copies of a password the window's processes still hold once the
user is done: an edit, a copy to the clipboard, a backup and a restore
through the page, the fields emptied, then a pause; then every page in
memory of the web process and of the window is searched (as root) for the
account password and the backup password, in UTF-8 and UTF-16.

Neither password passes through WebDriver, whose typing leaves copies of
its own in both processes: the account's new password comes from the
page's generator, the backup password is pasted from the X clipboard, as
from a password manager.

Usage: secret_copies.py BUILD_DIR [PAUSE_SECONDS]   (under xvfb-run -a; as root)
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gui"))
import subprocess  # noqa: E402

from harness import App, Stick, children, comm, wait_for  # noqa: E402

CONTROL = "\ue009"

BACKUP_PASSWORD = "Fjord-Quarz-Lupine-73"
PAGE = os.sysconf("SC_PAGE_SIZE")
PAGES = 4096


def resident_runs(pid):
    """(start, end) of the runs of pages that are in memory, in readable
    mappings: reading anything else would make the kernel fill it in (a
    shared memory area of gigabytes) and proves nothing."""
    mappings, current = [], None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = line.split()
            if "-" in head[0] and len(head) >= 5:
                start, end = (int(x, 16) for x in head[0].split("-"))
                current = [start, end, "r" in head[1], 0]
                mappings.append(current)
            elif head[0] == "Rss:" and current is not None:
                current[3] = int(head[1])
    runs = []
    with open(f"/proc/{pid}/pagemap", "rb", 0) as pagemap:
        for start, end, readable, rss in mappings:
            if not readable or rss == 0:
                continue
            page = start
            while page < end:
                count = min(PAGES, (end - page) // PAGE)
                pagemap.seek(page // PAGE * 8)
                entries = pagemap.read(count * 8)
                for i in range(len(entries) // 8):
                    present = int.from_bytes(entries[i * 8:i * 8 + 8], "little") >> 63
                    at = page + i * PAGE
                    if present:
                        if runs and runs[-1][1] == at:
                            runs[-1][1] = at + PAGE
                        else:
                            runs.append([at, at + PAGE])
                page += count * PAGE
    return runs


def count(pid, secret):
    needles = [secret.encode(), secret.encode("utf-16-le")]
    found = 0
    with open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for start, end in resident_runs(pid):
            try:
                mem.seek(start)
                chunk = mem.read(end - start)
            except OSError:
                continue
            found += sum(chunk.count(needle) for needle in needles)
    return found


def main():
    build = sys.argv[1]
    pause = float(sys.argv[2]) if len(sys.argv) > 2 else 40
    app, sim, cli = (os.path.join(build, name) for name in ("pc_app_testbuild", "sorvik-stick-sim", "sorvik-cli"))
    folder = tempfile.mkdtemp(prefix="sorvik-secrets-")
    target = os.path.join(folder, "backup.json")
    try:
        with Stick(sim, cli, [{"name": "Bank"}, {"name": "Mail"}]) as stick, \
                App(app, os.path.join(build, "artifacts"),
                    ["--port", stick.port, "--no-system-ports", "--real-clipboard", "--dialog-answer", target,
                     "--dialog-answer", target],
                    lang="de") as w:
            wait_for("the port", lambda: w.value("#port-select") == stick.port)
            w.click("#load-accounts-btn")
            w.wait_status("statusAccountsLoaded", count=2)
            # Edit: a new password for Bank, from the generator.
            w.click("#accounts-body tr[data-index='0'] .edit-btn")
            w.wait_status("statusEditingAccount", name="Bank")
            w.click("#generate-password-btn")
            w.click("#add-submit-btn")
            account_password = wait_for("the edit", lambda: next(
                (a["password"] for a in stick.accounts() if a["name"] == "Bank" and a["password"] != "Pw-0"), None))
            # Copy it, then leave the form.
            w.click("#accounts-body tr[data-index='0'] .edit-btn")
            w.wait_status("statusEditingAccount", name="Bank")
            w.click("#copy-password-btn")
            time.sleep(0.5)
            w.click("#add-cancel-btn")
            # Backup and restore, the password pasted each time.
            paste = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "3"], stdin=subprocess.PIPE)
            paste.communicate(BACKUP_PASSWORD.encode())
            for field in ("#backup-password", "#backup-password-confirm"):
                w.click(field)
                w.keys(f"{CONTROL}+v")
            w.click("#backup-btn")
            w.wait_status("statusBackupSaved", path=target)
            w.click("#restore-password")
            w.keys(f"{CONTROL}+v")
            w.click("#restore-btn")
            wait_for("the restore", lambda: w.value("#restore-password") == "", timeout=120)
            time.sleep(2)
            assert w.value("#add-password") == "" and w.value("#backup-password") == ""
            print(f"waiting {pause:g} s")
            time.sleep(pause)
            processes = [pid for pid in children(w.driver_process.pid)
                         if comm(pid) in ("WebKitWebProces", "pc_app_testbuil")]
            for pid in processes:
                try:
                    counts = count(pid, account_password), count(pid, BACKUP_PASSWORD)
                except (ProcessLookupError, FileNotFoundError):
                    continue  # a process that ended meanwhile holds nothing
                print(f"{comm(pid):16} {pid:7}  account password {counts[0]:3}   backup password {counts[1]:3}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
