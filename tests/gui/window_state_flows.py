#!/usr/bin/python3
"""The window's size between runs, end to end: the test build's window,
driven through WebKitWebDriver. Each group is one ctest case.

  size      a window resized to 1000x700 and closed by the page's
            window.close() ends the program and leaves that size in the
            state file; the next start in the same home opens at that size
  saved     a saved size larger than the screen opens fitted to it, a
            garbled file opens at the default size, a saved maximised
            window asks to be maximised; each file holds the window's
            size and state after it closed

Xvfb has no window manager, so a window that asks to be maximised keeps
its size; the unit tests cover the file's side of maximising.

Usage: window_state_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY)
"""
import os
import re
import subprocess
import sys

from harness import App, app_pid, ended, expect, run_group, wait_for, window_box

# No ports of the machine: the window needs no stick here.
ARGS = ["--no-system-ports"]
DEFAULT_SIZE = [1120, 860]


def window(app, artifacts, saved=None):
    """A window session whose state file lies in its own home, under the
    default state folder, holding `saved` (bytes) before the first start."""
    w = App(app, artifacts, ARGS)
    w.env.pop("XDG_STATE_HOME", None)
    if saved is not None:
        os.makedirs(os.path.dirname(state_file(w)))
        with open(state_file(w), "wb") as f:
            f.write(saved)
    return w


def state_file(w):
    return os.path.join(w.home, ".local", "state", "com.sorvik.desktop", "window-state")


def saved_state(w):
    with open(state_file(w), encoding="utf-8") as f:
        return dict(line.split("=", 1) for line in f.read().splitlines())


def screen_size():
    info = subprocess.run(["xwininfo", "-root"], check=True, capture_output=True, text=True).stdout
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return [int(fields["Width"]), int(fields["Height"])]


def window_size(want, label):
    """Waits until the window on the screen has the size `want`, and says
    which size it has when it never gets there."""
    try:
        wait_for(label, lambda: window_box()[2:] == want, timeout=10)
    except AssertionError:
        pass
    expect(label, window_box()[2:], want)


def asks_maximized():
    """Whether the Sorvik window asks the window manager to maximise it
    (_NET_WM_STATE); the largest window of that name is the one."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], check=True, capture_output=True, text=True).stdout
    windows = [(int(found[2]) * int(found[3]), found[1]) for found in
               re.finditer(r'(0x[0-9a-f]+) "Sorvik":.*\s(\d+)x(\d+)[+-]\d+[+-]\d+', tree)]
    state = subprocess.run(["xprop", "-id", max(windows)[1], "_NET_WM_STATE"], check=True, capture_output=True,
                           text=True).stdout
    return "_NET_WM_STATE_MAXIMIZED_HORZ" in state and "_NET_WM_STATE_MAXIMIZED_VERT" in state


def close_from_page(w):
    """The page's window.close(), as its Ctrl+Q does; waits for the program
    to end."""
    pid = app_pid(w)
    # From a timer, so the script's answer gets out before the page goes.
    w.execute("setTimeout(() => window.close(), 0)")
    wait_for("the program to end after window.close()", lambda: ended(pid))
    print("ok   window.close() in the page ends the program")


def size(app, sim, cli, artifacts):
    with window(app, artifacts) as w:
        window_size(DEFAULT_SIZE, "first start at the default size")
        w.driver.command("POST", "/window/rect", {"width": 1000, "height": 700})
        window_size([1000, 700], "resized")
        close_from_page(w)
        expect("state file", saved_state(w), {"width": "1000", "height": "700", "maximized": "false"})
        w.start(ARGS)
        window_size([1000, 700], "the next start in the same home")


def saved(app, sim, cli, artifacts):
    screen = screen_size()
    cases = [
        ("larger than the screen", b"width=5000\nheight=4000\nmaximized=false\n",
         [min(5000, screen[0]), min(4000, screen[1])], False),
        ("garbled", b"\x00\xff{width: huge}\n", DEFAULT_SIZE, False),
        ("maximised", b"width=1000\nheight=700\nmaximized=true\n", [1000, 700], True),
    ]
    for label, text, want, maximized in cases:
        with window(app, artifacts, text) as w:
            window_size(want, f"saved {label}: started at {want[0]}x{want[1]}")
            expect(f"saved {label}: {'asks' if maximized else 'does not ask'} to be maximised", asks_maximized(),
                   maximized)
            close_from_page(w)
            expect(f"saved {label}: state file after close", saved_state(w),
                   {"width": str(want[0]), "height": str(want[1]), "maximized": str(maximized).lower()})


GROUPS = {"size": size, "saved": saved}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS, __doc__))
