#!/usr/bin/python3
"""The backup panel and the settings dialog end to end: the test build's
window, driven through WebKitWebDriver, against sorvik-stick-sim on a
pseudo-terminal, a local HTTPS server for the update check, and file
dialogs answered from the command line (a queue fixed at window start, so a
scenario starts its own window). Each group is one ctest case.

  backup    the password checks, a backup read back by the core's reader,
            the proposed file name, a cancelled save dialog, the hint
  restore   no password, a wrong one, a file with an entry the stick
            refuses, a file that is no backup; the summary's counts of
            restored, already present and failed accounts, in English too
  settings  the stick's settings shown, saved only where changed and read
            afresh at each opening; a stick that does not answer (the
            update check then has no firmware version); no port
  updates   each result of the update check, the download button, a server
            that refuses and one that answers garbage
  import    CSV import: a cancelled file dialog, the preview of the core's
            plan, cancelled and confirmed, the lines left out listed, the
            summaries
  preview   a Bitwarden export end to end: the preview's rows, Cancel that
            sends nothing, and the stick holding exactly the planned rows
  firmware  flashing: a UF2 file chosen and checked first (a closed file
            dialog, a text renamed .uf2, an RP2040 image, a file gone),
            then confirmed with its name, size, chip and the last backup
            (Cancel, Escape, backup first, flash onto the stick's
            boot-loader drive); accounts missing after the update named;
            a handle flashes once

Core messages are taken from sorvik-cli, which runs the same code.

Usage: panel_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY)
"""
import datetime
import json
import os
import re
import shutil
import sys
import tempfile
import time

from harness import (RP2040, RP2350_ARM_SECURE, App, SilentPort, Stick, cli_message, expect, leave_question, run_group,
                     uf2, wait_for)
from page_flows import dismiss_error, expect_mistake, forget_status, load, names, settle, stick_writes
from update_server import UpdateServer

APP_VERSION = "0.5.1.1"


# -- watching the page ------------------------------------------------------------

def watch(w):
    """Records in the page every click once it has bubbled up to the
    document, so after the target's own handlers ran, with what the page
    showed at that moment; and every command the page sends to the core
    (its arguments without a password) with whether the progress dialog was
    open. Once per loaded page."""
    w.execute("""
        const byId = (id) => document.getElementById(id);
        const progress = () => byId('progress-dialog').open;
        window.seen = [];
        document.addEventListener('click', (event) => window.seen.push({
          click: event.target.closest('[id]')?.id, progress: progress(), status: byId('status-msg').textContent,
          settingsStatus: byId('settings-status').textContent,
          settingsWarning: byId('settings-status').classList.contains('warning'),
          firmware: byId('settings-firmware').textContent, stickHidden: byId('settings-stick').hidden,
          update: byId('update-result').textContent,
          updateWarning: byId('update-result').classList.contains('warning'),
          downloadsHidden: byId('open-downloads-btn').hidden }));
        document.addEventListener('sorvik-test:request', (event) => {
          const request = JSON.parse(event.detail);
          if (request.kind !== 'invoke') return;
          const args = Object.assign({}, request.args);
          delete args.password;
          window.seen.push({ invoke: request.name, args, progress: progress() });
        });
    """)


def mark(w):
    return w.execute("return window.seen.length")


def record_status(w):
    """From now on records every text put into the status line, in order:
    from the mutations themselves, so that a message the next one replaces
    within the same task is seen too."""
    w.execute("""
        window.statusSeen = [];
        new MutationObserver((records) => {
          for (const record of records) {
            if (record.addedNodes.length === 0) continue;
            window.statusSeen.push([...record.addedNodes].map((node) => node.textContent).join(''));
          }
        }).observe(document.getElementById('status-msg'), { childList: true });
    """)


def status_record(w):
    return w.execute("return window.statusSeen")


def press(w, button):
    """A real click on the button; gives what the page showed once the
    click's handlers had run."""
    since = mark(w)
    w.click(f"#{button}")
    seen = [r for r in w.execute("return window.seen.slice(arguments[0])", since) if r.get("click") == button]
    assert seen, f"the click on {button} never reached the document"
    return seen[0]


def invoked(w, since):
    """Commands sent since mark `since`: (name, arguments, progress open)."""
    return [(r["invoke"], r["args"], r["progress"])
            for r in w.execute("return window.seen.slice(arguments[0])", since) if "invoke" in r]


def start_long_run(w, button, label):
    """Presses a button that starts a long run: the progress dialog is open
    as soon as the click has been handled."""
    at_click = press(w, button)
    expect(f"{label}: progress dialog open after the click", at_click["progress"], True)
    return at_click


def cancelled_run(w, button, label, announced):
    """Starts a long run whose file dialog is closed: it is announced with
    the catalogue text `announced`, and ends with the status line emptied,
    not with an error."""
    forget_status(w)
    at_click = start_long_run(w, button, label)
    expect("the run announced", at_click["status"], w.t(announced))
    wait_for("the run to end", lambda: not w.dialog_open("progress-dialog"))
    w.wait_message("", False, label="emptied, no error")
    settle(w)


def usable(w, css):
    """The run has let go of the page: the progress dialog is closed and a
    real click reaches `css` (WebDriver refuses a click a modal dialog
    would catch)."""
    expect("progress dialog closed", w.dialog_open("progress-dialog"), False)
    w.click(css)


def line_state(w, css):
    """A hint or dialog line: its text and whether it is in the warning style."""
    return w.execute("const e = document.querySelector(arguments[0]);"
                     "return [e.textContent, e.classList.contains('warning')];", css)


def wait_line(w, css, text, warning, timeout=10):
    want = [text, warning]
    try:
        wait_for(f"{css} {text!r}", lambda: line_state(w, css) == want, timeout=timeout)
    except AssertionError:
        raise AssertionError(f"{css}: expected {want!r}, got {line_state(w, css)!r}") from None
    print(f"ok   {css} {text!r}{' (warning)' if warning else ''}")


def printed(w, prefix):
    return [line for line in w.printed() if line.startswith(prefix)]


def stored_backup_time(w):
    return w.execute("return localStorage.getItem('sorvik-last-backup')")


def open_settings(w):
    at_click = press(w, "settings-btn")
    wait_for("the stick's settings", lambda: not w.hidden("#settings-stick"))
    return at_click


def select(w, css, value):
    """Chooses an entry of a select as the user's choice arrives: value,
    then the change event."""
    w.execute("const s = document.querySelector(arguments[0]); s.value = arguments[1];"
              "if (s.value !== arguments[1]) throw new Error('no entry ' + arguments[1]);"
              "s.dispatchEvent(new Event('change', { bubbles: true }));", css, value)


def options(w, css):
    """A select's entries as (value, text) and its chosen value."""
    return w.execute("const s = document.querySelector(arguments[0]);"
                     "return [[...s.options].map((o) => [o.value, o.textContent]), s.value];", css)


def days_ago(days, minutes=0):
    """The stored form of a backup time `days` and `minutes` before now."""
    return str(int((time.time() - days * 86400 - minutes * 60) * 1000))


def tab_walk(w, steps):
    """The focused element's id, then after each of `steps` presses of Tab."""
    walk = [w.focused()]
    for _ in range(steps):
        w.keys("Tab")
        walk.append(w.focused())
    return walk


def write(folder, name, content):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(content if isinstance(content, bytes) else content.encode())
    return path


def secrets(stick):
    return [(a["name"], a["username"], a["password"]) for a in stick.accounts()]


# -- backup -----------------------------------------------------------------------

BACKUP_ACCOUNTS = [{"name": "Bank", "username": "k.wagner1987", "password": "T7#qLm!9vRz2@pXe", "auto_type": True},
                   {"name": "Mail", "username": "katrin@example.de", "password": "Hx4$Nw8!cQe2&Lr7"},
                   {"name": "Müller Bäckerei", "username": "bestellung", "password": "Br0t&Br5tchen!24"}]
GOOD_PASSWORD = "Fjord-Kiesel-Lampe-73"

# (password, repeat, message key, the field to mend): the page's checks in their order.
REFUSED_BACKUP_PASSWORDS = [
    ("", "", "statusEnterBackupPassword", "backup-password"),
    ("abc", "abd", "statusPasswordsMismatch", "backup-password-confirm"),  # compared before the policy
    ("Tx9#kLm2!vQ", "Tx9#kLm2!vQ", "statusBackupPasswordTooShort", "backup-password"),  # 11 characters
    ("Mein-Sommer-Haus-42", "Mein-Sommer-Haus-42", "statusBackupPasswordWeak", "backup-password"),  # a word
]
BACKUP_FIELDS = ("backup-password", "backup-password-confirm")

