#!/usr/bin/python3
"""The port selection end to end: the test build's window, driven through
WebKitWebDriver, against sorvik-stick-sim on a pseudo-terminal (and never a
port of the machine: --no-system-ports). Each group is one ctest case.

  start    no port at start: no error dialog, the empty list says what to
           do; USB serial ports first, a UART labelled and not preselected
  plugin   a --port path that appears after start (a stick started later)
           is found, asked for its status and loaded; pulled out and back;
           another port chosen empties the list and leaves edit mode (an
           edit with changes asks first); a
           stick plugged in during an edit or the settings dialog is named,
           not switched to; pulled out in the middle of a backup

Usage: port_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY)
"""
import os
import shutil
import sys
import tempfile
import time

from harness import App, Stick, expect, leave_question, run_group, wait_for
from page_flows import click_row, forget_status, index_of, load, names, rows, settle


# A backup password the policy takes, and the core's words for a stick that
# went quiet (its message catalogue).
BACKUP_PASSWORD = "Fjord-Kiesel-Lampe-73"
NO_ANSWER = "Keine Antwort vom Stick. Befindet er sich im APP-Modus?"


def ports(w):
    """The selector: (value, text, disabled) per option, the selected value."""
    return w.execute("""
        const s = document.getElementById('port-select');
        return [[...s.options].map((o) => [o.value, o.textContent, o.disabled]), s.value];""")


# Longer than the watch's poll of the --port paths (0.5 s), as a hand takes
# between pulling a stick and plugging one in: the watch has seen the path go.
UNPLUGGED_S = 1.2


def unplug(path):
    """The named path goes and stays gone until the watch has seen it."""
    os.remove(path)
    time.sleep(UNPLUGGED_S)


def port_names(w):
    return [option[0] for option in ports(w)[0]]


