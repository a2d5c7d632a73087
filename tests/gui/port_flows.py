#!/usr/bin/python3
"""The port selection end to end: the test build's window, driven through
WebKitWebDriver, against sorvik-stick-sim on a pseudo-terminal (and never a
port of the machine: --no-system-ports). Each group is one ctest case.

  start    no port at start: no error dialog, the empty list says what to
           do; USB serial ports first, a UART labelled and not preselected
  plugin   a --port path that appears after start (a stick started later)
           is found, asked for its status and loaded; pulled out and back;
           another port chosen empties the list and leaves edit mode

Usage: port_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY)
"""
import os
import shutil
import sys
import tempfile
import time

from harness import App, Stick, expect, run_group, wait_for
from page_flows import click_row, forget_status, load, names, rows


def ports(w):
    """The selector: (value, text, disabled) per option, the selected value."""
    return w.execute("""
        const s = document.getElementById('port-select');
        return [[...s.options].map((o) => [o.value, o.textContent, o.disabled]), s.value];""")


def empty_note(w):
    return w.execute("""
        const note = document.querySelector('#accounts-body tr.empty-list');
        return note ? note.textContent : null;""")


def start(app, sim, cli, artifacts):
    # Nothing plugged in: the start says so in the status line only, and the
    # empty list tells what to do.
    with App(app, artifacts, ["--no-system-ports"], lang="de") as w:
        w.wait_status("statusNoPortFound")
        expect("no error dialog at start", w.dialog_open("error-dialog"), False)
        expect("the empty list says what to do", empty_note(w), w.t("listNoStick"))
        w.screenshot("start-no-stick-de")
        w.click(".lang-btn[data-lang=en]")
        wait_for("the English empty list", lambda: empty_note(w) == w.t("listNoStick", lang="en"))
        w.screenshot("start-no-stick-en")

    # USB serial ports first (ttyACM before ttyUSB), the rest as listed; a
    # machine's own UART says so and is never picked by itself.
    uart, usb, acm = "/dev/ttyS77", "/dev/ttyUSB98", "/dev/ttyACM97"
    with App(app, artifacts, ["--port", uart, "--no-system-ports"], lang="en") as w:
        wait_for("the port list", lambda: ports(w)[0])
        uart_text = w.t("portUartLabel", label=uart)
        expect("a lone UART is offered, labelled, and not selected", ports(w),
               [[["", w.t("portChoose"), True], [uart, uart_text, False]], ""])
        forget_status(w)
        w.click("#load-accounts-btn")
        w.wait_status("statusSelectPortFirst", error=True)
        w.screenshot("ports-uart-only-en")
        w.click("#error-ok-btn")
        w.start(["--port", uart, "--port", usb, "--port", acm, "--no-system-ports"])
        wait_for("the port list", lambda: ports(w)[0])
        expect("USB serial ports first", ports(w),
               [[[acm, acm, False], [usb, usb, False], [uart, uart_text, False]], acm])


def plugin(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-plug-")
    link = os.path.join(folder, "stick")
    other = "/dev/ttyACM96"
    try:
        with App(app, artifacts, ["--port", link, "--port", other, "--no-system-ports"], lang="de") as w:
            wait_for("the port list", lambda: ports(w)[0])
            expect("both named ports listed, the missing path too", [o[0] for o in ports(w)[0]], [other, link])
            with Stick(sim, cli, [{"name": "Mail"}, {"name": "Bank"}]) as stick:
                # Plugged in: the path appears, is selected, asked and loaded.
                os.symlink(stick.port, link)
                w.wait_status("statusAccountsLoaded", count=2)
                expect("the new port is selected", ports(w)[1], link)
                expect("the stick's accounts", names(w), ["Bank", "Mail"])
                expect("one status probe, then the list", stick.commands(), ["STATUS", "LIST"])
                expect("no error dialog", w.dialog_open("error-dialog"), False)
                w.screenshot("plugged-in-de")

                # Another port: the list is not that stick's, so it goes, and
                # the account being edited with it.
                click_row(w, rows(w)[0][0], "edit-btn")
                w.wait_status("statusEditingAccount", name="Bank")
                w.execute("const s = document.getElementById('port-select'); s.value = arguments[0];"
                          "s.dispatchEvent(new Event('change'));", other)
                wait_for("the list to go", lambda: rows(w) == [])
                expect("the empty list says what to do", empty_note(w), w.t("listNoStick"))
                expect("edit mode left", [w.value("#add-name"), w.hidden("#add-cancel-btn")], ["", True])
                expect("capacity back to none", w.text("#account-capacity"), w.t("capacityLabel", used=0, max=256))
                w.execute("const s = document.getElementById('port-select'); s.value = arguments[0];"
                          "s.dispatchEvent(new Event('change'));", link)
                load(w, 2)
            # Pulled out: the named path stays listed; the list stays until
            # another port is chosen or the path comes back.
            wait_for("the path to go", lambda: not os.path.exists(link))
            # Out for longer than the watch's poll, as a hand takes; the
            # next stick may well get the same pseudo-terminal.
            time.sleep(1.2)
            with Stick(sim, cli, [{"name": "Neu"}]) as stick:
                os.remove(link)
                os.symlink(stick.port, link)
                w.wait_status("statusAccountsLoaded", count=1)
                expect("the stick plugged in again is loaded", names(w), ["Neu"])
                expect("asked once, then listed", stick.commands(), ["STATUS", "LIST"])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


GROUPS = {"start": start, "plugin": plugin}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS, __doc__))