SAVE_DIALOG = re.compile(r"save_file (.*) \| (Sorvik_(\d{8}-\d{6})\.json)")


def backup_fields(w):
    return [w.value("#backup-password"), w.value("#backup-password-confirm")]


def fill_backup(w, password, repeat):
    w.type("#backup-password", password)
    w.type("#backup-password-confirm", repeat)


def backup(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-backup-")
    target = os.path.join(folder, "Sicherung Stick.json")
    try:
        with Stick(sim, cli, BACKUP_ACCOUNTS) as stick, \
                App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--dialog-answer", target],
                    lang="de") as w:
            watch(w)
            expect("hint without a backup", line_state(w, "#last-backup-hint"), [w.t("lastBackupNever"), True])

            # Each shown at the field to mend, not in the error dialog.
            for password, repeat, key, field in REFUSED_BACKUP_PASSWORDS:
                fill_backup(w, password, repeat)
                forget_status(w)
                since = mark(w)
                at_click = press(w, "backup-btn")
                expect_mistake(w, field, w.t(key), others=[f for f in BACKUP_FIELDS if f != field])
                if key == "statusBackupPasswordWeak":
                    w.screenshot("panel-backup-mistake-de")
                expect(f"{key}: no progress dialog, nothing sent, fields kept",
                       [at_click["progress"], invoked(w, since), backup_fields(w)], [False, [], [password, repeat]])
            expect("no save dialog for a refused password", printed(w, "save_file"), [])
            expect("no backup time stored", stored_backup_time(w), None)

            # A good password: the backup goes to the dialog's answer under
            # the page's proposed name, and the hint says today.
            fill_backup(w, GOOD_PASSWORD, GOOD_PASSWORD)
            forget_status(w)
            since = mark(w)
            before = time.time()
            start_long_run(w, "backup-btn", "backup")
            w.wait_status("statusBackupSaved", path=target)
            after = time.time()
            usable(w, "#backup-password")
            expect("fields emptied", backup_fields(w), ["", ""])
            expect("hint after the backup", line_state(w, "#last-backup-hint"), [w.t("lastBackupToday"), False])
            stored = int(stored_backup_time(w))
            assert before * 1000 - 1 <= stored <= after * 1000 + 1, (before, stored, after)
            print("ok   the backup's time stored")

            dialogs = printed(w, "save_file")
            assert len(dialogs) == 1 and SAVE_DIALOG.fullmatch(dialogs[0]), dialogs
            title, proposed, stamp = SAVE_DIALOG.fullmatch(dialogs[0]).groups()
            expect("the proposed name is the one the page sent",
                   [(name, args.get("fileName")) for name, args, _ in invoked(w, since)],
                   [("export_backup", proposed)])
            made = datetime.datetime.strptime(stamp, "%Y%m%d-%H%M%S").timestamp()
            assert int(before) <= made <= after, f"{proposed} names a local time outside {before}..{after}"
            print(f"ok   proposed name {proposed} in the save dialog {title!r}")

            # The core's reader takes the file back onto an empty stick.
            with Stick(sim, cli, []) as empty:
                empty.cli("restore", "--in", target, "--password-stdin", stdin=GOOD_PASSWORD + "\n")
                expect("the file holds the stick's accounts", secrets(empty), secrets(stick))
            w.screenshot("panel-backup-de")

            # The save dialog closed: a change of mind, so no error and no
            # word; the fields and the stored time stay. A stored time of
            # three days ago shows at start.
            w.execute("localStorage.setItem('sorvik-last-backup', arguments[0])", days_ago(3))
            three_days = stored_backup_time(w)
            w.start(["--port", stick.port, "--no-system-ports", "--dialog-cancel"])
            watch(w)
            expect("hint at start", line_state(w, "#last-backup-hint"), [w.t("lastBackupDays", days=3), False])
            fill_backup(w, GOOD_PASSWORD, GOOD_PASSWORD)
            cancelled_run(w, "backup-btn", "cancelled backup", "statusCreatingBackup")
            expect("cancelled: no error dialog, the status line empty",
                   [w.dialog_open("error-dialog"), w.status()], [False, ["", False]])
            usable(w, "#backup-password")
            expect("the save dialog was asked", len(printed(w, "save_file")), 2)
            expect("after cancelling: fields, hint, stored time",
                   [backup_fields(w), line_state(w, "#last-backup-hint"), stored_backup_time(w)],
                   [[GOOD_PASSWORD, GOOD_PASSWORD], [w.t("lastBackupDays", days=3), False], three_days])
            w.click(".lang-btn[data-lang=en]")
            expect("hint in the other language", w.text("#last-backup-hint"),
                   w.t("lastBackupDays", lang="en", days=3))

            # Thirty days and more is a warning.
            w.execute("localStorage.setItem('sorvik-last-backup', arguments[0])", days_ago(30, minutes=1))
            w.reload()
            expect("hint after 30 days", line_state(w, "#last-backup-hint"),
                   [w.t("lastBackupDays", lang="en", days=30), True])
            # The password went to the core and nowhere else the window shows or prints.
            expect("no backup password in the window's output, status line or error dialog",
                   [line for line in w.printed() + [w.status()[0], w.text("#error-text")] if GOOD_PASSWORD in line],
                   [])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# -- restore ----------------------------------------------------------------------

RESTORE_PASSWORD = "Fjord-Kiesel-Lampe-73"
# In the file: one the target has, two it lacks (one named like a failure),
# and one it refuses (the stick cannot take a ";" in a password, though it
# can hold one).
RESTORE_SOURCE = [{"name": "Bank", "username": "bank-alt", "password": "Alt-Pw-1"},
                  {"name": "Fehlerbericht", "username": "fb", "password": "Fb-Pw-4"},
                  {"name": "Mail", "username": "katrin@example.de", "password": "Hx4$Nw8!cQe2&Lr7"},
                  {"name": "Semikolon", "username": "s", "password": "Pw;mit;Semikolon"}]
RESTORE_TARGET = [{"name": "Bank", "username": "bank-neu", "password": "Neu-Pw-2"},
                  {"name": "Zoo", "username": "zoo", "password": "Zoo-Pw-3"}]
# A second file: one account the first restore brought (with other data) and one new.
RESTORE_CLEAN = [{"name": "Fehlerbericht", "username": "anders", "password": "Anders-Pw-5"},
                 {"name": "Kino", "username": "kino", "password": "Kino-Pw-6"}]


