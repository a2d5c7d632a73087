#!/usr/bin/python3
"""The progress dialog end to end: the test build's window, driven through
WebKitWebDriver. Each group is one ctest case.

  dialog  the frame's own progress run (page/frame.js, imported into the
          page as the page imports it) with a command the test settles:
          the bar and the count as reports arrive, a fresh dialog for the
          next run, Stop and Escape for a run that can be stopped, Enter
          that stops nothing, flashing with its steps as sentences and no
          way to stop it, a stopped run settling with the core's answer
  runs    real runs against sorvik-stick-sim: a full stick's backup counts
          up to 256 and, stopped, ends between two accounts with the core's
          words on how far it got, without an error, a dialog or a file;
          choosing a firmware file and flashing it offer no Stop

Usage: progress_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY)
"""
import os
import re
import shutil
import sys
import tempfile

from harness import RP2350_ARM_SECURE, App, Stick, expect, run_group, uf2, wait_for
from page_flows import forget_status, settle

GOOD_PASSWORD = "Wolke-Trommel-Garten-58"


def start_run(w, stoppable, title="progressTitleBackup", text="progressTextBackup"):
    """Starts the frame's progress run with a command that waits for the
    test: window.run holds its call options and settles it; the outcome
    lands in window.runOutcome."""
    started = w.driver.execute_async("""
        const [stoppable, title, text, done] = arguments;
        import(new URL('page/frame.js', document.baseURI).href).then((frame) => {
          window.run = null;
          window.runOutcome = null;
          const command = (options) => new Promise((resolve, reject) => {
            window.run = { options, resolve, reject };
          });
          frame.underProgress(title, text, command, { stoppable }).then((outcome) => {
            window.runOutcome = 'error' in outcome
              ? { error: outcome.error.message, id: outcome.error.id }
              : { value: outcome.value };
          });
          done(window.run !== null);
        }, (error) => done(String(error)));
    """, stoppable, title, text)
    expect("the run started under the dialog", [started, w.dialog_open("progress-dialog")], [True, True])


def report(w, phase, done, total):
    w.execute("window.run.options.onProgress({ phase: arguments[0], done: arguments[1], total: arguments[2] })",
              phase, done, total)


def shown(w):
    """What the dialog shows: the moving bar, the counted bar (value, max),
    the count, the step, Stop (visible, enabled) and the stopping line."""
    return w.execute("""
        const byId = (id) => document.getElementById(id);
        const visible = (id) => !byId(id).hidden && byId(id).getClientRects().length > 0;
        const counted = byId('progress-counted');
        return {
          moving: visible('progress-waiting'),
          counted: visible('progress-counted') ? [counted.value, counted.max] : null,
          count: visible('progress-count') ? byId('progress-count').textContent : null,
          phase: visible('progress-phase') ? byId('progress-phase').textContent : null,
          stop: visible('progress-stop-btn') ? !byId('progress-stop-btn').disabled : null,
          stopping: visible('progress-stopping') ? byId('progress-stopping').textContent : null,
        };""")


def waiting_view(stop):
    return {"moving": True, "counted": None, "count": None, "phase": None, "stop": stop, "stopping": None}


def aborted(w):
    return w.execute("return window.run.options.signal.aborted")


def settle_run(w, script, *args):
    w.execute(script, *args)
    wait_for("the dialog to close", lambda: not w.dialog_open("progress-dialog"))
    return wait_for("the run's outcome", lambda: w.execute("return window.runOutcome"))


# -- dialog -----------------------------------------------------------------------

