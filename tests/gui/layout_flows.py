#!/usr/bin/python3
"""The stick's keyboard layout in the window, end to end: the test build's
window, driven through WebKitWebDriver, against sorvik-stick-sim on a
pseudo-terminal. Each group is one ctest case.

  warnings  the layout read once after a port's first list; the warnings
            below the user name and the password while typing, in both
            languages; the name's byte count; a layout changed in the
            settings dialog changes them; the generator's pool follows the
            layout; a stick that refuses the configuration query gives no
            warning and no error
  import    the import preview marks the rows whose user name or password
            the stick's layout may type wrong, and imports them all the same

Usage: layout_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY)
"""
import os
import shutil
import sys
import tempfile

from harness import App, Stick, expect, run_group, wait_for
from page_flows import load
from panel_flows import close_result, confirm_import, open_preview, open_settings, press, secrets, select, \
    wait_line, watch, write

RISK_NOTES = ("#add-username-risk", "#add-password-risk")


def note(w, css):
    """A warning below a field: its text, or None while it is hidden."""
    return None if w.hidden(css) else w.text(css)


def described_by(w, field):
    return (w.execute("return document.getElementById(arguments[0]).getAttribute('aria-describedby')", field)
            or "").split()


def quoted(w, chars):
    """The characters as the warning names them in the page's language."""
    lang = w.execute("return document.documentElement.lang")
    return " ".join((f"„{c}“" if lang == "de" else f"“{c}”") for c in chars)


def warning(w, *parts):
    """The warning's line from (catalogue key, parameters) parts."""
    line = "; ".join(w.t(key, **params) for key, params in parts) + "."
    return line[0].upper() + line[1:]


def typed(w, field, text):
    w.type(f"#{field}", text)
    # The warning follows the input event; one frame is enough to see it.
    w.driver.execute_async("requestAnimationFrame(() => arguments[0]())")


def save_layout(w, layout):
    open_settings(w)
    select(w, "#settings-layout", layout)
    press(w, "settings-save-btn")
    wait_line(w, "#settings-status", w.t("settingsSaved"), False)
    w.click("#settings-close-btn")
    wait_for("the dialog to close", lambda: not w.dialog_open("settings-dialog"))


def pool_size(w):
    """The generator dialog's pool count, read from its preview line."""
    w.click("#generator-settings-btn")
    wait_for("the generator dialog", lambda: w.dialog_open("generator-dialog"))
    preview, hint, direct = w.text("#gen-preview"), w.text("#gen-direct-hint"), w.checked("#gen-direct-only")
    w.click("#gen-cancel-btn")
    wait_for("the generator dialog to close", lambda: not w.dialog_open("generator-dialog"))
    count = int("".join(ch for ch in preview.split(":")[1].split(".")[0] if ch.isdigit()))
    return count, hint, direct