def restore(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-restore-")
    try:
        with Stick(sim, cli, RESTORE_SOURCE) as source, Stick(sim, cli, RESTORE_TARGET) as stick:
            backup_file = os.path.join(folder, "backup.json")
            source.cli("backup", "--out", backup_file, "--password-stdin", stdin=RESTORE_PASSWORD + "\n")
            not_backup = write(folder, "konten.csv", "Name;Benutzer;Passwort\nBank;u;Pw-1\n")
            wrong_message = source.cli_message("restore", "--in", backup_file, "--password-stdin",
                                               stdin="Falsches-Passwort-9\n")
            not_backup_message = source.cli_message("restore", "--in", not_backup, "--password-stdin",
                                                    stdin=RESTORE_PASSWORD + "\n")
            clean_file = os.path.join(folder, "clean.json")
            with Stick(sim, cli, RESTORE_CLEAN) as clean:
                clean.cli("backup", "--out", clean_file, "--password-stdin", stdin=RESTORE_PASSWORD + "\n")
            with App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--dialog-cancel",
                                      "--dialog-answer", backup_file, "--dialog-answer", backup_file,
                                      "--dialog-answer", not_backup], lang="de") as w:
                watch(w)
                load(w, 2)

                # No password: asked for, nothing sent, no file dialog.
                forget_status(w)
                since = mark(w)
                at_click = press(w, "restore-btn")
                expect_mistake(w, "restore-password", w.t("statusEnterBackupPasswordRestore"))
                expect("no password: no progress, nothing sent", [at_click["progress"], invoked(w, since)],
                       [False, []])

                # The file dialog closed: no error, no word, the field kept,
                # nothing written and no reload.
                w.type("#restore-password", RESTORE_PASSWORD)
                since = mark(w)
                cancelled_run(w, "restore-btn", "cancelled restore", "statusRestoringBackup")
                expect("cancelled: no error dialog, the field kept, only the restore asked",
                       [w.dialog_open("error-dialog"), w.value("#restore-password"),
                        [name for name, _, _ in invoked(w, since)]], [False, RESTORE_PASSWORD, ["import_backup"]])
                expect("no mistake left at the field", w.execute(
                    "return document.getElementById('restore-password').getAttribute('aria-invalid')"), None)
                usable(w, "#restore-password")

                # A wrong password: the core's message, the field kept, the
                # stick untouched.
                asked = len(stick.commands())
                w.type("#restore-password", "Falsches-Passwort-9")
                forget_status(w)
                start_long_run(w, "restore-btn", "wrong password")
                w.wait_message(wrong_message, True)
                dismiss_error(w, wrong_message)
                usable(w, "#restore-password")
                expect("wrong password: field kept, stick untouched",
                       [w.value("#restore-password"), stick.commands()[asked:]], ["Falsches-Passwort-9", []])

                # The right one: one already there, two restored, one
                # refused by the stick; an error that counts all three, then
                # the list reloads once the progress dialog has closed.
                w.type("#restore-password", RESTORE_PASSWORD)
                forget_status(w)
                since = mark(w)
                start_long_run(w, "restore-btn", "restore")
                wait_for("the error dialog", lambda: w.dialog_open("error-dialog"))
                summary = w.t("statusRestoreSummary", restored=2, present=1, failed=1)
                expect("restore reported as an error", w.text("#error-text"), summary)
                w.screenshot("dialog-restore-summary-de")
                expect("the summary says what it did", summary,
                       "Wiederherstellung abgeschlossen: 2 wiederhergestellt, 1 schon vorhanden, 1 fehlgeschlagen. "
                       "Eine Wiederherstellung fügt nur Accounts hinzu und überschreibt nie einen vorhandenen.")
                dismiss_error(w, summary)
                # The reload after it is quiet: the summary stays to be read.
                wait_for("the reload", lambda: w.text("#account-capacity") == w.t("capacityLabel", used=4, max=256))
                settle(w)
                expect("the summary stays in the status line", w.status(), [summary, True])
                usable(w, "#restore-password")
                expect("the stick after the restore", secrets(stick),
                       [("Bank", "bank-neu", "Neu-Pw-2"), ("Fehlerbericht", "fb", "Fb-Pw-4"),
                        ("Mail", "katrin@example.de", "Hx4$Nw8!cQe2&Lr7"),
                        ("Zoo", "zoo", "Zoo-Pw-3")])
                expect("the list reloaded", names(w), stick.names())
                sent = invoked(w, since)
                expect("reloaded after the progress dialog closed, the status asked with the list",
                       [(name, args.get("checkStatus"), progress) for name, args, progress in sent],
                       [("import_backup", None, True), ("list_accounts", True, False),
                        ("take_update_report", None, False)])
                expect("field emptied", w.value("#restore-password"), "")

                # A file that is no backup: the core's message, the page usable.
                w.type("#restore-password", RESTORE_PASSWORD)
                forget_status(w)
                asked = len(stick.commands())
                start_long_run(w, "restore-btn", "not a backup")
                w.wait_message(not_backup_message, True)
                dismiss_error(w, not_backup_message)
                usable(w, "#restore-password")
                expect("no backup: field kept, stick untouched",
                       [w.value("#restore-password"), stick.commands()[asked:]], [RESTORE_PASSWORD, []])
                expect("a file dialog per run", len(printed(w, "open_file")), 4)
                expect("no restore password in the window's output, status line or error dialog",
                       [line for line in w.printed() + [w.status()[0], w.text("#error-text")]
                        if RESTORE_PASSWORD in line], [])

                # In English, a file the stick takes whole: the summary is
                # no error, and the reload says nothing after it.
                w.start(["--port", stick.port, "--no-system-ports", "--dialog-answer", clean_file])
                watch(w)
                load(w, 4)
                w.click(".lang-btn[data-lang=en]")
                w.type("#restore-password", RESTORE_PASSWORD)
                record_status(w)
                start_long_run(w, "restore-btn", "restore in English")
                wait_for("the reload", lambda: w.text("#account-capacity") == w.t("capacityLabel", used=5, max=256))
                settle(w)
                summary = w.t("statusRestoreSummary", lang="en", restored=1, present=1, failed=0)
                expect("the English summary", summary,
                       "Restore complete: 1 restored, 1 already present, 0 failed. "
                       "A restore only adds accounts and never overwrites an existing one.")
                shown = status_record(w)
                assert summary in shown, shown
                expect("nothing shown after the summary", shown[shown.index(summary) + 1:], [])
                expect("the summary in the status line", w.status(), [summary, False])
                # Every error opens the error dialog.
                expect("the summary no error: no error dialog", w.dialog_open("error-dialog"), False)
                expect("the account already there kept as it was",
                       [a for a in secrets(stick) if a[0] == "Fehlerbericht"], [("Fehlerbericht", "fb", "Fb-Pw-4")])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# -- settings ---------------------------------------------------------------------

# (layout, wipe limit chosen, what reaches the stick, the dialog's line)
SAVES = [
    ("fr", "7", [], "settingsUnchanged"),
    ("fr", "12", ["WIPE:12"], "settingsSaved"),
    ("fr", "12", [], "settingsUnchanged"),  # what was sent counts as the stick's now
    ("de", "12", ["LAYOUT:de"], "settingsSaved"),
    ("us", "3", ["LAYOUT:us", "WIPE:3"], "settingsSaved"),
]


