#!/usr/bin/python3
"""The page's flows end to end: the test build's window, driven through
WebKitWebDriver, against sorvik-stick-sim on a pseudo-terminal (and never a
port of the machine: --no-system-ports). Each group is one ctest case.

  frame      no port, collected errors, port refresh, Tab order, info dialog
  list       load, filter, no-match row, letter jump, delete, stale list,
             odd names (markup, direction controls shown and isolated)
  form       add, duplicate, edit, language switch while editing, hostile
             name, stale edit, copy and the clear after the timer
  generator  the generator dialog, its stored settings, generating

Usage: page_flows.py GROUP APP SIM CLI ARTIFACT_DIR   (needs DISPLAY)
"""
import json
import subprocess
import sys
import time

from harness import App, Stick, cli_message, expect, leave_question, run_group, wait_for

HOSTILE = "<img src=x onerror=alert(1)>"
SPECIAL = "!@#$%&*_-+=?.,:()[]{}/<>~"


# -- reading the page ----------------------------------------------------------

def rows(w):
    """The shown account rows as (stick index, name as drawn), once a long
    list has all its rows (those beyond the first screenful follow it)."""
    wait_for("every row", lambda: w.execute(
        "return document.getElementById('accounts-table').getAttribute('aria-busy') !== 'true'"))
    return [tuple(r) for r in w.execute("""
        return [...document.querySelectorAll('#accounts-body tr[data-index]')].map(
          (r) => [Number(r.dataset.index), r.querySelector('.account-name').textContent]);""")]


def names(w):
    return [name for _, name in rows(w)]


def index_of(w, name):
    found = [index for index, shown in rows(w) if shown == name]
    assert len(found) == 1, f"row {name!r} not shown once: {rows(w)}"
    return found[0]


def click_row(w, index, button):
    """Presses a row's button after scrolling the row into the list's
    frame, as a user does: rows out of sight are not laid out."""
    row = f"#accounts-body tr[data-index='{index}']"
    w.driver.execute_async("""
        const [row, done] = arguments;
        document.querySelector(row).scrollIntoView({ block: 'nearest' });
        requestAnimationFrame(() => requestAnimationFrame(done));
    """, row)
    w.click(f"{row} .{button}")


def letters(w):
    """The jump bar: (symbol, enabled) per button."""
    return [tuple(b) for b in w.execute("""
        return [...document.querySelectorAll('#letter-jump button')].map(
          (b) => [b.textContent, !b.disabled]);""")]


def forget_status(w):
    """Empties the status line, so that a wait sees the next message and not
    the same text left from before."""
    w.execute("document.getElementById('status-msg').textContent = ''")


def load(w, count):
    forget_status(w)
    w.click("#load-accounts-btn")
    w.wait_status("statusAccountsLoaded", count=count)


def capacity_counts(w, count):
    """The capacity label says the list holds `count` accounts: all of
    them, or, while a filter is active, how many of them are shown."""
    if w.value("#account-search").strip():
        return w.text("#account-capacity") == w.t("capacityFiltered", shown=len(rows(w)), count=count)
    return w.text("#account-capacity") == w.t("capacityLabel", used=count, max=256)


def outcome_stays(w, key, count, **params):
    """An action's outcome in the status line outlives the list's reload
    after it: the reload shows only in the capacity (`count` accounts),
    never in the status line, and opens no dialog."""
    w.wait_status(key, **params)
    wait_for("the list's reload", lambda: capacity_counts(w, count))
    settle(w)
    expect(f"{key} still in the status line after the reload, no dialog",
           [w.status(), w.dialog_open("error-dialog")], [[w.t(key, **params), False], False])


def field_mistake(w, field):
    """How a field shows a mistake: aria-invalid, the ids of its
    description, and the text of its message (None when hidden)."""
    return w.execute("""
        const field = document.getElementById(arguments[0]);
        const message = document.getElementById(arguments[0] + '-error');
        const shown = !message.hidden && message.getClientRects().length > 0;
        return [field.getAttribute('aria-invalid'), field.getAttribute('aria-describedby'),
                shown ? message.textContent : null];""", field)


# What describes a field before any mistake: the name's byte count.
STANDING_DESCRIPTION = {"add-name": ["add-name-bytes"]}


def expect_mistake(w, field, text, others=(), described=None):
    """A mistake shown at `field`: marked invalid, described by its visible
    message (after the ids it had, `described`, by default its standing
    description), focused, and the same words in the status line as an
    error, with no error dialog. The `others` of its group show none."""
    if described is None:
        described = STANDING_DESCRIPTION.get(field, [])
    wait_for(f"the mistake at {field}", lambda: w.status() == [text, True])
    expect(f"mistake at {field}: field, status line, focus, no error dialog",
           [field_mistake(w, field), w.status(), w.focused(), w.dialog_open("error-dialog")],
           [["true", " ".join([*described, field + "-error"]), text], [text, True], field, False])
    for other in others:
        expect(f"no mistake at {other}", field_mistake(w, other)[::2], [None, None])


def expect_no_mistake(w, field, described=None):
    if described is None:
        described = " ".join(STANDING_DESCRIPTION.get(field, [])) or None
    expect(f"no mistake at {field}", field_mistake(w, field), [None, described, None])


def dismiss_error(w, text):
    """The error dialog is open with `text`; its button closes it."""
    wait_for("the error dialog", lambda: w.dialog_open("error-dialog"))
    expect("error dialog text", w.text("#error-text"), text)
    w.click("#error-ok-btn")
    wait_for("the error dialog to close", lambda: not w.dialog_open("error-dialog"))


def stick_writes(stick, since):
    """Commands that change the stick, received after the first `since`."""
    return [c for c in stick.commands()[since:] if c.split(":")[0] in ("ADD", "DEL", "AUTO")]


def settle(w):
    """Gives a flow that should do nothing time to do something anyway."""
    w.execute("return 0")
    time.sleep(0.4)