def warnings(app, sim, cli, artifacts):
    with Stick(sim, cli, [{"name": "Mail"}], layout="de") as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="de") as w:
        watch(w)
        # Before the layout is known nothing is warned about.
        typed(w, "add-username", "a@b")
        expect("no warning before a list", note(w, "#add-username-risk"), None)
        load(w, 1)
        expect("the load: status, list, then the layout", stick.commands(), ["STATUS", "LIST", "CONF"])
        wait_for("the warning after the layout came", lambda: note(w, "#add-username-risk") is not None)

        de_at = warning(w, ("typingRiskAltgrOne", {"chars": quoted(w, "@"), "layout": "de"}))
        cases = [
            # field, typed, warning
            ("add-username", "a@b", de_at),
            ("add-username", "abc", None),
            ("add-password", "x{y^@", warning(
                w, ("typingRiskAltgrOther", {"chars": quoted(w, "{@"), "layout": "de"}),
                ("typingRiskDeadOne", {"chars": quoted(w, "^")}))),
            ("add-password", "Pässwort€", warning(w, ("typingRiskOtherOther", {"chars": quoted(w, "ä€")}))),
            ("add-password", "x<y", warning(w, ("typingRiskExtraOne", {"chars": quoted(w, "<")}))),
        ]
        for field, text, want in cases:
            typed(w, field, text)
            expect(f"{field} {text!r}", note(w, f"#{field}-risk"), want)
            expect(f"{field} {text!r}: the field's description", f"{field}-risk" in described_by(w, field),
                   want is not None)
        # The warning names characters, never the value typed.
        typed(w, "add-password", "Geheim@Wort")
        expect("the password itself not shown", "Geheim" in (note(w, "#add-password-risk") or ""), False)

        # The name's bytes as the stick counts them.
        for name, used, key in (("Bäckerei", 9, "nameBytes"), ("Ä" * 16, 32, "nameBytesOver")):
            typed(w, "add-name", name)
            expect(f"bytes of {name!r}", w.text("#add-name-bytes"), w.t(key, used=used, max=31))

        typed(w, "add-username", "k@x")
        typed(w, "add-password", "x{y^")
        w.execute("document.getElementById('add-password-risk').scrollIntoView({ block: 'center' })")
        w.screenshot("form-typing-risk-de")
        # The warnings do not block saving.
        typed(w, "add-name", "Shop")
        w.click("#add-submit-btn")
        w.wait_status("statusAccountAdded", name="Shop")
        wait_for("the stick holds it", lambda: "Shop" in stick.names())
        expect("the quiet reload asks the layout no more", stick.commands().count("CONF"), 1)
        expect("the emptied form warns no more", [note(w, css) for css in RISK_NOTES], [None, None])

        # The generator's pool follows the layout: de leaves out @ [ ] { } ~ < >.
        count, hint, direct = pool_size(w)
        expect("generator with de", [count, hint, direct],
               [62 + 17, w.t("generatorDirectKnown", layout="de"), True])

        # The layout changed in the settings dialog: the warnings follow.
        save_layout(w, "us")
        typed(w, "add-username", "a@b")
        expect("with us, @ is typed directly", note(w, "#add-username-risk"), None)
        typed(w, "add-username", "a@b€")
        expect("with us, only the euro sign", note(w, "#add-username-risk"),
               warning(w, ("typingRiskOtherOne", {"chars": quoted(w, "€")})))
        expect("generator with us", pool_size(w)[0], 62 + 25)

        # Some firmware calls the British layout "uk".
        save_layout(w, "uk")
        typed(w, "add-username", "a\\b")
        expect("uk is the British layout", note(w, "#add-username-risk"),
               warning(w, ("typingRiskExtraOne", {"chars": quoted(w, "\\")})))

        w.execute("document.querySelector('.lang-btn[data-lang=en]').click()")
        wait_for("English", lambda: w.execute("return document.documentElement.lang") == "en")
        w.lang = "en"
        save_layout(w, "es")
        typed(w, "add-username", "a@b^")
        expect("English, after a language switch", note(w, "#add-username-risk"), warning(
            w, ("typingRiskAltgrOne", {"chars": quoted(w, "@"), "layout": "es"}),
            ("typingRiskDeadOne", {"chars": quoted(w, "^")})))
        typed(w, "add-password", "x{y€")
        w.execute("document.getElementById('add-password-risk').scrollIntoView({ block: 'center' })")
        w.screenshot("form-typing-risk-en")

    # An older firmware without the configuration query: no warning, no error.
    with Stick(sim, cli, [{"name": "Mail"}], conf=False) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="de") as w:
        load(w, 1)
        wait_for("the layout asked", lambda: "CONF" in stick.commands())
        typed(w, "add-username", "a@b")
        typed(w, "add-password", "{^}")
        expect("no warnings, no error", [note(w, css) for css in RISK_NOTES] + [w.dialog_open("error-dialog")],
               [None, None, False])
        expect("the status keeps the load's outcome", w.status(), [w.t("statusAccountsLoaded", count=1), False])
        load(w, 1)
        expect("asked once per port", stick.commands().count("CONF"), 1)
        count, hint, _ = pool_size(w)
        expect("generator without a layout: what every layout types", [count, hint],
               [62 + 13, w.t("generatorDirectUnknown")])


    # A layout the table does not know: judged by what every layout types
    # directly, and the warning says the layout is unknown.
    with Stick(sim, cli, [], layout="xx") as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="en") as w:
        load(w, 0)
        wait_for("the layout asked", lambda: "CONF" in stick.commands())
        typed(w, "add-password", "a#b!")
        wait_for("the warning", lambda: note(w, "#add-password-risk") is not None)
        expect("unknown layout", note(w, "#add-password-risk"),
               warning(w, ("typingRiskUnknownOne", {"chars": quoted(w, "#"), "layout": "xx"})))
        expect("generator with an unknown layout", pool_size(w)[:2],
               (62 + 13, w.t("generatorDirectUnlisted", layout="xx")))


# A Chrome export: user names and passwords the layout de types directly or not.
CHROME_CSV = ("name,url,username,password\n"
              "Plain,,anna,Pw-1\n"
              "User,,berta@example.de,Pw-2\n"
              "Secret,,carla,Pw{3}\n"
              "Both,,dora@x,Pw^4\n")
# Per row: marked, the user-name line (None: none), the password line.
CHROME_MARKS = [(False, None, False), (True, "@", False), (False, None, True), (True, "@", True)]


def preview_marks(w):
    """Per preview row: marked, and the texts of its layout notes."""
    return w.execute("""
        return [...document.querySelectorAll('#import-preview-rows tr')].map((tr) => [
          tr.classList.contains('typing-risk-row'),
          [...tr.querySelectorAll('.import-typing-risk li')].map((li) => li.textContent)]);""")


def import_(app, sim, cli, artifacts):
    folder = tempfile.mkdtemp(prefix="sorvik-layout-")
    try:
        file = write(folder, "chrome.csv", CHROME_CSV)
        with Stick(sim, cli, [], layout="de") as stick, \
                App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--dialog-answer", file],
                    lang="de") as w:
            watch(w)
            load(w, 0)
            wait_for("the layout asked", lambda: "CONF" in stick.commands())
            open_settings(w)
            open_preview(w, "preview with layout de")
            want = []
            for marked, user, password in CHROME_MARKS:
                lines = []
                if user:
                    lines.append(w.t("importTypingRiskUser", warning=warning(
                        w, ("typingRiskAltgrOne", {"chars": quoted(w, user), "layout": "de"}))))
                if password:
                    lines.append(w.t("importTypingRiskPassword", layout="de"))
                want.append([marked or password, lines])
            expect("rows at risk marked, with what to check", preview_marks(w), want)
            w.execute("document.querySelector('#import-preview-rows tr:last-child').scrollIntoView()")
            w.screenshot("dialog-import-preview-layout-de")
            confirm_import(w, "imported all the same")
            expect("every row imported, marked or not", sorted(secrets(stick)), sorted(
                (name, user, password) for name, _, user, password in
                (line.split(",") for line in CHROME_CSV.splitlines()[1:])))
            close_result(w)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


GROUPS = {"warnings": warnings, "import": import_}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS, __doc__))