def settings(app, sim, cli, artifacts):
    with Stick(sim, cli, [{"name": "Bank"}], layout="fr", wipe_limit=7) as stick:
        config = json.loads(stick.cli("--json", "config"))
        with App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="de") as w:
            watch(w)
            at_click = open_settings(w)
            expect("at opening: loading, firmware unknown, stick part hidden",
                   [at_click[k] for k in ("settingsStatus", "settingsWarning", "firmware", "stickHidden")],
                   [w.t("settingsLoading"), False, "-", True])
            expect("firmware", w.text("#settings-firmware"), config["version"])
            expect("status line of the dialog emptied", line_state(w, "#settings-status"), ["", False])
            expect("layouts in the stick's order, the current one chosen", options(w, "#settings-layout"),
                   [[[o["id"], f"{o['label']} ({o['id']})"] for o in config["layouts"]], "fr"])
            expect("wipe limits from the stick's range", options(w, "#settings-wipe"),
                   [[[str(n), w.t("settingsAttempts", n=n)]
                     for n in range(config["wipe_min"], config["wipe_max"] + 1)], "7"])
            w.screenshot("dialog-settings-de")
            # The four parts side by side fit the window: nothing to scroll, title and close button in view.
            box = w.execute("""
                const box = (id) => document.getElementById(id).getBoundingClientRect();
                const body = document.getElementById('settings-body');
                return { body: box('settings-body').height, window: innerHeight,
                         scrolls: body.scrollHeight > body.clientHeight,
                         title: box('settings-title').top, close: box('settings-close-btn').bottom };""")
            assert not box["scrolls"], box
            assert 0 <= box["title"] and box["close"] <= box["window"], box
            print("ok   the settings fit without scrolling, title and close button in view")
            # The keyboard starts at the first setting and walks every control of the dialog.
            expect("focus and Tab order", tab_walk(w, 7),
                   ["settings-layout", "settings-wipe", "settings-save-btn", "update-check-btn", "import-csv-btn",
                    "flash-firmware-btn", "settings-close-btn", "settings-layout"])

            for layout, wipe, sent, key in SAVES:
                select(w, "#settings-layout", layout)
                select(w, "#settings-wipe", wipe)
                w.execute("document.getElementById('settings-status').textContent = ''")
                forget_status(w)
                asked = len(stick.commands())
                press(w, "settings-save-btn")
                wait_line(w, "#settings-status", w.t(key), False)
                state = stick.state()
                expect(f"save {layout}/{wipe}: sent, stick, status line",
                       [stick.commands()[asked:], state["layout"], state["wipe_limit"], w.status()],
                       [sent, layout, int(wipe), [w.t("settingsSaved") if sent else "", False]])

            # Each opening reads the stick again, and starts from scratch.
            w.keys("Escape")
            wait_for("Escape to close the dialog", lambda: not w.dialog_open("settings-dialog"))
            stick.cli("set-wipe", "5")
            at_click = open_settings(w)
            expect("reopened from scratch",
                   [at_click[k] for k in ("settingsStatus", "settingsWarning", "firmware", "stickHidden")],
                   [w.t("settingsLoading"), False, "-", True])
            expect("settings read again", [options(w, "#settings-layout")[1], options(w, "#settings-wipe")[1]],
                   ["us", "5"])
            asked = len(stick.commands())
            press(w, "settings-save-btn")
            wait_line(w, "#settings-status", w.t("settingsUnchanged"), False)
            expect("nothing sent", stick.commands()[asked:], [])

            # A choice not saved: the close button and Escape ask first;
            # Escape in the question or "keep editing" leave the dialog with
            # the choice; "discard" closes it and sends nothing.
            for css, value in (("#settings-wipe", "12"), ("#settings-layout", "de")):
                select(w, css, value)
                for close, leave in (("#settings-close-btn", "Escape"), ("Escape", "#confirm-cancel-btn")):
                    if close == "Escape":
                        w.keys("Escape")
                    else:
                        w.click(close)
                    wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
                    expect(f"{value} chosen, closed by {close}: the question and its buttons",
                           [w.text("#confirm-text"), w.text("#confirm-ok-btn"), w.text("#confirm-cancel-btn")],
                           [w.t("confirmDiscardSettings"), w.t("btnDiscardChanges"), w.t("btnKeepEditing")])
                    if value == "12" and close == "Escape":
                        w.screenshot("dialog-unsaved-settings-de")
                    leave_question(w, leave)
                    settle(w)
                    expect(f"{value}: kept editing, the choice as it was",
                           [w.dialog_open("settings-dialog"), w.value(css)], [True, value])
                w.click("#settings-close-btn")
                wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
                w.click("#confirm-ok-btn")
                wait_for("the dialog to close", lambda: not w.dialog_open("settings-dialog"))
                expect(f"{value} discarded: nothing sent", stick.commands()[asked:], [])
                open_settings(w)
                expect("reopened with the stick's values",
                       [options(w, "#settings-layout")[1], options(w, "#settings-wipe")[1]], ["us", "5"])
                asked = len(stick.commands())
            w.click("#settings-close-btn")
            wait_for("the dialog to close", lambda: not w.dialog_open("settings-dialog"))

    # A stick whose current layout and wipe limit lie outside what it
    # offers: both are shown as they are, and saving another change sends
    # only that one.
    with Stick(sim, cli, [], layout="xx", wipe_limit=30) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="en") as w:
        config = json.loads(stick.cli("--json", "config"))
        watch(w)
        open_settings(w)
        offered = [[o["id"], f"{o['label']} ({o['id']})"] for o in config["layouts"]]
        limits = [[str(n), w.t("settingsAttempts", n=n)] for n in range(config["wipe_min"], config["wipe_max"] + 1)]
        expect("the stick's own values shown", [options(w, "#settings-layout"), options(w, "#settings-wipe")],
               [[offered + [["xx", "xx"]], "xx"], [limits + [["30", w.t("settingsAttempts", n=30)]], "30"]])
        for layout, sent in (("xx", []), ("de", ["LAYOUT:de"])):
            select(w, "#settings-layout", layout)
            asked = len(stick.commands())
            press(w, "settings-save-btn")
            wait_line(w, "#settings-status", w.t("settingsSaved" if sent else "settingsUnchanged"), False)
            expect(f"save with layout {layout}: sent", stick.commands()[asked:], sent)
        expect("the wipe limit untouched", stick.state()["wipe_limit"], 30)

    # A stick outside its app mode: the dialog says so in its own line,
    # keeps the stick part hidden, and the update check still works with
    # no firmware version to compare.
    with SilentPort() as silent, UpdateServer() as server:
        no_answer = cli_message(cli, "--port", silent.path, "config")
        with App(app, artifacts, ["--port", silent.path, "--no-system-ports", "--base-url", server.url,
                                  "--cacert", server.cacert], lang="de") as w:
            watch(w)
            forget_status(w)
            at_click = press(w, "settings-btn")
            expect("loading while the stick is silent", [at_click["settingsStatus"], at_click["settingsWarning"]],
                   [w.t("settingsLoading"), False])
            wait_line(w, "#settings-status", no_answer, True)
            expect("stick part hidden, firmware unknown, no error dialog, status line untouched",
                   [w.hidden("#settings-stick"), w.text("#settings-firmware"), w.dialog_open("error-dialog"),
                    w.status()], [True, "-", False, ["", False]])
            expect("import and firmware update offered",
                   w.execute("return ['import-csv-btn', 'flash-firmware-btn']"
                             ".map((id) => document.getElementById(id).disabled)"), [False, False])
            w.screenshot("dialog-settings-no-answer-de")
            # An Enter pressed at opening asks no server: the dialog itself has the focus.
            w.keys("Enter")
            expect("focus on the dialog, nothing asked", [w.focused(), server.asked()], ["settings-dialog", []])
            for newest_app, key, params, fetch in (
                    (APP_VERSION, "updateNoStick", {}, False),
                    ("0.5.2.0", "updateAppOnly", {"app": "0.5.2.0", "installed": APP_VERSION}, True)):
                server.versions(newest_app, "9.9.9")  # newer than any stick, but no stick was read
                since = mark(w)
                press(w, "update-check-btn")
                wait_line(w, "#update-result", w.t(key, **params), False)
                expect(f"{key}: download button, firmware sent",
                       [not w.hidden("#open-downloads-btn"), [args for _, args, _ in invoked(w, since)]],
                       [fetch, [{"appVersion": APP_VERSION, "firmwareVersion": None}]])
            w.click("#settings-close-btn")

    # A configuration read at an earlier opening is forgotten at the next:
    # after switching to a stick that does not answer, the update check
    # sends no firmware version rather than the other stick's.
    with Stick(sim, cli, []) as stick, SilentPort() as silent, UpdateServer() as server:
        with App(app, artifacts, ["--port", stick.port, "--port", silent.path, "--no-system-ports",
                                  "--base-url", server.url, "--cacert", server.cacert], lang="de") as w:
            watch(w)
            open_settings(w)
            w.click("#settings-close-btn")
            wait_for("the dialog to close", lambda: not w.dialog_open("settings-dialog"))
            select(w, "#port-select", silent.path)
            press(w, "settings-btn")
            wait_for("the silent stick's failure", lambda: line_state(w, "#settings-status")[1])
            server.versions(APP_VERSION, "9.9.9")
            since = mark(w)
            press(w, "update-check-btn")
            wait_line(w, "#update-result", w.t("updateNoStick"), False)
            expect("no firmware version from the earlier opening",
                   [args for _, args, _ in invoked(w, since)], [{"appVersion": APP_VERSION, "firmwareVersion": None}])
            w.click("#settings-close-btn")

    # No port at all: reported in the status line, the error dialog above
    # the settings dialog, and the dialog's own line.
    with App(app, artifacts, ["--no-system-ports"], lang="de") as w:
        w.wait_status("statusNoPortFound")
        watch(w)
        press(w, "settings-btn")
        w.wait_status("statusSelectPortFirst", error=True)
        wait_for("the error dialog", lambda: w.dialog_open("error-dialog"))
        expect("error dialog above the settings dialog", w.execute("""
            const error = document.getElementById('error-dialog').getBoundingClientRect();
            const hit = document.elementFromPoint(error.left + error.width / 2, error.top + error.height / 2);
            return [document.getElementById('settings-dialog').open,
                    document.getElementById('error-dialog').contains(hit)];"""), [True, True])
        expect("the dialog's line", line_state(w, "#settings-status"), [w.t("statusSelectPortFirst"), True])
        dismiss_error(w, w.t("statusSelectPortFirst"))
        expect("stick part hidden", w.hidden("#settings-stick"), True)
        w.click("#settings-close-btn")


# -- updates ----------------------------------------------------------------------

def updates(app, sim, cli, artifacts):
    with Stick(sim, cli, []) as stick, UpdateServer() as server, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--base-url", server.url,
                                 "--cacert", server.cacert], lang="en") as w:
        firmware = json.loads(stick.cli("--json", "config"))["version"]
        watch(w)
        open_settings(w)
        expect("no question to the server before the button", server.asked(), [])
        downloads = f"open_uri {server.url}/downloads/"

        # (newest app, newest firmware, text, its parameters, something to fetch)
        cases = [
            ("0.5.2.0", "9.0.0", "updateBoth", {"app": "0.5.2.0", "fw": "9.0.0"}, True),
            ("0.5.1.2", firmware, "updateAppOnly", {"app": "0.5.1.2", "installed": APP_VERSION}, True),
            (APP_VERSION, "9.0.0", "updateFirmwareOnly", {"fw": "9.0.0", "installed": firmware}, True),
            (APP_VERSION, firmware, "updateAllCurrent", {"app": APP_VERSION, "fw": firmware}, False),
            ("0.5.0.9", "0.1.0", "updateAllCurrent", {"app": "0.5.0.9", "fw": "0.1.0"}, False),
        ]
        page_url = w.driver.command("GET", "/url")
        for newest_app, newest_firmware, key, params, fetch in cases:
            label = f"{key} ({newest_app}, {newest_firmware})"
            server.versions(newest_app, newest_firmware)
            asked, since = len(server.asked()), mark(w)
            at_click = press(w, "update-check-btn")
            expect(f"{label}: while checking", [at_click[k] for k in ("update", "updateWarning", "downloadsHidden")],
                   [w.t("updateChecking"), False, True])
            wait_line(w, "#update-result", w.t(key, **params), False)
            expect(f"{label}: download button, versions sent, one request",
                   [not w.hidden("#open-downloads-btn"), [args for _, args, _ in invoked(w, since)],
                    len(server.asked()) - asked],
                   [fetch, [{"appVersion": APP_VERSION, "firmwareVersion": firmware}], 1])
            if key == "updateBoth":
                w.screenshot("dialog-settings-updates-en")
            if fetch:
                opened = len(printed(w, "open_uri "))
                w.click("#open-downloads-btn")
                wait_for("the download page handed out", lambda: len(printed(w, "open_uri ")) == opened + 1)
                expect("the download page", printed(w, "open_uri ")[-1], downloads)
        expect("still on the page", w.driver.command("GET", "/url"), page_url)
        expect("the server asked with the program's name", {agent for _, _, agent in server.asked()}, {"Sorvik"})

        # A server that refuses and one that answers garbage: the core's
        # message in the dialog's line, nothing to fetch.
        server.versions("0.5.2.0", "9.0.0")
        press(w, "update-check-btn")
        wait_line(w, "#update-result", w.t("updateBoth", app="0.5.2.0", fw="9.0.0"), False)
        for label, answer in (("404", lambda: server.fail(404)),
                              ("garbage", lambda: server.raw(b"<html><body>Wartungsarbeiten</body></html>"))):
            answer()
            # The window is in English: so are the core's words it shows.
            message = cli_message(cli, "--base-url", server.url, "--cacert", server.cacert, "check-updates",
                                  lang="en")
            forget_status(w)
            press(w, "update-check-btn")
            wait_line(w, "#update-result", message, True)
            expect(f"{label}: no download button, no error dialog, status line untouched",
                   [w.hidden("#open-downloads-btn"), w.dialog_open("error-dialog"), w.status()],
                   [True, False, ["", False]])