def hold_timers(w, *delays):
    """Replaces window.setTimeout: timers of the given delays are kept for
    the test to run (fire_timer), all others run as usual."""
    w.execute("""
        const hold = new Set(arguments[0]);
        if (!window.heldTimers) {
          const realSet = window.setTimeout.bind(window);
          const realClear = window.clearTimeout.bind(window);
          window.heldTimers = [];
          window.setTimeout = (fn, ms, ...rest) => {
            if (!window.holdDelays.has(ms)) return realSet(fn, ms, ...rest);
            const id = 1e9 + window.heldTimers.length;
            window.heldTimers.push({ id, ms, fn: () => fn(...rest), cleared: false });
            return id;
          };
          window.clearTimeout = (id) => {
            const held = window.heldTimers.find((timer) => timer.id === id);
            if (held) held.cleared = true; else realClear(id);
          };
        }
        window.holdDelays = hold;
    """, list(delays))


def held(w, ms):
    """The held timers of delay `ms`: [cleared] per timer, oldest first."""
    return w.execute("return window.heldTimers.filter((t) => t.ms === arguments[0]).map((t) => t.cleared)", ms)


def fire_timer(w, ms):
    """Runs the newest held timer of delay `ms` that was not cleared."""
    ran = w.execute("""
        const live = window.heldTimers.filter((t) => t.ms === arguments[0] && !t.cleared);
        if (!live.length) return false;
        const timer = live[live.length - 1];
        timer.cleared = true;
        timer.fn();
        return true;
    """, ms)
    assert ran, f"no pending timer of {ms} ms"


# -- frame -----------------------------------------------------------------------

def frame(app, sim, cli, artifacts):
    # No port at all: the start says so in the status line, without an
    # error dialog; every stick action asks for a port.
    with App(app, artifacts, ["--no-system-ports"], lang="de") as w:
        select_first = w.t("statusSelectPortFirst")
        w.wait_status("statusNoPortFound")
        expect("no port offered", w.execute("return document.getElementById('port-select').options.length"), 0)
        expect("no error dialog at start", w.dialog_open("error-dialog"), False)
        # A generator with nothing to draw from makes a second error.
        w.execute("localStorage.setItem('sorvik-pwgen', JSON.stringify({ length: 20, upper: false, lower: false,"
                  " digits: false, special: false }))")
        w.reload()

        # Errors while the dialog is open join it, each once. The dialog is
        # modal, so the page's buttons are pressed from script.
        press = "document.getElementById(arguments[0]).click()"
        w.execute(press, "load-accounts-btn")
        wait_for("the error dialog", lambda: w.dialog_open("error-dialog"))
        expect("error dialog", w.text("#error-text"), select_first)
        w.execute(press, "load-accounts-btn")
        w.execute(press, "generate-password-btn")
        wait_for("the second error", lambda: w.text("#error-text") != select_first)
        # A mistake in a field is no error for the dialog: it stays at its field.
        w.execute(press, "copy-password-btn")
        w.wait_status("statusNothingToCopy", error=True)
        expect("two errors in one dialog, none twice, the field's mistake not among them",
               w.text("#error-text"), select_first + "\n\n" + w.t("generatorEmpty"))
        expect("the mistake at its field", field_mistake(w, "add-password")[::2], ["true", w.t("statusNothingToCopy")])
        expect("one error dialog", w.execute("return document.querySelectorAll('dialog[open]').length"), 1)
        w.screenshot("dialog-error-de")
        w.keys("Escape")
        wait_for("Escape to close the error dialog", lambda: not w.dialog_open("error-dialog"))

        # After Escape the next error opens the dialog afresh.
        forget_status(w)
        w.click("#load-accounts-btn")
        w.wait_status("statusSelectPortFirst", error=True)
        dismiss_error(w, select_first)
        w.type("#add-name", "Neu")
        w.type("#add-username", "neu")
        w.type("#add-password", "Pw-neu-1")
        forget_status(w)
        w.click("#add-submit-btn")
        w.wait_status("statusSelectPortFirst", error=True)
        dismiss_error(w, select_first)

    with Stick(sim, cli, [{"name": "Mail"}]) as stick, \
            App(app, artifacts, ["--port", stick.port, "--port", "/dev/ttyACM97", "--no-system-ports"],
                lang="en") as w:
        # Refreshing keeps the chosen port even when another one's name
        # contains ttyACM; the tooltip follows the selection.
        ports = lambda: w.execute("""
            const s = document.getElementById('port-select');
            return [[...s.options].map((o) => [o.value, o.textContent]), s.value, s.title];""")
        wait_for("the port list", lambda: ports()[0])
        expect("ports as given, the ttyACM one first and chosen at start", ports(),
               [[["/dev/ttyACM97", "/dev/ttyACM97"], [stick.port, stick.port]], "/dev/ttyACM97", "/dev/ttyACM97"])
        w.execute("const s = document.getElementById('port-select'); s.value = arguments[0];"
                  "s.dispatchEvent(new Event('change'));", stick.port)
        w.click("#refresh-ports-btn")
        settle(w)
        expect("the chosen port survives a refresh", ports()[1:], [stick.port, stick.port])

        # Tab walks the header, then the list's controls, then the form.
        settings = [] if w.execute("return document.getElementById('settings-btn').disabled") else ["settings-btn"]
        order = ["port-select", "refresh-ports-btn", "load-accounts-btn", "lang-de", "lang-en", *settings,
                 "info-btn", "account-search", "search-clear-btn", "add-name", "add-username", "add-password",
                 "toggle-password-btn", "copy-password-btn", "generate-password-btn", "generator-settings-btn",
                 "add-auto-type", "add-submit-btn"]
        w.execute("document.getElementById('port-select').focus()")
        seen = [w.focused()]
        for _ in order[1:]:
            w.keys("Tab")
            seen.append(w.focused())
        expect("Tab order through the header and the form", seen, order)
        w.keys("Shift+Tab")
        expect("Shift+Tab goes back", w.focused(), "add-auto-type")

        # The info dialog in both languages; its link goes out through
        # open_url and never moves the view.
        page_url = w.driver.command("GET", "/url")
        for lang in ("en", "de"):
            w.click(f".lang-btn[data-lang={lang}]")
            expect(f"{lang} button active",
                   w.execute("return [...document.querySelectorAll('.lang-btn.active')].map((b) => b.dataset.lang)"),
                   [lang])
            w.click("#info-btn")
            wait_for("the info dialog", lambda: w.dialog_open("info-dialog"))
            expect(f"version line ({lang})", w.text("#info-version"), "Version 0.5.1.1")
            w.screenshot(f"dialog-info-{lang}")
            w.click("#info-close-btn")
            wait_for("the info dialog to close", lambda: not w.dialog_open("info-dialog"))
        w.click("#info-btn")
        href = w.execute("return document.getElementById('info-url').href")
        assert href.startswith("https://"), href
        w.click("#info-url")
        wait_for("the address handed out", lambda: f"open_uri {href}" in w.printed())
        expect("addresses handed out", [line for line in w.printed() if line.startswith("open_uri ")],
               [f"open_uri {href}"])
        expect("still on the page", w.driver.command("GET", "/url"), page_url)
        w.click("#info-close-btn")
        expect("the stick was never asked", stick.commands(), [])

        # A load that fails reads in the page's language: the core's own
        # words, as sorvik-cli gets them in that language.
        w.execute("const s = document.getElementById('port-select'); s.value = '/dev/ttyACM97';"
                  "s.dispatchEvent(new Event('change'));")
        for lang in ("en", "de"):
            w.click(f".lang-btn[data-lang={lang}]")
            message = cli_message(cli, "--port", "/dev/ttyACM97", "status", lang=lang)
            assert message.startswith("Connecting to" if lang == "en" else "Verbindung zu"), message
            forget_status(w)
            w.click("#load-accounts-btn")
            w.wait_message(message, True)
            if w.dialog_open("error-dialog"):
                dismiss_error(w, message)

        # No flow of this page runs long enough for the progress dialog;
        # drawn here only to look at it.
        w.execute("""
            document.getElementById('progress-title').textContent = arguments[0];
            document.getElementById('progress-text').textContent = arguments[1];
            document.getElementById('progress-dialog').showModal();
        """, w.t("progressTitleBackup", lang="de"), w.t("progressTextBackup", lang="de"))
        w.screenshot("dialog-progress-de")
        # Escape leaves it open: it closes when its run has settled.
        w.keys("Escape")
        settle(w)
        expect("Escape does not close the progress dialog", w.dialog_open("progress-dialog"), True)
        w.execute("document.getElementById('progress-dialog').close()")


