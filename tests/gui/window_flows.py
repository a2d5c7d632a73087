#!/usr/bin/python3
"""The window as a whole, end to end: the test build's window, driven
through WebKitWebDriver, against sorvik-stick-sim on a pseudo-terminal.
Each group is one ctest case.

  keys  a full stick by keyboard: the table is one Tab stop between the
        letter bar and the form, the arrow keys move in it, Enter edits,
        Delete asks; Ctrl+F and Escape in the search; a name with Ä is
        reached from A; the count while filtered; Ctrl+R renews the ports;
        Ctrl+Q and Ctrl+W close the window
  fit   at 1120x860 the form and its Add button are in view; at 1366x768
        and 1280x720 nothing scrolls sideways; the list grows with the
        window; the settings dialog shows its four parts at once; the
        focus ring is not the error colour; screenshots at each size in
        both themes and both languages

Usage: window_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY, a
screen of at least 1366x860)
"""
import sys

from harness import App, Stick, app_pid, ended, expect, run_group, wait_for
from page_flows import forget_status, load, rows

NAMES = [f"Konto {i:03d}" for i in range(250)] + ["Ärzte", "Éclair", "bank", "mybank", "Mail", "Zoo"]


def focused_row(w):
    """The stick index of the focused table row, or what else has the focus."""
    return w.execute("""
        const e = document.activeElement;
        return e && e.matches('#accounts-body tr[data-index]') ? Number(e.dataset.index) : (e && (e.id || e.tagName));""")


def tab_stops(w, start, count):
    w.execute("document.getElementById(arguments[0]).focus()", start)
    seen = []
    for _ in range(count):
        w.keys("Tab")
        seen.append(w.execute("""
            const e = document.activeElement;
            if (e.matches('#accounts-body tr')) return 'row';
            return e.id || (e.dataset.letter !== undefined ? 'letter-' + e.dataset.letter : e.tagName);"""))
    return seen


def set_size(w, width, height):
    w.driver.command("POST", "/window/rect", {"width": width, "height": height})
    wait_for(f"a {width}x{height} page", lambda: w.execute("return [innerWidth, innerHeight]") == [width, height])


def keys(app, sim, cli, artifacts):
    with Stick(sim, cli, [{"name": n} for n in NAMES]) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="de") as w:
        wait_for("the port", lambda: w.value("#port-select") == stick.port)
        load(w, 256)
        shown = rows(w)

        # Search, clear button, letter bar, table, form: the table is one stop.
        expect("Tab from the search to the form", tab_stops(w, "account-search", 4),
               ["search-clear-btn", "letter-0", "row", "add-name"])
        expect("the rows' buttons are out of the Tab order",
               w.execute("return [...document.querySelectorAll('#accounts-body button')].every((b) => b.tabIndex === -1)"),
               True)

        w.execute("document.querySelector('#accounts-body tr[tabindex=\"0\"]').focus()")
        expect("the first row holds the stop", focused_row(w), shown[0][0])
        moves = [("ArrowDown", 1), ("ArrowDown", 2), ("ArrowUp", 1), ("End", 255), ("ArrowDown", 255),
                 ("Home", 0), ("ArrowUp", 0)]
        for key, position in moves:
            w.keys(key)
            expect(f"{key} in the table", focused_row(w), shown[position][0])
        w.keys("ArrowDown", "ArrowDown")
        w.screenshot("list-row-focus-de")
        w.keys("Home", "PageDown")
        paged = [index for index, _ in shown].index(focused_row(w))
        assert 1 < paged < 20, f"Page Down moved to row {paged}"
        w.keys("End", "Tab")
        expect("Tab leaves the table for the form", w.focused(), "add-name")
        w.keys("Shift+Tab")
        expect("Shift+Tab comes back to the row it left", focused_row(w), shown[255][0])
        w.keys("Home")

        # Enter edits the focused row; Delete asks, and Escape sends nothing.
        w.keys("ArrowDown", "ArrowDown")
        target_index, target_name = shown[2]
        w.keys("Enter")
        w.wait_status("statusEditingAccount", name=target_name)
        expect("Enter edits that row", w.value("#add-name"), target_name)
        w.click("#add-cancel-btn")
        w.execute(f"document.querySelector('#accounts-body tr[data-index=\"{target_index}\"]').focus()")
        asked = len(stick.commands())
        w.keys("Delete")
        wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
        expect("Delete asks about that row", w.text("#confirm-text"), w.t("confirmDeleteAccount", name=target_name))
        w.keys("Escape")
        wait_for("the question to close", lambda: not w.dialog_open("confirm-dialog"))
        expect("nothing sent after Escape", stick.commands()[asked:], [])

        # Ctrl+F from anywhere, the filtered count, Escape clears.
        w.execute("document.getElementById('add-username').focus()")
        w.keys("Control+f")
        expect("Ctrl+F focuses the search", w.focused(), "account-search")
        w.keys(*"bank")
        wait_for("the filter", lambda: len(rows(w)) == 2)
        expect("the count while filtered", w.text("#account-capacity"), w.t("capacityFiltered", shown=2, count=256))
        w.screenshot("list-filtered-de")
        w.keys("Control+f", "m")
        expect("Ctrl+F selects the search text to type over", w.value("#account-search"), "m")
        w.keys("Escape")
        expect("Escape empties the search", [w.value("#account-search"), len(rows(w)), w.text("#account-capacity")],
               ["", 256, w.t("capacityLabel", used=256, max=256)])

        # A row far down holds the stop; a filter hides it, and after the
        # filter the table is still exactly one Tab stop.
        w.execute("document.querySelector('#accounts-body tr[tabindex=\"0\"]').focus()")
        w.keys("End", "Control+f", *"bank")
        wait_for("the filter", lambda: len(rows(w)) == 2)
        w.keys("Escape")
        expect("one Tab stop in the table after the filter",
               [len(rows(w)), w.execute("return document.querySelectorAll('#accounts-body [tabindex=\"0\"]').length")],
               [256, 1])

        # The letter bar files names under their base letter.
        jumps = [("A", "Ärzte"), ("E", "Éclair"), ("B", "bank"), ("L", "Mail")]
        for symbol, target in jumps:
            w.click(f"#letter-jump button[data-letter='{symbol}']")
            expect(f"jump to {symbol}", w.text("#accounts-body tr.jump-highlight .account-name"), target)
        expect("the jumped-to row becomes the table's stop",
               w.execute("return document.querySelector('#accounts-body tr[tabindex=\"0\"]').dataset.name"), "Mail")
        expect("the stick still holds everything", len(stick.names()), 256)

    # Ctrl+R asks for the ports again (none here, which the status line says).
    with App(app, artifacts, ["--no-system-ports"], lang="en") as w:
        forget_status(w)
        w.execute("document.getElementById('add-name').focus()")
        w.keys("Control+r")
        w.wait_status("statusNoPortFound")

    for key in ("Control+q", "Control+w"):
        with App(app, artifacts, ["--no-system-ports"]) as w:
            process = app_pid(w)
            try:
                w.keys(key)
            except AssertionError:
                pass  # the window went before the driver let go of the key
            wait_for(f"{key} to end the program", lambda: ended(process))
            print(f"ok   {key} ends the program")