# -- import -----------------------------------------------------------------------

IMPORT_ACCOUNTS = [{"name": "Bank"}, {"name": "Bäckerei"}]
# ISO 8859-1 throughout. Left out: 3 and 4 (on the stick, any case), 6
# (twice in the file), 9 (a ";" in the name makes five columns), 10 (20 "Ä"
# are 40 bytes), 11 (the fourth column). Lines 1, 7 and 8 carry nothing.
MIXED_CSV = "\n".join([
    "Name;Benutzer;Passwort;Auto",
    "Neu Eins;eins;Pw-Eins-1;0",
    "bank;b;Pw-b",
    "BÄCKEREI;x;Pw-x;1",
    "Müller;m;Pw-M-2;1",
    "neu eins;e;Pw-e",
    "",
    "# Kommentar",
    "Shop;Nord;s;Pw-s;0",
    "Ä" * 20 + ";u;Pw-u",
    "Drei;d;Pw-d;ja",
    "Zoo;z;Pw-z",
]).encode("iso-8859-1") + b"\n"
NOTHING_CSV = "Bank;x;Pw-x\nnur ein Feld\n"
ALL_CSV = "Eins;a;Pw-a\nZwei;b;Pw-b;1\n"
ACTION_KEYS = {"add": "importActionAdd", "rename": "importActionRename", "skip": "importActionSkip",
               "refuse": "importActionRefuse", "no_room": "importActionNoRoom"}
HANDLE = re.compile(r"[0-9a-f]{32}")


def import_entries(w):
    """The result dialog's list: (bold lead, whole entry) per line."""
    return [tuple(e) for e in w.execute("""
        return [...document.querySelectorAll('#import-list li')].map((li) => {
          const bold = li.querySelector('strong, b');
          return [bold ? bold.textContent : null, li.textContent];
        });""")]


def expected_entries(w, result):
    """The lines the result lists: those left out, and those stored under
    another name, with that name after an arrow."""
    entries = []
    for line in result["zeilen"]:
        renamed = line.get("gespeichert_als", line["name"]) != line["name"]
        if line["ok"] and not renamed:
            continue
        lead = w.t("importLine", line=line["zeile"]) + (f" – {line['name']}" if line["name"] else "")
        lead += (f" → {line['gespeichert_als']}" if renamed else "") + ":"
        entries.append((lead, f"{lead} {line['meldung']}"))
    return entries


def core_plan(stick, path, lang="de"):
    """The core's own plan of a file for this stick, in `lang`; its handle
    is of no use outside that process."""
    return json.loads(stick.cli("--lang", lang, "--file", path, "call", "plan_import_csv", "{}", lang=lang))


def preview(w):
    """What the preview shows: the format line, the notes, the free slots,
    the counts, the rows (action, then each cell's text) and the confirm
    button (text, enabled)."""
    return w.execute("""
        const byId = (id) => document.getElementById(id);
        const shown = (id) => (byId(id).hidden ? null : byId(id).textContent);
        const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
        return {
          format: byId('import-preview-format').textContent,
          notes: texts('#import-preview-notes li'),
          free: shown('import-preview-free'),
          counts: texts('#import-preview-counts li'),
          nothing: shown('import-preview-nothing'),
          rows: [...document.querySelectorAll('#import-preview-rows tr')].map(
            (tr) => [tr.dataset.action, ...[...tr.cells].map((td) => td.textContent)]),
          confirm: [byId('import-preview-confirm-btn').textContent, !byId('import-preview-confirm-btn').disabled],
        };""")


def user_note(w, chars, layout="de"):
    """The preview's note on a user name whose `chars` need AltGr."""
    quote = ("„{}“" if w.lang == "de" else "“{}”").format
    warning = w.t("typingRiskAltgrOne" if len(chars) == 1 else "typingRiskAltgrOther",
                  chars=" ".join(quote(c) for c in chars), layout=layout) + "."
    return w.t("importTypingRiskUser", warning=warning[0].upper() + warning[1:])


def expected_preview(w, plan, notes=None, **fields):
    """The preview of a plan as the core gives it: a row's stored name only
    where it differs, its action's label before the reason, then its hints
    and the notes on what the stick's layout may type wrong (`notes`, by
    line)."""
    count = sum(1 for row in plan["rows"] if row["action"] in ("add", "rename"))
    counts = {}
    for row in plan["rows"]:
        counts[row["action"]] = counts.get(row["action"], 0) + 1
    format_key = "importPreviewFormatWindows1252" if plan["encoding"] == "windows-1252" else "importPreviewFormat"
    rows = []
    for row in plan["rows"]:
        stored = row["stored_name"] if row["stored_name"] != row["name"] else ""
        what = f"{w.t(ACTION_KEYS[row['action']])} {row['meldung']}" + "".join(row["hints"])
        what += (notes or {}).get(row["zeile"], "")
        rows.append([row["action"], str(row["zeile"]), row["name"], stored, row["username"], what])
    return {
        "format": w.t(format_key, format=plan["format_label"]),
        "notes": plan["notes"],
        "free": w.t("importPreviewFreeOther", free=plan["free"]),
        "counts": [w.t("importPreviewCount", label=w.t(ACTION_KEYS[a]), count=counts[a])
                   for a in ACTION_KEYS if a in counts],
        "nothing": None if count else w.t("importPreviewNothing"),
        "rows": rows,
        "confirm": [w.t("importPreviewConfirmOne" if count == 1 else "importPreviewConfirmOther", count=count),
                    count > 0],
        **fields,
    }


def open_preview(w, label):
    """Presses the import button: the plan is made under the progress
    dialog, then the preview opens."""
    start_long_run(w, "import-csv-btn", label)
    wait_for("the import's preview", lambda: w.dialog_open("import-preview-dialog"))
    expect(f"{label}: the plan made, the preview focused, no progress dialog",
           [w.dialog_open("progress-dialog"), w.focused()], [False, "import-preview-dialog"])


def close_preview(w, how):
    """Cancels the preview by `how`: the Cancel button or Escape."""
    if how == "Escape":
        w.keys("Escape")
    else:
        w.click("#import-preview-cancel-btn")
    wait_for("the preview to close", lambda: not w.dialog_open("import-preview-dialog"))
    settle(w)


def confirm_import(w, label):
    """Confirms the preview; gives the page as it stood when the result
    dialog opened."""
    w.execute("""
        const dialog = document.getElementById('import-dialog');
        window.importShown = null;
        window.importWatch?.disconnect();
        window.importWatch = new MutationObserver(() => {
          if (!dialog.open || window.importShown) return;
          window.importShown = {
            rows: [...document.querySelectorAll('#accounts-body tr[data-index]')].map((r) => r.dataset.name),
            status: document.getElementById('status-msg').textContent };
        });
        window.importWatch.observe(dialog, { attributes: true, attributeFilter: ['open'] });""")
    start_long_run(w, "import-preview-confirm-btn", label)
    expect(f"{label}: the preview closed", w.dialog_open("import-preview-dialog"), False)
    wait_for("the import's result", lambda: w.dialog_open("import-dialog"))
    return w.execute("return window.importShown")