# -- list --------------------------------------------------------------------------

LIST_ACCOUNTS = ["!wichtig", "Amazon", "Bank Online", *[f"Konto {n:02}" for n in range(1, 7)],
                 "Mail", "mybank", "Zoo"]


def list_(app, sim, cli, artifacts):
    accounts = [{"name": name, "auto_type": name == "Bank Online"} for name in LIST_ACCOUNTS]
    with Stick(sim, cli, accounts) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="en") as w:
        wait_for("the port", lambda: w.value("#port-select") == stick.port)
        expect("capacity before loading", w.text("#account-capacity"), w.t("capacityLabel", used=0, max=256))
        expect("jump bar before loading", letters(w),
               [(symbol, False) for symbol in ["0", *"ABCDEFGHIJKLMNOPQRSTUVWXYZ"]])
        expect("nothing asked of the stick at start", stick.commands(), [])

        load(w, 12)
        expect("status check before the list, then the layout", stick.commands(), ["STATUS", "LIST", "CONF"])
        expect("rows as the stick sorts them, with its indexes", rows(w),
               [(a["index"], a["name"]) for a in stick.accounts()])
        expect("capacity", w.text("#account-capacity"), w.t("capacityLabel", used=12, max=256))
        expect("jump bar enabled", {enabled for _, enabled in letters(w)}, {True})
        w.screenshot("main-en")
        w.click(".lang-btn[data-lang=de]")
        wait_for("German row buttons",
                 lambda: w.text("#accounts-body .edit-btn") == w.t("btnEdit", lang="de"))
        expect("rows kept across the switch", len(rows(w)), 12)
        w.screenshot("main-de")
        w.click(".lang-btn[data-lang=en]")

        # The filter is trimmed and ignores case; the capacity says how many
        # of all are shown.
        w.type("#account-search", "  bank  ")
        wait_for("the filter", lambda: len(rows(w)) == 2)
        by_name = {a["name"]: a["index"] for a in stick.accounts()}
        expect("filtered rows keep the stick's indexes", rows(w),
               [(by_name["Bank Online"], "Bank Online"), (by_name["mybank"], "mybank")])
        expect("capacity while filtered", w.text("#account-capacity"), w.t("capacityFiltered", shown=2, count=12))

        w.type("#account-search", "  xyz ")
        wait_for("the no-match row", lambda: not rows(w))
        expect("no-match row", w.execute("return [...document.querySelectorAll('#accounts-body tr')]"
                                         ".map((r) => [r.className, r.textContent])"),
               [["no-match", w.t("statusNoSearchMatch", needle="xyz")]])
        expect("jump bar disabled without rows", {enabled for _, enabled in letters(w)}, {False})
        w.click("#search-clear-btn")
        expect("clearing the filter", [w.value("#account-search"), len(rows(w))], ["", 12])

        # The jump lands on the first shown row at or after the symbol, holds
        # the highlight for 800 ms and scrolls the row into the frame.
        hold_timers(w, 800)
        jumps = [("", "0", "Amazon"),  # "!" lies below "0" and is never reached
                 ("", "B", "Bank Online"),
                 ("", "L", "Mail"),  # no name with L: the next one after it
                 ("", "N", "Zoo"),
                 ("", "Z", "Zoo"),
                 ("a", "Z", None)]  # Zoo is filtered out: nothing happens
        for search, symbol, target in jumps:
            if search:
                w.type("#account-search", search)
            else:
                w.click("#search-clear-btn")
            w.execute("document.querySelector('.table-frame').scrollTop = 0")
            w.click(f"#letter-jump button[data-letter='{symbol}']")
            lit = w.execute("return [...document.querySelectorAll('#accounts-body .jump-highlight')]"
                            ".map((r) => r.dataset.name)")
            label = f"jump to {symbol}" + (f" with filter {search!r}" if search else "")
            if target is None:
                expect(f"{label}: nothing lit, nothing scrolled",
                       [lit, w.execute("return document.querySelector('.table-frame').scrollTop")], [[], 0])
                continue
            expect(label, lit, [target])
            expect(f"{label}: row inside the frame", w.execute("""
                const frame = document.querySelector('.table-frame').getBoundingClientRect();
                const row = document.querySelector('#accounts-body .jump-highlight').getBoundingClientRect();
                return row.top >= frame.top - 1 && row.bottom <= frame.bottom + 1;"""), True)
            fire_timer(w, 800)
            expect(f"{label}: highlight gone after its 800 ms",
                   w.execute("return document.querySelectorAll('#accounts-body .jump-highlight').length"), 0)
        w.click("#search-clear-btn")

        # Escape in the question sends nothing.
        w.type("#account-search", "bank")
        wait_for("the filter", lambda: len(rows(w)) == 2)
        asked = len(stick.commands())
        mybank = index_of(w, "mybank")
        click_row(w, mybank, "delete-btn")
        wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
        expect("question", w.text("#confirm-text"), w.t("confirmDeleteAccount", name="mybank"))
        w.screenshot("dialog-confirm-en")
        w.keys("Escape")
        wait_for("Escape to close the question", lambda: not w.dialog_open("confirm-dialog"))
        settle(w)
        expect("nothing sent after Escape", stick.commands()[asked:], [])
        expect("the stick still has it", "mybank" in stick.names(), True)

        # Confirmed in a filtered list: the row's stick index is deleted.
        click_row(w, mybank, "delete-btn")
        wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
        forget_status(w)
        w.click("#confirm-ok-btn")
        outcome_stays(w, "statusAccountDeleted", 11, index=mybank)
        expect("deleted by the row's index", stick_writes(stick, asked), [f"DEL:{mybank}"])
        expect("the stick's accounts", stick.names(), [n for n in LIST_ACCOUNTS if n != "mybank"])
        expect("the filter survives the reload", names(w), ["Bank Online"])
        w.click("#search-clear-btn")

        # Another program renumbers the stick: the old row numbers are
        # refused, the list reloaded and the reason shown after it.
        stick.cli("call", "add_account", "-", stdin=json.dumps(
            {"name": "Aaron", "username": "aaron", "password": "Pw-aaron", "autoType": False}))
        behind = stick.names()
        asked = len(stick.commands())
        click_row(w, index_of(w, 'Mail'), "delete-btn")
        wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
        forget_status(w)
        w.click("#confirm-ok-btn")
        w.wait_status("statusListChanged", error=True)
        expect("nothing deleted from a stale list", [stick_writes(stick, asked), stick.names()], [[], behind])
        expect("the list reloaded", names(w), behind)
        w.screenshot("error-list-changed-en")
        dismiss_error(w, w.t("statusListChanged"))
    full_stick(app, sim, cli, artifacts)
    odd_names(app, sim, cli, artifacts)


