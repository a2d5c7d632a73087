#!/usr/bin/python3
"""Drives pc_app_testbuild through WebKitWebDriver with plain HTTP requests:
the page comes up, the bridge answers, open_url refuses http and acts only
on a click, the clipboard pair works against the in-memory clipboard, the
page offers no context menu outside fields and no downloads, and
screenshots are kept.

Usage: webdriver_smoke.py APP ARTIFACT_DIR   (needs DISPLAY, e.g. under xvfb-run -a)
"""
import json
import os
import sys
import time

from harness import App, app_pid, ended, expect, popups, wait_for

NEEDS_USER_ACTION = "Adressen werden nur auf einen Klick oder Tastendruck hin geöffnet."


def main():
    # The core answers in the page's language; these checks read German.
    with App(sys.argv[1], sys.argv[2], ["--demo"], lang="de") as session:
        run(session)
    return 0


def languages_ids_and_stop(driver, demo_port):
    """Each call in the page's language, with the catalogue's key beside the
    message on request; progress reaches only the asking call, and a stop
    ends a backup between two accounts with no file written."""
    refusals = driver.execute_async("""
        const done = arguments[0];
        const root = document.documentElement;
        const before = root.lang;
        const ask = (lang, options) => {
          root.lang = lang;
          const call = window.sorvik.invoke('list_accounts', {}, options);
          root.lang = before;
          return call.then(() => 'resolved', (error) => error);
        };
        Promise.all([ask('en', { withId: true }), ask('de', { withId: true }), ask('en')]).then(done);
    """)
    expect("a refusal in English with its key", refusals[0],
           {"message": "Invalid argument “port” for list_accounts: missing.", "id": "invalid_argument"})
    expect("the same in German", refusals[1],
           {"message": "Ungültiges Argument „port“ für list_accounts: fehlt.", "id": "invalid_argument"})
    expect("without withId the bare message", refusals[2], "Invalid argument “port” for list_accounts: missing.")
    expect("no progress hook in the page's world", driver.execute("return typeof window.sorvikProgress"),
           "undefined")

    run = driver.execute_async("""
        const [port, done] = arguments;
        const steps = [];
        const other = [];
        const stop = new AbortController();
        const heard = window.sorvik.invoke('list_accounts', { port }, { onProgress: (step) => other.push(step) });
        window.sorvik.invoke('export_backup', { port, password: 'Stopp-Probe-2026' }, {
          withId: true,
          signal: stop.signal,
          onProgress: (step) => {
            steps.push(step);
            if (steps.length === 2) stop.abort();
          },
        }).then(() => done({ resolved: true }), (error) => heard.then(() => done({ error, steps, other })));
    """, demo_port)
    assert "error" in run, run
    expect("the stopped backup's key", run["error"]["id"], "backup_stopped")
    steps, count = run["steps"], len(driver.invoke("list_accounts", {"port": demo_port})["ok"])
    assert 2 <= len(steps) < count and all(s["phase"] == "accounts_read" and s["total"] == count for s in steps), \
        (count, steps)
    expect("counts rise", [s["done"] for s in steps], sorted(s["done"] for s in steps))
    expect("a call without a run hears nothing", run["other"], [])
    print("ok   refusals in the page's language with their key; a backup counted and stopped")