def close_result(w):
    w.click("#import-ok-btn")
    wait_for("the result to close", lambda: not w.dialog_open("import-dialog"))


def import_(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-import-")
    try:
        mixed = write(folder, "konten-latin1.csv", MIXED_CSV)
        nothing = write(folder, "nichts.csv", NOTHING_CSV)
        everything = write(folder, "alles.csv", ALL_CSV)
        with Stick(sim, cli, IMPORT_ACCOUNTS) as twin:
            # The core's own plans and result for the same files on the same stick.
            plans = {path: core_plan(twin, path) for path in (mixed, nothing)}
            expected = json.loads(twin.cli("--json", "import-csv", mixed))
        expect("the file's rows left out", [(z["zeile"], z["name"]) for z in expected["zeilen"] if not z["ok"]],
               [(3, "bank"), (4, "BÄCKEREI"), (6, "neu eins"), (9, ""), (10, ""), (11, "")])

        with Stick(sim, cli, IMPORT_ACCOUNTS) as stick, \
                App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--dialog-cancel",
                                     "--dialog-answer", mixed, "--dialog-answer", mixed,
                                     "--dialog-answer", nothing, "--dialog-answer", everything], lang="de") as w:
            watch(w)
            open_settings(w)
            held = secrets(stick)

            # The file dialog closed: no word about it, no preview.
            forget_status(w)
            since = mark(w)
            start_long_run(w, "import-csv-btn", "cancelled import")
            wait_for("the file dialog", lambda: printed(w, "open_file"))
            wait_for("the run to end", lambda: not w.dialog_open("progress-dialog"))
            settle(w)
            expect("cancelled: no message, no dialog, no reload",
                   [w.status(), w.dialog_open("error-dialog"), w.dialog_open("import-preview-dialog"),
                    w.dialog_open("import-dialog"), [name for name, _, _ in invoked(w, since)]],
                   [["", False], False, False, False, ["plan_import_csv"]])
            usable(w, "#settings-firmware")

            # The preview shows the core's plan; Cancel sends nothing more.
            since = mark(w)
            open_preview(w, "preview")
            expect("the preview of the Latin-1 file", preview(w), expected_preview(w, plans[mixed]))
            close_preview(w, "Cancel")
            expect("cancelled preview: only the plan asked for, the stick untouched, no message",
                   [invoked(w, since), secrets(stick), w.status(), w.dialog_open("import-dialog")],
                   [[("plan_import_csv", {"port": stick.port, "layout": "de"}, True)], held, ["", False], False])
            usable(w, "#settings-firmware")

            # Confirmed: the plan's handle goes back; the refused and
            # skipped lines listed, the list reloaded before the result.
            since = mark(w)
            open_preview(w, "import")
            shown = confirm_import(w, "import confirmed")
            summary = w.t("importSummary", taken=3, skipped=6)
            expect("counts", [expected["uebernommen"], expected["uebersprungen"]], [3, 6])
            expect("summary", w.text("#import-summary"), summary)
            expect("the lines left out, each with its bold lead", import_entries(w), expected_entries(w, expected))
            expect("the list reloaded before the result showed", shown, {"rows": stick.names(), "status": summary})
            expect("summary in the status line, not an error", w.status(), [summary, False])
            expect("imported from ISO 8859-1", "Müller" in stick.names(), True)
            sent = invoked(w, since)
            expect("commands in order", [(name, progress) for name, _, progress in sent],
                   [("plan_import_csv", True), ("import_csv", True), ("list_accounts", False),
                    ("take_update_report", False)])
            handle = sent[1][1].get("handle", "")
            expect("the write names the port and a plan's handle",
                   [sorted(sent[1][1]), sent[1][1]["port"], bool(HANDLE.fullmatch(handle))],
                   [["handle", "port"], stick.port, True])
            expect("no error dialog", w.dialog_open("error-dialog"), False)
            w.screenshot("dialog-import-de")
            close_result(w)
            usable(w, "#settings-firmware")

            # Nothing to write: the button is off and says so; Escape
            # cancels. Everything: all taken, no list then.
            forget_status(w)
            since = mark(w)
            open_preview(w, "nothing")
            expect("nothing: the preview", preview(w),
                   expected_preview(w, plans[nothing], free=w.t("importPreviewFreeOther", free=251)))
            close_preview(w, "Escape")
            expect("nothing: only the plan asked for, no message",
                   [[name for name, _, _ in invoked(w, since)], w.status()], [["plan_import_csv"], ["", False]])
            forget_status(w)
            open_preview(w, "everything")
            confirm_import(w, "everything confirmed")
            expect("everything: summary, no list",
                   [w.text("#import-summary"), import_entries(w), w.hidden("#import-list-frame")],
                   [w.t("importAllTaken", taken=2), [], True])
            expect("everything: status line", w.status(), [w.t("importAllTaken", taken=2), False])
            close_result(w)
            expect("the stick's accounts", stick.names(),
                   ["Bank", "Bäckerei", "Eins", "Müller", "Neu Eins", "Zoo", "Zwei"])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# -- preview ----------------------------------------------------------------------

# Bitwarden's export: CRLF, a secure note, two logins for one site, one more.
BITWARDEN_CSV = "\r\n".join([
    "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp",
    ",,note,Tresor-Code,Zahlenschloss im Keller,,0,,,,",
    ",,login,github.com,,,0,https://github.com/login,alice,Gh-Alice-7!,",
    ",1,login,github.com,,,0,https://github.com/login,bob,Gh-Bob-8?,",
    "Arbeit,,login,Mail,,,0,https://mail.example.de,katrin@example.de,Ma1l&Pw-9,",
]) + "\r\n"
# What the preview must show of it: (action, line, name, stored as, user);
# the two logins for one site each get their user name.
BITWARDEN_ROWS = [("skip", "2", "Tresor-Code", "", ""),
                  ("rename", "3", "github.com", "github.com (alice)", "alice"),
                  ("rename", "4", "github.com", "github.com (bob)", "bob"),
                  ("add", "5", "Mail", "", "katrin@example.de")]
# What the stick holds afterwards besides what it held: name, user, password.
BITWARDEN_STORED = [("github.com (alice)", "alice", "Gh-Alice-7!"), ("github.com (bob)", "bob", "Gh-Bob-8?"),
                    ("Mail", "katrin@example.de", "Ma1l&Pw-9")]