def full_stick(app, sim, cli, artifacts):
    """256 accounts: the first screenful is in the table as the list
    arrives and the rest after that first frame, all in the stick's order;
    a jump right after loading finds a row not added yet."""
    accounts = [{"name": f"{chr(ord('A') + i % 26)} Konto {i:03d}"} for i in range(256)]
    with Stick(sim, cli, accounts) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="en") as w:
        wait_for("the port", lambda: w.value("#port-select") == stick.port)
        # Frames are held, so the rows after the first screenful wait.
        w.execute("window.heldFrames = []; window.realFrame = window.requestAnimationFrame.bind(window);"
                  "window.requestAnimationFrame = (f) => window.heldFrames.push(f);")
        forget_status(w)
        w.click("#load-accounts-btn")
        w.wait_status("statusAccountsLoaded", count=256)
        drawn = w.execute("return document.querySelectorAll('#accounts-body tr').length")
        assert 8 <= drawn < 256, f"{drawn} rows drawn at once"
        first_z = [a["name"] for a in stick.accounts() if a["name"].startswith("Z")][0]
        w.click("#letter-jump button[data-letter='Z']")
        expect("jump to a row not added yet", w.text("#accounts-body tr.jump-highlight .account-name"), first_z)
        w.execute("window.requestAnimationFrame = window.realFrame;"
                  "for (const f of window.heldFrames.splice(0)) f(performance.now());")
        expect("every row, in the stick's order", rows(w), [(a["index"], a["name"]) for a in stick.accounts()])
        expect("capacity of a full stick", w.text("#account-capacity"), w.t("capacityLabel", used=256, max=256))


# Shown with a right-to-left override, this one reads "Mail".
SPOOF = "\u202eliaM"
ODD_NAMES = [HOSTILE, 'Zitat "x" \'y\' &amp;', "Steuer\x01zeichen\x7f", "\u202eRTL\u202c umgedreht \u200f",
             "Ä" * 15 + "x", "W" * 31, "Mail", SPOOF]
# The direction controls by their short names, as the page shows them.
DIRECTION_MARKERS = {"\u061c": "ALM", "\u200e": "LRM", "\u200f": "RLM", "\u202a": "LRE", "\u202b": "RLE",
                     "\u202c": "PDF", "\u202d": "LRO", "\u202e": "RLO", "\u2066": "LRI", "\u2067": "RLI",
                     "\u2068": "FSI", "\u2069": "PDI"}


def marked(name):
    return "".join(f"[{DIRECTION_MARKERS[c]}]" if c in DIRECTION_MARKERS else c for c in name)


def isolated_names(w, css):
    """The texts of the isolated elements inside `css`; None for one whose
    computed style does not isolate it."""
    return w.execute("""
        return [...document.querySelectorAll(arguments[0] + ' bdi')].map(
          (e) => getComputedStyle(e).unicodeBidi === 'isolate' ? e.textContent : null);""", css)


def out_of_order(w, css):
    """The visible characters of `css` that a reader meets out of order: on
    one line each lies right of the one before, and a new line is lower. A
    direction override let loose in the text breaks this."""
    return w.execute("""
        const box = document.querySelector(arguments[0]);
        const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
        const wrong = [];
        let before = null;
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (let i = 0; i < node.length; i += 1) {
            if (/\\s/.test(node.data[i])) continue;
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const at = range.getBoundingClientRect();
            if (before) {
              const sameLine = Math.abs(at.top - before.top) < at.height / 2;
              if (sameLine ? at.left < before.left : at.top < before.top) wrong.push(node.data.slice(i, i + 8));
            }
            before = at;
          }
        }
        return wrong;""", css)