def run(session):
    driver, home, env, printed = session.driver, session.home, session.env, session.printed
    print("ok   page ready")

    expect("bridge object", driver.execute("return typeof window.sorvik.invoke"), "function")
    ports = driver.invoke("list_serial_ports")
    assert "ok" in ports, ports
    assert ports["ok"] and "Simulierter Stick" in ports["ok"][0]["label"], ports
    print("ok   list_serial_ports lists the demo stick first")

    # A stick command end to end: page, bridge, command thread, serial
    # link, simulated stick; fields in the order the page reads them.
    demo_port = ports["ok"][0]["port_name"]
    accounts = driver.invoke("list_accounts", {"port": demo_port})
    assert "ok" in accounts and len(accounts["ok"]) == 6, accounts
    # Key order as the page sees it (WebDriver's own serialisation does not keep it).
    expect("account entry fields",
           driver.request("POST", f"/session/{driver.session}/execute/async", {"script": """
               const [port, done] = arguments;
               window.sorvik.invoke('list_accounts', { port }).then((list) => done(Object.keys(list[0])));
           """, "args": [demo_port]}), ["index", "name", "auto_type"])
    expect("add_account answers null",
           driver.invoke("add_account", {"port": demo_port, "name": "Neu", "username": "u", "password": "p",
                                         "autoType": False}), {"ok": None})
    expect("stick refusal reaches the page as text",
           driver.invoke("delete_account", {"port": demo_port, "index": 200}), {"error": "Ungültiger Index"})

    # The https rule comes first; then only a user's action opens an
    # address, and a script without one sends nothing out.
    expect("open_url http", driver.invoke("open_url", {"url": "http://x"}),
           {"error": "Nur https-Adressen werden geöffnet."})
    expect("open_url from script", driver.invoke("open_url", {"url": "https://evil.example/?pw=geheim"}),
           {"error": NEEDS_USER_ACTION})
    # One click opens one address: a second call in the same click, while
    # the browser still counts the user as active, is refused.
    driver.execute("""
        const button = document.createElement('button');
        button.id = 'open-test';
        button.textContent = 'Öffnen';
        button.addEventListener('click', () => {
          const outcomes = [];
          const done = (outcome) => {
            outcomes.push(outcome);
            if (outcomes.length === 2) button.dataset.outcome = JSON.stringify(outcomes);
          };
          for (const url of arguments[0]) {
            window.sorvik.invoke('open_url', { url }).then((ok) => done({ url, ok }), (error) => done({ url, error }));
          }
        });
        document.body.append(button);
    """, ["https://sorvik.example/", "https://evil.example/?pw=geheim"])
    driver.click("#open-test")
    wait_for("the click's open_url", lambda: driver.execute("return 'outcome' in arguments[0].dataset",
                                                            {"element-6066-11e4-a52e-4f735466cecf":
                                                             driver.find("#open-test")}))
    expect("open_url on a click, once",
           sorted(json.loads(driver.execute("return document.getElementById('open-test').dataset.outcome")),
                  key=lambda outcome: outcome["url"]),
           [{"url": "https://evil.example/?pw=geheim", "error": NEEDS_USER_ACTION},
            {"url": "https://sorvik.example/", "ok": None}])
    opened = [line for line in printed() if line.startswith("open_uri ")]
    expect("addresses handed to the system", opened, ["open_uri https://sorvik.example/"])
    expect("update check from a script", driver.invoke("check_for_updates", {"appVersion": "0.5.1.1"}),
           {"error": "Nach Updates wird nur auf einen Klick oder Tastendruck hin gefragt."})

    # Requests and replies travel where page scripts cannot listen, and a
    # reply a script makes up settles nothing.
    listened = driver.execute_async("""
        const [port, done] = arguments;
        const heard = [];
        let forging = false;
        for (const type of ['sorvik-bridge:request', 'sorvik-bridge:reply', 'sorvik-bridge:ready']) {
          for (const target of [window, document]) {
            target.addEventListener(type, () => { if (!forging) heard.push(type); }, true);
          }
        }
        const patched = EventTarget.prototype.dispatchEvent;
        EventTarget.prototype.dispatchEvent = function (event) {
          heard.push('dispatch ' + event.type);
          return patched.call(this, event);
        };
        const call = window.sorvik.invoke('get_account', { port, index: 0 });
        forging = true;
        for (let id = 0; id < 50; id += 1) {
          const forged = JSON.stringify({ id, ok: true, result: { name: 'gefälscht' } });
          patched.call(document, new CustomEvent('sorvik-bridge:reply', { detail: forged }));
        }
        forging = false;
        call.then((account) => {
          EventTarget.prototype.dispatchEvent = patched;
          done({ account: account.name, heard });
        }, (error) => done({ error }));
    """, demo_port)
    expect("the real reply, nothing overheard", listened, {"account": accounts["ok"][0]["name"], "heard": []})
    expect("unknown command", driver.invoke("List_serial_ports"), {"error": "Unbekannter Befehl: List_serial_ports"})
    missing = driver.invoke("open_url", {})
    assert "url" in missing.get("error", "") and "open_url" in missing["error"], missing
    print("ok   argument error names key and command")
    languages_ids_and_stop(driver, demo_port)

    expect("copy", driver.invoke("copy_to_clipboard", {"text": " Geheim 1 "}), {"ok": None})
    expect("clear other text", driver.invoke("clear_clipboard_if", {"expected": " Geheim 1"}), {"ok": False})
    expect("clear same text", driver.invoke("clear_clipboard_if", {"expected": " Geheim 1 "}), {"ok": True})

    # The bridge is not reachable from page script except through the
    # command function, and inline script is refused by the policy.
    expect("no message handler in the page world",
           driver.execute("return !!(window.webkit && window.webkit.messageHandlers"
                          " && window.webkit.messageHandlers.sorvik)"), False)
    driver.execute("const s = document.createElement('script'); s.textContent = 'window.inlineRan = true';"
                   "document.head.append(s);")
    expect("inline script blocked", driver.execute("return window.inlineRan === true"), False)

    # Links never take the view away from the page, nor open a second window.
    page_url = driver.request("GET", f"/session/{driver.session}/url")
    for link_id, href, target in (("ext-blank", "https://sorvik.example/", "_blank"),
                                  ("ext-same", "http://sorvik.example/", ""),
                                  ("data-link", "data:text/html,<p>fremd</p>", "")):
        driver.execute("const a = document.createElement('a'); a.id = arguments[0]; a.href = arguments[1];"
                       "a.target = arguments[2]; a.textContent = arguments[0]; document.body.append(a);",
                       link_id, href, target)
        element = driver.request("POST", f"/session/{driver.session}/element",
                                 {"using": "css selector", "value": f"#{link_id}"})
        element_id = next(iter(element.values()))
        driver.request("POST", f"/session/{driver.session}/element/{element_id}/click", {})
        time.sleep(0.3)
        expect(f"still on the page after {link_id}", driver.request("GET", f"/session/{driver.session}/url"),
               page_url)
    expect("one window", len(driver.request("GET", f"/session/{driver.session}/window/handles")), 1)

    # A link with `download` starts a download; it is cancelled before
    # anything is written.
    driver.execute("const a = document.createElement('a'); a.id = 'download-link'; a.download = 'seite.html';"
                   "a.href = 'sorvik://app/index.html'; a.textContent = 'Herunterladen'; document.body.append(a);")
    driver.click("#download-link")
    wait_for("the download's end", lambda: "download finished" in printed())
    expect("download refused", [line.split(":")[0] for line in printed() if line.startswith("download ")],
           ["download sorvik", "download failed", "download finished"])
    written = [os.path.join(folder, name) for folder, _, names in os.walk(home) for name in names
               if not folder.startswith((env["XDG_DATA_HOME"], env["XDG_CACHE_HOME"]))
               and name != os.path.basename(session.output_path)]
    expect("nothing written by the download", written, [])

    path = os.path.join(session.artifacts, "smoke.png")
    with open(path, "wb") as out:
        out.write(driver.screenshot())
    print(f"ok   screenshot {path}")

    # No context menu on the page; a field keeps its editing menu, which
    # shows that a right click does reach the view. The field's menu
    # stays open until the session ends.
    before = popups()
    driver.context_click("body")
    driver.execute("return 0")  # the view has handled the click
    time.sleep(0.3)
    expect("no context menu on the page", popups() - before, set())
    driver.execute("const field = document.createElement('input'); field.id = 'menu-field';"
                   "field.value = 'Feld'; document.body.append(field);")
    driver.context_click("#menu-field")
    wait_for("the field's context menu", lambda: popups() - before)
    path = os.path.join(session.artifacts, "field-menu.png")
    with open(path, "wb") as out:
        out.write(driver.screenshot())
    print(f"ok   the field keeps a menu (screenshot {path})")
    driver.execute("localStorage.setItem('sorvik-lang', 'en')")
    driver.request("DELETE", f"/session/{driver.session}")
    driver.session = None

    # Local storage lives in the user's data directory and outlasts the process.
    session.lang = None  # the restart shows what was stored, untouched by the harness
    session.start([])  # waits for the page's ready flag
    expect("local storage after restart", driver.execute("return localStorage.getItem('sorvik-lang')"), "en")

    # Closing the window ends the program even while a command waits for
    # a stick that never answers (its exchange would take 3 s).
    master, slave = os.openpty()
    try:
        pid = app_pid(session)
        driver.execute("window.sorvik.invoke('list_accounts', { port: arguments[0] }).catch(() => {})",
                       os.ttyname(slave))
        time.sleep(0.2)
        closed_at = time.monotonic()
        driver.request("DELETE", f"/session/{driver.session}/window")
        wait_for("the program to end", lambda: ended(pid))
        assert time.monotonic() - closed_at < 2.5, "the program waited for the stick"
        print("ok   closing the window ends the program while a command runs")
    finally:
        os.close(master)
        os.close(slave)
    try:
        driver.request("DELETE", f"/session/{driver.session}")
    except AssertionError:
        pass  # the window, and with it the session, is gone
    driver.session = None


if __name__ == "__main__":
    sys.exit(main())