def preview_(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-preview-")
    try:
        file = write(folder, "bitwarden_export.csv", BITWARDEN_CSV)
        with Stick(sim, cli, [{"name": "Bank"}]) as twin:
            plan = core_plan(twin, file)
        with Stick(sim, cli, [{"name": "Bank"}]) as stick, \
                App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--dialog-answer", file,
                                     "--dialog-answer", file], lang="de") as w:
            watch(w)
            open_settings(w)
            held = secrets(stick)
            commands = len(stick.commands())

            # The rows as planned, in the page's words around the core's.
            open_preview(w, "preview")
            shown = preview(w)
            expect("the rows", [tuple(row[:5]) for row in shown["rows"]], BITWARDEN_ROWS)
            # The settings dialog read the stick's layout (de): the user name
            # with "@" is marked.
            expect("the whole preview", shown, expected_preview(w, plan, {5: user_note(w, "@")}))
            expect("format, room, counts, button",
                   [shown["format"], shown["free"], shown["counts"], shown["confirm"]],
                   ["Erkannt: Bitwarden", "Auf dem Stick ist noch Platz für 255 Accounts.",
                    ["Neu: 1", "Umbenannt: 2", "Übersprungen: 1"], ["3 Accounts importieren", True]])
            expect("each action marked on its row", w.execute(
                "return [...document.querySelectorAll('#import-preview-rows tr')].map((tr) => tr.className)"),
                ["import-row import-skip", "import-row import-rename", "import-row import-rename",
                 "import-row import-add typing-risk-row"])
            # An Enter pressed out of habit writes nothing: the dialog itself has the focus.
            since = mark(w)
            w.keys("Enter")
            settle(w)
            expect("Enter at opening: still open, nothing sent",
                   [w.dialog_open("import-preview-dialog"), invoked(w, since)], [True, []])
            expect("keyboard: the dialog, the rows' frame, then the buttons", tab_walk(w, 3),
                   ["import-preview-dialog", "import-preview-frame", "import-preview-confirm-btn",
                    "import-preview-cancel-btn"])
            expect("accessible names", w.execute("""
                const byId = (id) => document.getElementById(id);
                const named = (e) => byId(e.getAttribute('aria-labelledby')).textContent;
                return [named(byId('import-preview-dialog')), named(byId('import-preview-frame'))];"""),
                [w.t("importPreviewTitle"), w.t("importPreviewCaption")])
            w.screenshot("dialog-import-preview-de")

            # Cancel: not one command more for the stick.
            since = mark(w)
            close_preview(w, "Cancel")
            expect("cancelled: nothing sent, no write, the stick as it was",
                   [invoked(w, since), stick_writes(stick, commands), secrets(stick)], [[], [], held])

            # Confirmed: exactly the planned rows, under the names shown.
            open_preview(w, "preview again")
            expect("the same rows again", [tuple(row[:5]) for row in preview(w)["rows"]], BITWARDEN_ROWS)
            confirm_import(w, "confirmed")
            expect("the stick holds what it held and the planned rows", sorted(secrets(stick)),
                   sorted(held + BITWARDEN_STORED))
            planned = [row[3] or row[2] for row in BITWARDEN_ROWS if row[0] in ("add", "rename")]
            expect("one ADD per planned row", len([c for c in stick.commands()[commands:] if c.startswith("ADD")]),
                   len(planned))
            expect("summary", w.text("#import-summary"), w.t("importSummary", taken=3, skipped=1))
            leads = ["Zeile 2 – Tresor-Code:", "Zeile 3 – github.com → github.com (alice):",
                     "Zeile 4 – github.com → github.com (bob):"]
            expect("the result lists the note and the renamed logins", import_entries(w),
                   [(lead, f"{lead} {meldung}")
                    for lead, meldung in zip(leads, [plan["rows"][0]["meldung"], "übernommen", "übernommen"])])
            w.screenshot("dialog-import-preview-result-de")
            close_result(w)

        # In English: the page's words and the core's reasons both.
        with Stick(sim, cli, [{"name": "Bank"}]) as twin:
            plan = core_plan(twin, file, "en")
        with Stick(sim, cli, [{"name": "Bank"}]) as stick, \
                App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--dialog-answer", file],
                    lang="en") as w:
            watch(w)
            open_settings(w)
            held = secrets(stick)
            open_preview(w, "preview in English")
            shown = preview(w)
            expect("the English preview", shown, expected_preview(w, plan, {5: user_note(w, "@")}))
            expect("format, a reason, button", [shown["format"], shown["rows"][1][5], shown["confirm"]],
                   ["Detected: Bitwarden",
                    "Renamed several logins for \u201cgithub.com\u201d - the user name goes into the name",
                    ["Import 3 accounts", True]])
            w.screenshot("dialog-import-preview-en")
            confirm_import(w, "confirmed in English")
            expect("the English result", w.text("#import-summary"), w.t("importSummary", taken=3, skipped=1))
            expect("the planned rows stored", sorted(secrets(stick)), sorted(held + BITWARDEN_STORED))
            w.screenshot("dialog-import-preview-result-en")
            close_result(w)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# -- firmware ---------------------------------------------------------------------

FIRMWARE_NAME = "sorvik-1.5.0.uf2"
FIRMWARE_ACCOUNTS = [{"name": "Bank"}, {"name": "Mail"}, {"name": "Müller Bäckerei"}, {"name": "Zoo"}]


def updates_sent(stick):
    return stick.commands().count("UPDATE")


def choose_firmware(w, label):
    """Presses the flash button: the core's file dialog answers from the
    window's queue under the progress dialog. Gives the mark from before the
    click once the file has been checked."""
    since = mark(w)
    start_long_run(w, "flash-firmware-btn", label)
    wait_for(f"{label}: the file checked", lambda: not w.dialog_open("progress-dialog"))
    return since


def flash_confirm(w):
    """What the confirmation shows: the file name (and whether it is
    isolated), size, chip, the last backup with its warning style, the
    warning, the focus."""
    return w.execute("""
        const byId = (id) => document.getElementById(id);
        const text = (id) => byId(id).textContent;
        return { file: text('flash-confirm-file'), isolated: byId('flash-confirm-file').querySelector('bdi') !== null,
                 size: text('flash-confirm-size'), family: text('flash-confirm-family'),
                 backup: [text('flash-confirm-backup'), byId('flash-confirm-backup').classList.contains('warning')],
                 warning: text('flash-confirm-warning'), focused: document.activeElement.id };""")


def expected_confirm(w, size, family, backup_key, warning, **backup):
    return {"file": FIRMWARE_NAME, "isolated": True, "size": size, "family": family,
            "backup": [w.t(backup_key, **backup), warning], "warning": w.t("flashConfirmWarning"),
            "focused": "flash-confirm-dialog"}


def open_confirm(w, label):
    since = choose_firmware(w, label)
    wait_for(f"{label}: the confirmation", lambda: w.dialog_open("flash-confirm-dialog"))
    return since


def nothing_flashed(w, stick, since, updates, label):
    """After a run that ends before the stick: only the choice was sent, the
    stick got no UPDATE, nothing was said."""
    expect(f"{label}: only the file chosen, no UPDATE, no message, no dialog left",
           [[name for name, _, _ in invoked(w, since)], updates_sent(stick), w.status()[0],
            w.dialog_open("flash-confirm-dialog"), w.dialog_open("error-dialog")],
           [["choose_firmware"], updates, "", False, False])


def flash_confirmed(w, stick, since, label, done_message, flashed):
    """Flash in the open confirmation: the checked file's handle goes to the
    core under the progress dialog, the file lands on the stick's drive."""
    dialogs = len(printed(w, "open_file"))
    at_click = start_long_run(w, "flash-confirm-flash-btn", label)
    expect(f"{label}: status while flashing", at_click["status"], w.t("statusFlashing"))
    w.wait_message(done_message, False, timeout=40)
    wait_for(f"{label}: the stick to take the file", lambda: len(stick.state()["flashed"]) == len(flashed))
    expect(f"{label}: flashed onto the stick's drive", stick.state()["flashed"], flashed)
    sent = invoked(w, since)
    expect(f"{label}: choose, then flash, both under the progress dialog",
           [(name, progress) for name, _, progress in sent], [("choose_firmware", True), ("flash_firmware", True)])
    args = sent[1][1]
    expect(f"{label}: the flash names the port and the checked file's handle",
           [sorted(args), args["port"], bool(HANDLE.fullmatch(args.get("handle", "")))],
           [["handle", "port"], stick.port, True])
    expect(f"{label}: no file dialog of the flash's own", len(printed(w, "open_file")), dialogs)
    return args["handle"]


def missing_error(w):
    """The error dialog's text and the names isolated in it."""
    return w.execute("""
        const text = document.getElementById('error-text');
        return [text.textContent, [...text.querySelectorAll('bdi')].map((name) => name.textContent)];""")


def delete_behind(stick, count):
    """Deletes the first `count` accounts with sorvik-cli, not through the
    window; gives their names."""
    before = stick.names()
    for _ in range(count):
        stick.cli("delete", "--index", "0", "--expect-name", stick.names()[0], "--yes")
    return [name for name in before if name not in stick.names()]