def odd_names(app, sim, cli, artifacts):
    """Names with markup, quotes, control characters, right-to-left marks
    and the longest names the stick takes are shown as text, one line
    each, cut with an ellipsis and whole in the tooltip. Direction controls
    show as markers and every name is isolated, in the list and in the
    sentences that quote it; what goes to the stick is the name as it is."""
    with Stick(sim, cli, [{"name": name} for name in ODD_NAMES]) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="de") as w:
        wait_for("the port", lambda: w.value("#port-select") == stick.port)
        load(w, len(ODD_NAMES))
        shown = w.execute("""
            const frame = document.querySelector('.table-frame');
            return {
              rows: [...document.querySelectorAll('#accounts-body tr')].map((r) => {
                const cell = r.querySelector('.account-name');
                return [cell.textContent, cell.title, Math.round(cell.getBoundingClientRect().height),
                        cell.scrollWidth > cell.clientWidth, r.dataset.name];
              }),
              wider: frame.scrollWidth > frame.clientWidth,
              images: document.querySelectorAll('#accounts-body img').length,
              markers: [...document.querySelectorAll('#accounts-body .direction-marker')].map((m) => m.textContent),
            };""")
        by_name = {row[0]: row for row in shown["rows"]}
        expect("names shown with their markers, whole in the tooltip",
               sorted((text, title) for text, title, _, _, _ in shown["rows"]),
               sorted((marked(n), marked(n)) for n in stick.names()))
        expect("the rows keep the names as the stick has them",
               sorted(raw for *_, raw in shown["rows"]), sorted(stick.names()))
        expect("each marker set apart", sorted(shown["markers"]), ["[PDF]", "[RLM]", "[RLO]", "[RLO]"])
        expect("each name isolated", sorted(isolated_names(w, "#accounts-body")), sorted(map(marked, stick.names())))
        expect("one line per row", [height for _, _, height, _, _ in shown["rows"]],
               [shown["rows"][0][2]] * len(ODD_NAMES))
        expect("the longest name is cut", by_name["W" * 31][3], True)
        expect("nothing wider than the list", shown["wider"], False)
        expect("no markup made from a name", shown["images"], 0)
        expect("rows read in order", [cell for cell in (f"#accounts-body tr[data-index='{index}'] .account-name"
                                                         for index, _ in rows(w)) if out_of_order(w, cell)], [])
        w.screenshot("list-odd-names-de")

        # The edit heading and the status line quote the name isolated, with
        # its markers; the field holds it as it is.
        rtl = ODD_NAMES[3]
        forget_status(w)
        click_row(w, index_of(w, marked(rtl)), "edit-btn")
        w.wait_status("statusEditingAccount", name=marked(rtl))
        expect("edit heading", [w.text("#add-form-heading"), isolated_names(w, "#add-form-heading")],
               [w.t("headingEditAccount", name=marked(rtl)), [marked(rtl)]])
        expect("status line quotes it isolated", isolated_names(w, "#status-msg"), [marked(rtl)])
        expect("heading and status read in order", [out_of_order(w, "#add-form-heading"),
                                                    out_of_order(w, "#status-msg")], [[], []])
        expect("the field holds the name as it is", w.value("#add-name"), rtl)
        w.screenshot("form-edit-direction-de")
        w.click("#add-cancel-btn")

        # The question quotes the look-alike with its marker, isolated, and
        # the rest of the sentence keeps its order; the stick gets the
        # slot of exactly that name.
        spoof = index_of(w, marked(SPOOF))
        asked = len(stick.commands())
        click_row(w, spoof, "delete-btn")
        wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
        expect("question with the marker", w.text("#confirm-text"), w.t("confirmDeleteAccount", name=marked(SPOOF)))
        expect("the name isolated in it", isolated_names(w, "#confirm-text"), [marked(SPOOF)])
        expect("the question reads in order", out_of_order(w, "#confirm-text"), [])
        w.screenshot("dialog-confirm-direction-de")
        forget_status(w)
        w.click("#confirm-ok-btn")
        outcome_stays(w, "statusAccountDeleted", len(ODD_NAMES) - 1, index=spoof)
        expect("deleted by its slot, the raw name checked", stick_writes(stick, asked), [f"DEL:{spoof}"])
        expect("the look-alike gone, Mail kept", sorted(stick.names()),
               sorted(name for name in ODD_NAMES if name != SPOOF))


# -- form --------------------------------------------------------------------------

FORM_ACCOUNTS = [{"name": "bank", "username": "bankuser", "password": "Pw-bank"},
                 {"name": "Mail", "username": "mailuser", "password": "Pw-mail", "auto_type": True},
                 {"name": HOSTILE, "username": "x", "password": "Pw-x"},
                 {"name": "Shop", "username": "shopuser", "password": "Pw-shop"}]


def form_state(w):
    return w.execute("""
        const v = (id) => document.getElementById(id);
        return { name: v('add-name').value, user: v('add-username').value, password: v('add-password').value,
                 auto: v('add-auto-type').checked, shown: v('add-password').type === 'text',
                 pressed: v('toggle-password-btn').getAttribute('aria-pressed'),
                 heading: v('add-form-heading').textContent, submit: v('add-submit-btn').textContent.trim(),
                 cancel: !v('add-cancel-btn').hidden };""")


def fill(w, name, user, password):
    w.type("#add-name", name)
    w.type("#add-username", user)
    w.type("#add-password", password)


def clipboard():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return done.stdout if done.returncode == 0 else ""