SIZES = [(1120, 860), (1366, 768), (1280, 720)]


def in_view(w, css):
    return w.execute("""
        const box = document.querySelector(arguments[0]).getBoundingClientRect();
        return box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth;""", css)


def fit(app, sim, cli, artifacts):
    accounts = [{"name": n} for n in NAMES[:40] + ["Ärzte", "bank"]]
    with Stick(sim, cli, accounts) as stick:
        for theme, tag in (("Adwaita:dark", "dark"), ("Adwaita", "light")):
            with App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="de", theme=theme) as w:
                expect(f"{tag}: the page learns the preference",
                       w.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), tag == "dark")
                load(w, 42)
                for lang in ("de", "en"):
                    w.click(f".lang-btn[data-lang={lang}]")
                    for width, height in SIZES:
                        set_size(w, width, height)
                        expect(f"{tag} {lang} {width}x{height}: nothing scrolls sideways",
                               w.execute("return document.documentElement.scrollWidth <= innerWidth"), True)
                        if (width, height) == (1120, 860):
                            expect(f"{tag} {lang}: the form's Add button in view without scrolling",
                                   [w.execute("return scrollY"), in_view(w, "#add-submit-btn"), in_view(w, "#add-form")],
                                   [0, True, True])
                        w.screenshot(f"window-{width}x{height}-{tag}-{lang}")
                if tag == "dark":
                    frames(w)
                    settings_parts(w)
                    focus_ring(w)


def frames(w):
    """The list's frame grows with the window and never below 220 px."""
    heights = []
    for height in (660, 860, 1080):
        set_size(w, 1120, height)
        heights.append(w.execute("return document.getElementById('accounts-frame').getBoundingClientRect().height"))
    assert heights[0] >= 220 and heights[1] >= 220, f"list frame heights {heights}"
    assert heights[2] >= heights[1] + 200, f"the list does not grow with the window: {heights}"
    set_size(w, 1120, 860)


def settings_parts(w):
    w.click("#settings-btn")
    wait_for("the stick's settings", lambda: not w.hidden("#settings-stick"))
    for width, height in SIZES:
        set_size(w, width, height)
        parts = ["#settings-save-btn", "#update-check-btn", "#import-csv-btn", "#flash-firmware-btn"]
        expect(f"{width}x{height}: the four parts' buttons in sight without scrolling",
               [in_view(w, css) for css in parts], [True] * 4)
    # At the smallest window only the middle scrolls: the title and the close button stay.
    set_size(w, 900, 660)
    expect("900x660: title and close button in view", [in_view(w, "#settings-title"), in_view(w, "#settings-close-btn")],
           [True, True])
    set_size(w, 1120, 860)
    w.screenshot("dialog-settings-parts-en")
    w.click("#settings-close-btn")


def focus_ring(w):
    """The ring around a focused field is not the colour of a faulty one."""
    w.execute("document.getElementById('add-name').focus()")
    w.keys("Tab", "Shift+Tab")
    ring, error = w.execute("""
        const field = getComputedStyle(document.getElementById('add-name'));
        const probe = document.createElement('p');
        probe.className = 'field-error';
        document.body.append(probe);
        const error = getComputedStyle(probe).color;
        probe.remove();
        return [field.outlineStyle === 'none' ? null : field.outlineColor, error];""")
    assert ring is not None, "no focus ring on a field reached by Tab"
    assert ring != error, f"focus ring {ring} is the error colour"
    w.execute("document.querySelector('#accounts-body tr[tabindex=\"0\"]').focus()")
    w.keys("ArrowDown")
    expect("the focused row has a ring", w.execute(
        "const s = getComputedStyle(document.activeElement); return [s.outlineStyle, s.outlineColor]")[0], "solid")
    sizes = w.execute("return [...document.querySelectorAll('#letter-jump button')].map((b) => "
                      "[b.getBoundingClientRect().width, b.getBoundingClientRect().height])")
    assert all(width >= 24 and height >= 24 for width, height in sizes), f"letter buttons {sizes}"


if __name__ == "__main__":
    sys.exit(run_group({"keys": keys, "fit": fit}, __doc__))