def dialog(app, sim, cli, artifacts):
    with App(app, artifacts, ["--no-system-ports"], lang="de") as w:
        w.execute("document.getElementById('error-dialog').close()")  # no port: not this test's business

        # A backup: Stop offered, the dialog itself focused (an Enter out of
        # habit stops nothing), the bar moving until the first count.
        start_run(w, stoppable=True)
        expect("before any report", shown(w), waiting_view(stop=True))
        expect("focus on the dialog", w.focused(), "progress-dialog")
        expect("the call options", w.execute(
            "const o = window.run.options; return [typeof o.onProgress, o.signal instanceof AbortSignal];"),
            ["function", True])
        w.keys("Enter")
        settle(w)
        expect("Enter stops nothing", [aborted(w), w.dialog_open("progress-dialog")], [False, True])

        # Reports: the latest one per frame is drawn.
        report(w, "accounts_read", 0, 256)
        report(w, "accounts_read", 12, 256)
        wait_for("the count", lambda: shown(w)["count"] == "12 / 256")
        expect("counted", shown(w), {"moving": False, "counted": [12, 256], "count": "12 / 256", "phase": None,
                                     "stop": True, "stopping": None})
        w.screenshot("dialog-progress-counted-de")
        report(w, "defragmenting", 99, 100)
        report(w, "accounts_read", 13, 256)
        wait_for("the next count", lambda: shown(w)["count"] == "13 / 256")
        expect("a report of an unknown kind changes nothing", shown(w)["counted"], [13, 256])

        # Escape asks the run to stop; the dialog stays until the core answers.
        w.keys("Escape")
        wait_for("the stop request", lambda: aborted(w))
        expect("stopping", shown(w), {"moving": False, "counted": [13, 256], "count": "13 / 256", "phase": None,
                                      "stop": False, "stopping": w.t("progressStopping")})
        expect("still open, the dialog focused", [w.dialog_open("progress-dialog"), w.focused()],
               [True, "progress-dialog"])
        w.screenshot("dialog-progress-stopping-de")
        stopped = "Backup nach 13 von 256 Konten angehalten."
        expect("the core's answer is the run's outcome",
               settle_run(w, "window.run.reject({ message: arguments[0], id: 'backup_stopped' })", stopped),
               {"error": stopped, "id": "backup_stopped"})

        # The next run starts afresh; the Stop button stops it too.
        start_run(w, stoppable=True, title="progressTitleImport", text="progressTextImport")
        expect("a fresh dialog", shown(w), waiting_view(stop=True))
        report(w, "lines", 3, 0)
        settle(w)
        expect("lines not counted: the bar keeps moving", shown(w), waiting_view(stop=True))
        w.click("#progress-stop-btn")
        wait_for("the stop request", lambda: aborted(w))
        expect("Stop pressed", [shown(w)["stop"], shown(w)["stopping"], w.focused()],
               [False, w.t("progressStopping"), "progress-dialog"])
        expect("a run that ends anyway", settle_run(w, "window.run.resolve({ uebernommen: 2 })"),
               {"value": {"uebernommen": 2}})

    with App(app, artifacts, ["--no-system-ports"], lang="en") as w:
        w.execute("document.getElementById('error-dialog').close()")
        # Flashing: no Stop; Escape neither closes the dialog nor stops the
        # run; each step is a sentence, the copying a percentage.
        start_run(w, stoppable=False, title="progressTitleFlash", text="progressTextFlash")
        expect("flashing, before any report", shown(w), waiting_view(stop=None))
        w.keys("Escape")
        settle(w)
        expect("Escape changes nothing", [w.dialog_open("progress-dialog"), aborted(w), shown(w)],
               [True, False, waiting_view(stop=None)])
        for phase, key in (("restarting", "progressPhaseRestarting"), ("waiting_for_drive", "progressPhaseWaiting")):
            report(w, phase, 0, 0)
            wait_for(phase, lambda: shown(w)["phase"] == w.t(key))
            expect(phase, shown(w), {**waiting_view(stop=None), "phase": w.t(key)})
        report(w, "copying", 3, 4)
        wait_for("the copying", lambda: shown(w)["count"] is not None)
        expect("copying", shown(w), {"moving": False, "counted": [3, 4], "count": w.t("progressPercent", percent=75),
                                     "phase": w.t("progressPhaseCopying"), "stop": None, "stopping": None})
        w.screenshot("dialog-progress-flash-en")
        # A bare message, as a window that knows no keys sends it.
        expect("a failed flash", settle_run(w, "window.run.reject('No drive.')"), {"error": "No drive.", "id": None})


# -- runs ---------------------------------------------------------------------------