def form(app, sim, cli, artifacts):
    with Stick(sim, cli, FORM_ACCOUNTS) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports", "--real-clipboard"], lang="en") as w:
        wait_for("the port", lambda: w.value("#port-select") == stick.port)
        load(w, 4)
        add_mode = {"name": "", "user": "", "password": "", "auto": False, "shown": False, "pressed": "false",
                    "heading": w.t("headingAddAccount"), "submit": w.t("btnAdd"), "cancel": False}
        expect("add mode at start", form_state(w), add_mode)

        # A name with markup is text, in the list and in the edit heading.
        expect("hostile name drawn literally", HOSTILE in names(w), True)
        expect("no element made from it",
               w.execute("return document.querySelectorAll('#accounts-body img, #add-form img').length"), 0)

        # Adding: every field as typed, the box's state; then the form is
        # emptied and masked again.
        fill(w, "Neu", "neu-user", "Pw-Neu-1")
        w.click("#add-auto-type")
        w.click("#toggle-password-btn")
        expect("shown while pressed", [form_state(w)[k] for k in ("shown", "pressed")], [True, "true"])
        forget_status(w)
        w.click("#add-submit-btn")
        outcome_stays(w, "statusAccountAdded", 5, name="Neu")
        added = [a for a in stick.accounts() if a["name"] == "Neu"]
        expect("added to the stick", [(a["username"], a["password"], a["auto_type"]) for a in added],
               [("neu-user", "Pw-Neu-1", True)])
        expect("form emptied and masked", form_state(w), add_mode)
        expect("the new row", "Neu" in names(w), True)

        # A name that differs from one in the list only by case and blanks.
        asked = len(stick.commands())
        fill(w, "  Bank ", "x", "Pw-x")
        forget_status(w)
        w.click("#add-submit-btn")
        expect_mistake(w, "add-name", w.t("statusNameTaken", name="Bank"), others=["add-username", "add-password"])
        w.screenshot("form-mistake-name-en")
        expect("nothing sent for a taken name", stick_writes(stick, asked), [])
        expect("fields kept", [form_state(w)[k] for k in ("name", "user", "password")], ["  Bank ", "x", "Pw-x"])
        # Editing the field takes the mistake away; the status line keeps its words.
        w.type("#add-name", "Bank 2", clear=False)
        expect_no_mistake(w, "add-name")

        # An empty field is named at that field, the first one from the top;
        # the mistake moves with it and nothing is sent.
        for typed, field, key in ((("  ", "u", "Pw-u"), "add-name", "statusEnterName"),
                                  (("N", "", "Pw-u"), "add-username", "statusEnterUsername"),
                                  (("N", "u", ""), "add-password", "statusEnterPassword"),
                                  (("", "", ""), "add-name", "statusEnterName")):
            fill(w, *typed)
            forget_status(w)
            w.click("#add-submit-btn")
            expect_mistake(w, field, w.t(key),
                           others=[f for f in ("add-name", "add-username", "add-password") if f != field])
        w.screenshot("form-mistake-empty-en")
        expect("nothing sent for an empty field", stick_writes(stick, asked), [])
        w.click(".lang-btn[data-lang=de]")
        fill(w, "Bank", "x", "Pw-x")
        forget_status(w)
        w.click("#add-submit-btn")
        expect_mistake(w, "add-name", w.t("statusNameTaken", lang="de", name="Bank"),
                       others=["add-username", "add-password"])
        w.screenshot("form-mistake-name-de")
        w.click(".lang-btn[data-lang=en]")
        fill(w, "", "", "")

        # Editing takes the box from the list, for each account afresh, and
        # masks the password again.
        for name, user, password, auto in (("Mail", "mailuser", "Pw-mail", True),
                                           ("bank", "bankuser", "Pw-bank", False)):
            forget_status(w)
            click_row(w, index_of(w, name), "edit-btn")
            w.wait_status("statusEditingAccount", name=name)
            expect(f"editing {name}", form_state(w),
                   {"name": name, "user": user, "password": password, "auto": auto, "shown": False,
                    "pressed": "false", "heading": w.t("headingEditAccount", name=name), "submit": w.t("btnSave"),
                    "cancel": True})
            w.click("#toggle-password-btn")

        # A language switch keeps the edit: heading with the name as typed,
        # the save button, the fields.
        w.type("#add-name", "Bank")
        w.type("#add-username", "bankuser2")
        w.click(".lang-btn[data-lang=de]")
        expect("German, still editing", form_state(w),
               {"name": "Bank", "user": "bankuser2", "password": "Pw-bank", "auto": False, "shown": True,
                "pressed": "true", "heading": w.t("headingEditAccount", lang="de", name="Bank"),
                "submit": w.t("btnSave", lang="de"), "cancel": True})
        w.screenshot("form-edit-de")
        w.click(".lang-btn[data-lang=en]")
        expect("English again", [form_state(w)[k] for k in ("heading", "submit")],
               [w.t("headingEditAccount", name="Bank"), w.t("btnSave")])

        # Its own name in another case is no clash.
        forget_status(w)
        w.click("#add-submit-btn")
        outcome_stays(w, "statusAccountUpdated", 5, name="Bank")
        expect("renamed on the stick", [(a["name"], a["username"]) for a in stick.accounts()
                                        if a["name"].lower() == "bank"], [("Bank", "bankuser2")])
        expect("back in add mode", form_state(w), add_mode)

        # The hostile name in the edit heading; cancelling sends nothing.
        forget_status(w)
        click_row(w, index_of(w, HOSTILE), "edit-btn")
        w.wait_status("statusEditingAccount", name=HOSTILE)
        expect("heading with the name as text", w.text("#add-form-heading"), w.t("headingEditAccount", name=HOSTILE))
        expect("no element made from it", w.execute("return document.querySelectorAll('#add-form img').length"), 0)
        asked = len(stick.commands())
        w.click("#add-cancel-btn")
        expect("cancelled", form_state(w), add_mode)
        settle(w)
        expect("nothing sent on cancel", stick.commands()[asked:], [])

        # Unsaved work in the form: Edit on a row asks first. Escape or
        # "keep editing" leave the form as it was and ask nothing of the
        # stick; "discard" loads the other account. (Edit without changes
        # asks nothing: see the edits above.)
        for label, editing, leave in (("an edit with a changed user name", "Mail", "Escape"),
                                      ("a name typed in add mode", None, "#confirm-cancel-btn")):
            if editing:
                forget_status(w)
                click_row(w, index_of(w, editing), "edit-btn")
                w.wait_status("statusEditingAccount", name=editing)
                w.type("#add-username", "mailuser-neu")
            else:
                w.click("#add-cancel-btn")
                w.type("#add-name", "Entwurf")
            before, asked = form_state(w), len(stick.commands())
            click_row(w, index_of(w, "Shop"), "edit-btn")
            wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
            expect(f"{label}: the question and its buttons, keep editing focused",
                   [w.text("#confirm-text"), w.text("#confirm-ok-btn"), w.text("#confirm-cancel-btn"), w.focused()],
                   [w.t("confirmDiscardForm"), w.t("btnDiscardChanges"), w.t("btnKeepEditing"),
                    "confirm-cancel-btn"])
            if editing:
                w.screenshot("dialog-unsaved-form-en")
            leave_question(w, leave)
            settle(w)
            expect(f"{label}: the form kept as it was, nothing asked of the stick",
                   [form_state(w), stick.commands()[asked:]], [before, []])
        click_row(w, index_of(w, "Shop"), "edit-btn")
        wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
        forget_status(w)
        w.click("#confirm-ok-btn")
        w.wait_status("statusEditingAccount", name="Shop")
        expect("discarded: the other account loaded", [form_state(w)[k] for k in ("name", "user", "heading")],
               ["Shop", "shopuser", w.t("headingEditAccount", name="Shop")])
        # The same question in German, and the delete question keeps its own buttons.
        w.click(".lang-btn[data-lang=de]")
        w.type("#add-username", "shopuser-neu")
        click_row(w, index_of(w, "Mail"), "edit-btn")
        wait_for("the question", lambda: w.dialog_open("confirm-dialog"))
        expect("German question and buttons",
               [w.text("#confirm-text"), w.text("#confirm-ok-btn"), w.text("#confirm-cancel-btn")],
               [w.t("confirmDiscardForm", lang="de"), w.t("btnDiscardChanges", lang="de"),
                w.t("btnKeepEditing", lang="de")])
        w.screenshot("dialog-unsaved-form-de")
        w.keys("Escape")
        wait_for("the question to close", lambda: not w.dialog_open("confirm-dialog"))
        w.click(".lang-btn[data-lang=en]")
        click_row(w, index_of(w, "Mail"), "delete-btn")
        wait_for("the delete question", lambda: w.dialog_open("confirm-dialog"))
        expect("the delete question's own buttons", [w.text("#confirm-ok-btn"), w.text("#confirm-cancel-btn")],
               [w.t("btnConfirmYes"), w.t("btnCancel")])
        w.keys("Escape")
        wait_for("the question to close", lambda: not w.dialog_open("confirm-dialog"))
        w.click("#add-cancel-btn")

        # Another program renumbers the stick while an edit is open: the
        # save is refused and would have hit "Neu".
        forget_status(w)
        click_row(w, index_of(w, 'Shop'), "edit-btn")
        w.wait_status("statusEditingAccount", name="Shop")
        stick.cli("call", "add_account", "-", stdin=json.dumps(
            {"name": "!neu", "username": "n", "password": "Pw-n", "autoType": False}))
        behind, asked = stick.accounts(), len(stick.commands())
        w.type("#add-username", "shopuser2")
        forget_status(w)
        w.click("#add-submit-btn")
        w.wait_status("statusListChanged", error=True)
        expect("nothing written from a stale list", [stick_writes(stick, asked), stick.accounts()], [[], behind])
        expect("the list reloaded", names(w), [a["name"] for a in behind])
        dismiss_error(w, w.t("statusListChanged"))
        if form_state(w)["cancel"]:
            w.click("#add-cancel-btn")

        # Copying: nothing to copy is an error and starts no timer.
        hold_timers(w, 30000)
        w.type("#add-password", "")
        forget_status(w)
        w.click("#copy-password-btn")
        expect_mistake(w, "add-password", w.t("statusNothingToCopy"), others=["add-name", "add-username"])
        expect("no clear timer", held(w, 30000), [])

        # A second copy restarts the 30 s for the new password; the clear
        # takes only what is still ours.
        for password in ("Kopie-Eins-1", "Kopie-Zwei-2"):
            w.type("#add-password", password)
            forget_status(w)
            w.click("#copy-password-btn")
            w.wait_status("statusPasswordCopied", seconds=30)
            expect("in the clipboard", clipboard(), password)
        expect("the first timer cancelled by the second copy", held(w, 30000), [True, False])
        expect_no_mistake(w, "add-password")
        fire_timer(w, 30000)
        w.wait_status("statusPasswordCleared")
        expect("clipboard cleared", clipboard(), "")
        expect("the field keeps the password", w.value("#add-password"), "Kopie-Zwei-2")

        forget_status(w)
        w.click("#copy-password-btn")
        w.wait_status("statusPasswordCopied", seconds=30)
        other = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        try:
            other.communicate("fremder Text", timeout=0.5)
        except subprocess.TimeoutExpired:
            pass  # xclip stays to serve the selection
        try:
            wait_for("the other program's text", lambda: clipboard() == "fremder Text", timeout=5)
            fire_timer(w, 30000)
            settle(w)
            expect("what was copied meanwhile survives", clipboard(), "fremder Text")
            expect("no clear reported", w.status(), [w.t("statusPasswordCopied", seconds=30), False])
        finally:
            other.terminate()
            other.wait(timeout=5)