def choose(w, css, value):
    """A select's entry chosen as the user does: value, then the change event."""
    w.execute("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
              "s.dispatchEvent(new Event('change', { bubbles: true }));", css, value)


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
    second = os.path.join(folder, "second")
    other = "/dev/ttyACM96"
    backups = os.path.join(folder, "backups")
    os.mkdir(backups)
    try:
        with App(app, artifacts, ["--port", link, "--port", other, "--port", second, "--no-system-ports",
                                  "--dialog-answer", os.path.join(backups, "stick.json")], lang="de") as w:
            wait_for("the port list", lambda: ports(w)[0])
            expect("the named ports listed, the missing paths too", port_names(w), [other, link, second])
            with Stick(sim, cli, [{"name": "Mail"}, {"name": "Bank"}]) as stick:
                # Plugged in: the path appears, is selected, asked and loaded.
                os.symlink(stick.port, link)
                w.wait_status("statusAccountsLoaded", count=2)
                expect("the new port is selected", ports(w)[1], link)
                expect("the stick's accounts", names(w), ["Bank", "Mail"])
                expect("one status probe, then the list and the layout", stick.commands(), ["STATUS", "LIST", "CONF"])
                expect("no error dialog", w.dialog_open("error-dialog"), False)
                w.screenshot("plugged-in-de")

                # Another port: the list is not that stick's, so it goes, and
                # the account being edited with it; changes not saved yet
                # go only when the user says so (Escape keeps them).
                click_row(w, rows(w)[0][0], "edit-btn")
                w.wait_status("statusEditingAccount", name="Bank")
                w.type("#add-username", "bank-neu")
                for leave in ("Escape", "#confirm-ok-btn"):
                    choose(w, "#port-select", other)
                    wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
                    expect("the question", w.text("#confirm-text"), w.t("confirmDiscardForm"))
                    expect("the port shown while asked", ports(w)[1], link)
                    leave_question(w, leave)
                    if leave == "Escape":
                        settle(w)
                        expect("kept: the port, the list and the edit",
                               [ports(w)[1], names(w), w.value("#add-username")], [link, ["Bank", "Mail"], "bank-neu"])
                wait_for("the list to go", lambda: rows(w) == [])
                expect("the port chosen", ports(w)[1], other)
                expect("the empty list says what to do", empty_note(w), w.t("listNoStick"))
                expect("edit mode left", [w.value("#add-name"), w.hidden("#add-cancel-btn")], ["", True])
                expect("capacity back to none", w.text("#account-capacity"), w.t("capacityLabel", used=0, max=256))
                choose(w, "#port-select", link)
                load(w, 2)

                # A second stick plugged in while an edit holds changes, or
                # while the settings dialog shows this stick: it is named in
                # the status line, not switched to, and not asked anything.
                with Stick(sim, cli, [{"name": "Zweit"}]) as later:
                    click_row(w, index_of(w, "Bank"), "edit-btn")
                    w.wait_status("statusEditingAccount", name="Bank")
                    w.type("#add-username", "bank-neu")
                    forget_status(w)
                    os.symlink(later.port, second)
                    w.wait_status("statusStickFoundBusy", port=second)
                    expect("the port and the edit kept", [ports(w)[1], w.value("#add-username"), names(w)],
                           [link, "bank-neu", ["Bank", "Mail"]])
                    w.click("#add-cancel-btn")
                    unplug(second)

                    w.click("#settings-btn")
                    wait_for("the stick's settings", lambda: not w.hidden("#settings-stick"))
                    # The line still names the path from the edit above: the
                    # wait must see this plug-in's own, or its news could
                    # arrive after the dialog closed and select the path.
                    forget_status(w)
                    os.symlink(later.port, second)
                    w.wait_status("statusStickFoundBusy", port=second)
                    expect("the port kept behind the dialog", ports(w)[1], link)
                    # Should the selection move behind the dialog anyway (the
                    # selected port went away), the dialog still saves onto
                    # the stick it shows.
                    choose(w, "#port-select", second)
                    choose(w, "#settings-wipe", "12")
                    w.click("#settings-save-btn")
                    wait_for("the save", lambda: w.text("#settings-status") == w.t("settingsSaved"))
                    expect("saved onto the stick the dialog was opened for",
                           [stick.state()["wipe_limit"], later.commands()], [12, []])
                    w.click("#settings-close-btn")
                    wait_for("the dialog to close", lambda: not w.dialog_open("settings-dialog"))
                    choose(w, "#port-select", link)
                    os.remove(second)
                load(w, 2)
            # Pulled out: the named path stays listed; the list stays until
            # another port is chosen or the path comes back.
            wait_for("the path to go", lambda: not os.path.exists(link))
            # The next stick may well get the same pseudo-terminal.
            unplug(link)
            with Stick(sim, cli, [{"name": "Neu"}]) as stick:
                os.symlink(stick.port, link)
                w.wait_status("statusAccountsLoaded", count=1)
                expect("the stick plugged in again is loaded", names(w), ["Neu"])
                # Its layout is asked anew: another stick may sit at the same path.
                expect("asked once, then listed, its layout asked", stick.commands(), ["STATUS", "LIST", "CONF"])

            # Pulled out in the middle of a backup: the run ends with the
            # link's own failure, the watch's news during the run starts no
            # probe, and nothing is written.
            unplug(link)
            with Stick(sim, cli, [{"name": f"Konto {i:02}"} for i in range(40)]) as stick:
                os.symlink(stick.port, link)
                w.wait_status("statusAccountsLoaded", count=40)
                w.type("#backup-password", BACKUP_PASSWORD)
                w.type("#backup-password-confirm", BACKUP_PASSWORD)
                w.click("#backup-btn")
                wait_for("the backup to read a few accounts", lambda: w.execute(
                    "return document.getElementById('progress-counted').value") >= 3)
                os.remove(link)
                stick.process.terminate()
                wait_for("the run to end", lambda: not w.dialog_open("progress-dialog"))
                wait_for("the error dialog", lambda: w.dialog_open("error-dialog"))
                failure = w.text("#error-text")
                # Which one depends on where the exchange was when the
                # stick went: in the middle of a reply, or before opening.
                assert failure == NO_ANSWER or failure.startswith((f"Verbindung zu {link} fehlgeschlagen",
                                                                   "Senden an den Stick fehlgeschlagen")), failure
                print(f"ok   the run ends with the link's failure: {failure!r}")
                time.sleep(UNPLUGGED_S)
                expect("the failure stays in the status line, no probe", w.status(), [failure, True])
                expect("the path stays listed and selected", [link in port_names(w), ports(w)[1]],
                       [True, link])
                expect("nothing written", os.listdir(backups), [])
                w.screenshot("pulled-mid-backup-de")
                w.click("#error-ok-btn")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


GROUPS = {"start": start, "plugin": plugin}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS, __doc__))