def watch_requests(w):
    """At the moment the page sends a long run's command (the test build
    shows each request to the page), records what the dialog offers."""
    w.execute("""
        const byId = (id) => document.getElementById(id);
        window.atRequest = [];
        document.addEventListener('sorvik-test:request', (event) => {
          const { name } = JSON.parse(event.detail);
          if (!['export_backup', 'choose_firmware', 'flash_firmware'].includes(name)) return;
          const stop = byId('progress-stop-btn');
          window.atRequest.push({ name, open: byId('progress-dialog').open,
                                  offered: !stop.hidden && !stop.disabled });
        });""")


def watch_count(w, stop_at):
    """Records every count the dialog shows; presses Stop once it shows
    `stop_at` accounts read, as a user would."""
    w.execute("""
        const [stopAt] = arguments;
        const count = document.getElementById('progress-count');
        window.counts = [];
        new MutationObserver(() => {
          const text = count.textContent;
          if (text === '' || window.counts.at(-1) === text) return;
          window.counts.push(text);
          if (parseInt(text, 10) >= stopAt) document.getElementById('progress-stop-btn').click();
        }).observe(count, { childList: true, characterData: true, subtree: true });""", stop_at)


def runs(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-progress-")
    try:
        target = os.path.join(folder, "backup.json")
        firmware = os.path.join(folder, "sorvik.uf2")
        with open(firmware, "wb") as f:
            f.write(uf2(RP2350_ARM_SECURE, 16))
        drive = os.path.join(folder, "media")
        os.mkdir(drive)
        full = [{"name": f"Konto {n:03d}"} for n in range(256)]
        with Stick(sim, cli, full, drive_root=drive) as stick, \
                App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--drive-root", drive,
                                     "--dialog-answer", firmware], lang="de") as w:
            watch_requests(w)
            watch_count(w, 5)
            w.type("#backup-password", GOOD_PASSWORD)
            w.type("#backup-password-confirm", GOOD_PASSWORD)
            forget_status(w)
            w.click("#backup-btn")
            wait_for("the backup to end", lambda: not w.dialog_open("progress-dialog") and w.status()[0], timeout=30)
            settle(w)
            expect("while the backup was out: Stop offered", w.execute("return window.atRequest"),
                   [{"name": "export_backup", "open": True, "offered": True}])
            counts = w.execute("return window.counts")
            read = [int(text.split(" / ")[0]) for text in counts]
            expect("the count rises over the full stick", [read == sorted(read), read[0] >= 1,
                                                           {text.split(" / ")[1] for text in counts}],
                   [True, True, {"256"}])
            # Stopped between two accounts: an outcome, not an error; no
            # save dialog was asked and no file written.
            status, error = w.status()
            stopped = re.fullmatch(r"Backup abgebrochen: (\d+) von 256 Konten gelesen, keine Datei geschrieben\.",
                                   status)
            assert stopped and 5 <= int(stopped.group(1)) < 256, status
            expect("no error, no dialog, no file",
                   [error, w.dialog_open("error-dialog"), [line for line in w.printed() if "save_file" in line],
                    os.path.exists(target)],
                   [False, False, [], False])
            print(f"ok   a full stick's backup counted and stopped: {status!r}")

            # Neither choosing the firmware file nor flashing it offers Stop
            # (the stopped backup asked no dialog: the file is the first answer).
            # Once the stick's settings are in, the dialog's buttons stay where they are.
            w.click("#settings-btn")
            wait_for("the stick's settings", lambda: not w.hidden("#settings-stick"))
            w.click("#flash-firmware-btn")
            wait_for("the confirmation", lambda: w.dialog_open("flash-confirm-dialog"))
            w.click("#flash-confirm-flash-btn")
            wait_for("the flash request", lambda: len(w.execute("return window.atRequest")) == 3)
            wait_for("the run to end", lambda: not w.dialog_open("progress-dialog"), timeout=40)
            expect("while choosing and flashing: no Stop", w.execute("return window.atRequest.slice(1)"),
                   [{"name": "choose_firmware", "open": True, "offered": False},
                    {"name": "flash_firmware", "open": True, "offered": False}])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


GROUPS = {"dialog": dialog, "runs": runs}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS, __doc__))