# -- generator -----------------------------------------------------------------------

def generator_fields(w):
    return w.execute("""
        const v = (id) => document.getElementById(id);
        return { length: v('gen-length').value, upper: v('gen-upper').checked, lower: v('gen-lower').checked,
                 digits: v('gen-digits').checked, special: v('gen-special').checked,
                 ambiguous: v('gen-ambiguous').checked, exclude: v('gen-exclude').value,
                 direct: v('gen-direct-only').checked };""")


def preview(w):
    """The preview split into pool size and sample, or None when it does
    not read as the catalogue's text."""
    text = w.text("#gen-preview")
    head, tail = w.t("generatorPreview").split("{count}")
    middle, end = tail.split("{sample}")
    if not (text.startswith(head) and text.endswith(end) and middle in text):
        return None
    count, sample = text[len(head):len(text) - len(end)].split(middle, 1)
    return int(count), sample


GENERATOR_BOX_IDS = {"direct": "direct-only"}


def set_generator(w, length=None, **boxes):
    """Sets the dialog's fields as a user does: typing and clicking."""
    if length is not None:
        w.type("#gen-length", str(length))
    for name, want in boxes.items():
        if name == "exclude":
            w.type("#gen-exclude", want)
        elif w.checked(f"#gen-{GENERATOR_BOX_IDS.get(name, name)}") != want:
            w.click(f"#gen-{GENERATOR_BOX_IDS.get(name, name)}")