def firmware(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-firmware-")
    try:
        image = uf2(RP2350_ARM_SECURE, 300)  # 153,600 bytes
        big_image = uf2(RP2350_ARM_SECURE, 2500)  # 1,280,000 bytes
        file = write(folder, FIRMWARE_NAME, image)
        big_folder = os.path.join(folder, "gross")
        os.mkdir(big_folder)
        big_file = write(big_folder, FIRMWARE_NAME, big_image)
        # A copy that goes away while the confirmation is shown.
        vanishing_folder = os.path.join(folder, "USB-Stick")
        os.mkdir(vanishing_folder)
        vanishing = write(vanishing_folder, FIRMWARE_NAME, image)
        gone_folder = os.path.join(folder, "abgezogen")
        os.mkdir(gone_folder)
        gone = write(gone_folder, FIRMWARE_NAME, image)
        shutil.rmtree(gone_folder)  # the drive it was on was pulled
        fake = write(folder, "fake.uf2", "Das ist keine Firmware, nur ein umbenannter Text.\n")
        rp2040 = write(folder, "rp2040.uf2", uf2(RP2040, 8))
        drive, twin_drive = os.path.join(folder, "media"), os.path.join(folder, "twin-media")
        os.mkdir(drive)
        os.mkdir(twin_drive)
        # The core's words, from a stick of its own: the refusals come before
        # any restart.
        with Stick(sim, cli, [], drive_root=twin_drive) as twin:
            refusals = {label: twin.cli_message("--drive-root", twin_drive, "flash", path, "--yes")
                        for label, path in (("text renamed .uf2", fake), ("RP2040 image", rp2040), ("gone", gone))}
            expect("the core refuses the bad files without restarting a stick", updates_sent(twin), 0)
            done_de = twin.cli("--drive-root", twin_drive, "flash", file, "--yes").rstrip("\n")
            done_en = twin.cli("--drive-root", twin_drive, "flash", big_file, "--yes", lang="en").rstrip("\n")
        expect("the RP2040 image named as such", refusals["RP2040 image"],
               "Die Datei ist ein Abbild für den RP2040, nicht für den RP2350 des Sticks.")

        answers = ["--dialog-cancel", "--dialog-answer", fake, "--dialog-answer", rp2040, "--dialog-answer", gone,
                   *["--dialog-answer", file] * 3, "--dialog-answer", vanishing, "--dialog-answer", file]
        with Stick(sim, cli, FIRMWARE_ACCOUNTS, drive_root=drive) as stick, \
                App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--drive-root", drive, *answers],
                    lang="de") as w:
            watch(w)
            open_settings(w)
            commands = len(stick.commands())

            # The file dialog closed: silent, and not a word to the stick.
            forget_status(w)
            since = choose_firmware(w, "file dialog closed")
            settle(w)
            nothing_flashed(w, stick, since, 0, "file dialog closed")
            expect("file dialog closed: the stick not even asked", stick.commands()[commands:], [])
            expect("no question before the file: the file dialog came first",
                   [w.dialog_open("confirm-dialog"), len(printed(w, "open_file"))], [False, 1])

            # Files that are no image for the stick: the core's reason as an
            # error, no confirmation, no restart.
            for label in ("text renamed .uf2", "RP2040 image", "gone"):
                forget_status(w)
                since = choose_firmware(w, label)
                w.wait_message(refusals[label], True, label=label)
                dismiss_error(w, refusals[label])
                expect(f"{label}: no confirmation, only the choice sent, no UPDATE",
                       [w.dialog_open("flash-confirm-dialog"), [name for name, _, _ in invoked(w, since)],
                        updates_sent(stick)], [False, ["choose_firmware"], 0])
                usable(w, "#settings-firmware")

            # The confirmation names the file, its size and chip and the
            # last backup (none yet: a warning); Enter at opening does
            # nothing, Cancel sends nothing more.
            forget_status(w)
            since = open_confirm(w, "confirm, cancelled")
            confirm_de = expected_confirm(w, "153,6\u00a0kB", "RP2350 (ARM, Secure)", "lastBackupNever", True)
            expect("the confirmation", flash_confirm(w), confirm_de)
            w.keys("Enter")
            settle(w)
            expect("Enter at opening: still open", w.dialog_open("flash-confirm-dialog"), True)
            expect("keyboard: the dialog, then flash, backup first, cancel", tab_walk(w, 3),
                   ["flash-confirm-dialog", "flash-confirm-flash-btn", "flash-confirm-backup-btn",
                    "flash-confirm-cancel-btn"])
            expect("named by its title, described by the warning", w.execute("""
                const dialog = document.getElementById('flash-confirm-dialog');
                const named = (attribute) => document.getElementById(dialog.getAttribute(attribute)).textContent;
                return [named('aria-labelledby'), named('aria-describedby')];"""),
                [w.t("flashConfirmTitle"), w.t("flashConfirmWarning")])
            expect("the flash button marked dangerous",
                   w.execute("return document.getElementById('flash-confirm-flash-btn').classList.contains('danger')"),
                   True)
            w.click("#flash-confirm-cancel-btn")
            settle(w)
            nothing_flashed(w, stick, since, 0, "cancelled")
            expect("cancelled: the settings stay open", w.dialog_open("settings-dialog"), True)

            # Escape is Cancel.
            since = open_confirm(w, "confirm, Escape")
            w.keys("Escape")
            wait_for("the confirmation to close", lambda: not w.dialog_open("flash-confirm-dialog"))
            settle(w)
            nothing_flashed(w, stick, since, 0, "Escape")
            expect("Escape: the settings stay open", w.dialog_open("settings-dialog"), True)

            # Backup first: nothing flashed, the settings closed, the
            # backup password field ready to type into.
            since = open_confirm(w, "backup first")
            w.click("#flash-confirm-backup-btn")
            settle(w)
            expect("backup first: both dialogs closed, focus in the backup password, nothing sent",
                   [w.dialog_open("flash-confirm-dialog"), w.dialog_open("settings-dialog"), w.focused(),
                    [name for name, _, _ in invoked(w, since)], updates_sent(stick)],
                   [False, False, "backup-password", ["choose_firmware"], 0])
            expect("backup first: said so, not as an error", w.status(), [w.t("statusBackupBeforeFlash"), False])
            w.type("#backup-password", "x")
            expect("backup first: the field takes the typing", w.value("#backup-password"), "x")
            w.type("#backup-password", "")

            # Flash: a backup 40 days old is a warning; the file is flashed
            # from what the core read, even once it is gone from the disk.
            w.execute("localStorage.setItem('sorvik-last-backup', arguments[0])", days_ago(40))
            open_settings(w)
            forget_status(w)
            since = open_confirm(w, "flash")
            expect("the confirmation with an old backup", flash_confirm(w),
                   {**confirm_de, "backup": [w.t("lastBackupDays", days=40), True]})
            w.screenshot("dialog-flash-confirm-de")
            shutil.rmtree(vanishing_folder)
            flash_confirmed(w, stick, since, "flash", done_de, [{"file": FIRMWARE_NAME, "size": len(image)}])
            expect("no error dialog", w.dialog_open("error-dialog"), False)
            usable(w, "#settings-close-btn")
            # Every account still there: the list loads without a word more.
            load(w, len(FIRMWARE_ACCOUNTS))
            expect("after the update, all accounts there: no error", w.dialog_open("error-dialog"), False)

            # An account gone after the update: the error names it and
            # points to the restore; the report comes once.
            open_settings(w)
            since = open_confirm(w, "flash again")
            flash_confirmed(w, stick, since, "flash again", done_de,
                            [{"file": FIRMWARE_NAME, "size": len(image)}] * 2)
            usable(w, "#settings-close-btn")
            missing = delete_behind(stick, 1)
            expect("one account deleted behind the window", missing, ["Bank"])
            forget_status(w)
            since = mark(w)
            w.click("#load-accounts-btn")
            message = w.t("statusMissingAfterUpdateOne", names=w.t("quotedName", name="Bank"))
            w.wait_message(message, True, label="statusMissingAfterUpdateOne")
            expect("the error names the account, isolated", missing_error(w), [message, ["Bank"]])
            expect("the list shown all the same", names(w), stick.names())
            expect("the report asked for after the list", [name for name, _, _ in invoked(w, since)],
                   ["list_accounts", "take_update_report"])
            w.screenshot("error-accounts-missing-de")
            dismiss_error(w, message)
            load(w, len(FIRMWARE_ACCOUNTS) - 1)
            expect("the report came once", w.dialog_open("error-dialog"), False)

            # In English: a megabyte file, a backup of today, two accounts gone.
            w.lang = "en"
            w.start(["--port", stick.port, "--no-system-ports", "--drive-root", drive, "--dialog-answer", big_file])
            watch(w)
            w.execute("localStorage.setItem('sorvik-last-backup', arguments[0])", days_ago(0, minutes=5))
            open_settings(w)
            since = open_confirm(w, "flash in English")
            expect("the English confirmation", flash_confirm(w),
                   expected_confirm(w, "1.3\u00a0MB", "RP2350 (ARM, secure)", "lastBackupToday", False))
            w.screenshot("dialog-flash-confirm-en")
            handle = flash_confirmed(w, stick, since, "flash in English", done_en,
                                     [{"file": FIRMWARE_NAME, "size": len(image)}] * 2
                                     + [{"file": FIRMWARE_NAME, "size": len(big_image)}])
            usable(w, "#settings-close-btn")
            missing = delete_behind(stick, 2)
            expect("two accounts deleted behind the window", missing, ["Mail", "Müller Bäckerei"])
            forget_status(w)
            w.click("#load-accounts-btn")
            quoted = ", ".join(w.t("quotedName", name=name) for name in missing)
            message = w.t("statusMissingAfterUpdateOther", count=2, names=quoted)
            w.wait_message(message, True, label="statusMissingAfterUpdateOther")
            expect("the error names both accounts, each isolated", missing_error(w), [message, missing])
            w.screenshot("error-accounts-missing-en")
            dismiss_error(w, message)

            # A handle flashes once: asked again, the core refuses it and
            # neither opens a file dialog nor restarts the stick.
            updates, dialogs = updates_sent(stick), len(printed(w, "open_file"))
            again = w.driver.invoke("flash_firmware", {"port": stick.port, "handle": handle})
            expect("a used handle refused", [sorted(again), updates_sent(stick), len(printed(w, "open_file"))],
                   [["error"], updates, dialogs])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


GROUPS = {"backup": backup, "restore": restore, "settings": settings, "updates": updates, "import": import_,
          "preview": preview_, "firmware": firmware}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS, __doc__))