def stored_generator(w):
    stored = w.execute("return localStorage.getItem('sorvik-pwgen')")
    return None if stored is None else json.loads(stored)


def generator(app, sim, cli, artifacts):
    defaults = {"length": "15", "upper": True, "lower": True, "digits": True, "special": True, "ambiguous": False,
                "exclude": "", "direct": True}
    with Stick(sim, cli, []) as stick, \
            App(app, artifacts, ["--port", stick.port, "--no-system-ports"], lang="en") as w:
        w.click("#generator-settings-btn")
        wait_for("the generator dialog", lambda: w.dialog_open("generator-dialog"))
        expect("defaults", generator_fields(w), defaults)
        expect("length hint", w.text("#gen-length-hint"), w.t("generatorLengthHint", min=4, max=63))
        count, sample = preview(w)
        # No stick loaded, so its layout is not known: only the special
        # characters every layout types directly (the layout's own tests
        # are in layout_flows.py).
        expect("preview pool: all four classes, for any layout", count, 26 + 26 + 10 + 13)
        expect("preview sample length", len(sample), 15)
        w.screenshot("dialog-generator-en")
        set_generator(w, direct=False)
        expect("preview pool: all four classes, every special character",
               wait_for("the preview", lambda: preview(w))[0], 26 + 26 + 10 + len(SPECIAL))

        # The live preview follows every field.
        cases = [({"length": 4, "upper": False, "lower": False, "special": False, "ambiguous": True}, 4, "3479"),
                 ({"length": 63, "digits": False, "lower": True, "exclude": "abcdefghijklmnopqrstuvwxy"}, 1, "z")]
        for settings, pool, alphabet in cases:
            set_generator(w, **settings)
            got = wait_for("the preview", lambda: preview(w))
            expect(f"pool for {settings}", got[0], pool)
            assert set(got[1]) <= set(alphabet) and len(got[1]) == settings["length"], got
            expect("saving allowed", w.execute("return document.getElementById('gen-save-btn').disabled"), False)

        set_generator(w, lower=False, exclude="")
        wait_for("the empty pool", lambda: not w.hidden("#gen-error"))
        expect("empty pool: message, no preview, no saving",
               [w.text("#gen-error"), w.text("#gen-preview"),
                w.execute("return document.getElementById('gen-save-btn').disabled")],
               [w.t("generatorEmpty"), "", True])
        w.screenshot("dialog-generator-empty-en")

        # Reset fills the defaults and stores nothing.
        w.click("#gen-reset-btn")
        expect("reset", [generator_fields(w), w.hidden("#gen-error"), stored_generator(w)], [defaults, True, None])

        # Saving stores the seven fields and closes; an out-of-range length
        # is stored clamped.
        set_generator(w, length=20, special=False, exclude="abc")
        forget_status(w)
        w.click("#gen-save-btn")
        wait_for("the dialog to close", lambda: not w.dialog_open("generator-dialog"))
        w.wait_status("generatorSaved")
        saved = {"length": 20, "upper": True, "lower": True, "digits": True, "special": False,
                 "excludeAmbiguous": False, "excludeChars": "abc", "directOnly": True}
        expect("stored settings", stored_generator(w), saved)

        # Generating uses them: one of each class, none of the excluded.
        for _ in range(3):
            w.click("#generate-password-btn")
            password = w.value("#add-password")
            assert len(password) == 20, password
            assert not set(password) & set(SPECIAL + "abc;^"), password
            assert any(c.isupper() for c in password) and any(c.islower() for c in password) \
                and any(c.isdigit() for c in password), password
        print("ok   generated passwords follow the saved settings")

        # Cancel and Escape store nothing; the dialog shows the current settings.
        for close in ("#gen-cancel-btn", "Escape"):
            w.click("#generator-settings-btn")
            wait_for("the generator dialog", lambda: w.dialog_open("generator-dialog"))
            set_generator(w, length=99)
            if close == "Escape":
                w.keys("Escape")
            else:
                w.click(close)
            wait_for("the dialog to close", lambda: not w.dialog_open("generator-dialog"))
            expect(f"{close} stores nothing", stored_generator(w), saved)
        w.click("#generator-settings-btn")
        expect("the dialog shows the saved settings", generator_fields(w)["length"], "20")
        set_generator(w, length=99)
        w.click("#gen-save-btn")
        expect("a length out of range is stored clamped", stored_generator(w)["length"], 63)

        # Stored settings outlive the window.
        w.start(["--port", stick.port, "--no-system-ports"])
        w.click("#generator-settings-btn")
        expect("settings after a restart", generator_fields(w),
               {"length": "63", "upper": True, "lower": True, "digits": True, "special": False, "ambiguous": False,
                "exclude": "abc", "direct": True})
        w.click("#gen-cancel-btn")

        # Generating from an empty pool is an error and keeps the field.
        w.execute("localStorage.setItem('sorvik-pwgen', arguments[0])", json.dumps(
            {"length": 15, "upper": False, "lower": False, "digits": False, "special": False,
             "excludeAmbiguous": False, "excludeChars": ""}))
        w.reload()
        w.type("#add-password", "bleibt")
        w.click("#generate-password-btn")
        w.wait_status("generatorEmpty", error=True)
        dismiss_error(w, w.t("generatorEmpty"))
        expect("the field keeps its password", w.value("#add-password"), "bleibt")


GROUPS = {"frame": frame, "list": list_, "form": form, "generator": generator}


if __name__ == "__main__":
    sys.exit(run_group(GROUPS, __doc__))
