#!/usr/bin/python3
"""Drives pc_app_testbuild through WebKitWebDriver with plain HTTP requests:
the page comes up, the bridge answers, open_url refuses http and acts only
on a click, the clipboard pair works against the in-memory clipboard, the
page offers no context menu outside fields and no downloads, and
screenshots are kept.

Usage: webdriver_smoke.py APP ARTIFACT_DIR   (needs DISPLAY, e.g. under xvfb-run -a)
"""
import base64
import ctypes
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zlib

TIMEOUT = 30
NEEDS_USER_ACTION = "Adressen werden nur auf einen Klick oder Tastendruck hin geöffnet."


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as reply:
                return json.loads(reply.read() or b"null")["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"{method} {path}: {error.code} {error.read().decode()}") from None

    def start(self, app, args):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": app, "args": ["--automation", *args]}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]

    def execute(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def find(self, css):
        element = self.request("POST", f"/session/{self.session}/element", {"using": "css selector", "value": css})
        return next(iter(element.values()))

    def click(self, css):
        """A WebDriver element click: a real user activation in the page."""
        self.request("POST", f"/session/{self.session}/element/{self.find(css)}/click", {})

    def context_click(self, css):
        """A right click from the X server itself: WebDriver's own pointer
        actions never open WebKit's context menu."""
        x, y = self.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                            "return [Math.round(r.left + 4), Math.round(r.top + 4)];", css)
        origin = subprocess.run(["xwininfo", "-name", "Sorvik"], check=True, capture_output=True, text=True).stdout
        left = int(origin.split("Absolute upper-left X:")[1].split()[0])
        top = int(origin.split("Absolute upper-left Y:")[1].split()[0])
        x11, xtest = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        display = ctypes.c_void_p(x11.XOpenDisplay(None))
        try:
            xtest.XTestFakeMotionEvent(display, -1, left + x, top + y, 0)
            xtest.XTestFakeButtonEvent(display, 3, True, 0)
            xtest.XTestFakeButtonEvent(display, 3, False, 0)
            x11.XSync(display, False)
        finally:
            x11.XCloseDisplay(display)

    def invoke(self, name, args=None):
        """window.sorvik.invoke as the page calls it: {"ok": value} or {"error": message}."""
        script = """
            const [name, args, done] = arguments;
            const call = args === null ? window.sorvik.invoke(name) : window.sorvik.invoke(name, args);
            call.then((value) => done({ ok: value === undefined ? '<undefined>' : value }),
                      (error) => done({ error }));
        """
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": script, "args": [name, args]})


def wait_for(what, probe):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if probe():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def expect(label, got, want):
    if got != want:
        raise AssertionError(f"{label}: expected {want!r}, got {got!r}")
    print(f"ok   {label}")


def main():
    app, artifacts = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    port = free_port()
    env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1")
    # A fresh home: local storage of earlier runs must not leak in.
    home = tempfile.mkdtemp(prefix="sorvik-smoke-")
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    # The test build prints what it would open or download; the driver
    # passes the program's output on.
    output_path = os.path.join(home, "app-output.txt")
    output = open(output_path, "wb")
    driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                      stdout=output, stderr=subprocess.DEVNULL)
    output.close()

    def printed():
        with open(output_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    driver = Driver(port)
    try:
        wait_for("WebKitWebDriver", lambda: _status_ok(driver))
        driver.start(app, ["--demo"])
        wait_for("the page's ready signal",
                 lambda: driver.execute("return document.documentElement.dataset.ready === 'true'"))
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
        driver.execute("""
            const button = document.createElement('button');
            button.id = 'open-test';
            button.textContent = 'Öffnen';
            button.addEventListener('click', () => {
              const done = (outcome) => { button.dataset.outcome = JSON.stringify(outcome); };
              window.sorvik.invoke('open_url', { url: arguments[0] }).then((ok) => done({ ok }), (error) => done({ error }));
            });
            document.body.append(button);
        """, "https://sorvik.example/")
        driver.click("#open-test")
        wait_for("the click's open_url", lambda: driver.execute("return 'outcome' in arguments[0].dataset",
                                                                {"element-6066-11e4-a52e-4f735466cecf":
                                                                 driver.find("#open-test")}))
        expect("open_url on a click",
               json.loads(driver.execute("return document.getElementById('open-test').dataset.outcome")),
               {"ok": None})
        opened = [line for line in printed() if line.startswith("open_uri ")]
        expect("addresses handed to the system", opened, ["open_uri https://sorvik.example/"])
        expect("unknown command", driver.invoke("List_serial_ports"), {"error": "Unbekannter Befehl: List_serial_ports"})
        missing = driver.invoke("open_url", {})
        assert "url" in missing.get("error", "") and "open_url" in missing["error"], missing
        print("ok   argument error names key and command")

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
                   and name != os.path.basename(output_path)]
        expect("nothing written by the download", written, [])

        path = os.path.join(artifacts, "smoke.png")
        with open(path, "wb") as out:
            out.write(screenshot(driver))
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
        path = os.path.join(artifacts, "field-menu.png")
        with open(path, "wb") as out:
            out.write(screenshot(driver))
        print(f"ok   the field keeps a menu (screenshot {path})")
        driver.execute("localStorage.setItem('sorvik-lang', 'en')")
        driver.request("DELETE", f"/session/{driver.session}")
        driver.session = None

        # Local storage lives in the user's data directory and outlasts the process.
        driver.start(app, [])
        wait_for("the page after a restart",
                 lambda: driver.execute("return document.documentElement.dataset.ready === 'true'"))
        expect("local storage after restart", driver.execute("return localStorage.getItem('sorvik-lang')"), "en")

        # Closing the window ends the program even while a command waits for
        # a stick that never answers (its exchange would take 3 s).
        master, slave = os.openpty()
        try:
            app_pids = [pid for pid in children(driver_process.pid) if os.path.basename(app) in _cmdline(pid)]
            assert len(app_pids) == 1, app_pids
            driver.execute("window.sorvik.invoke('list_accounts', { port: arguments[0] }).catch(() => {})",
                           os.ttyname(slave))
            time.sleep(0.2)
            closed_at = time.monotonic()
            driver.request("DELETE", f"/session/{driver.session}/window")
            wait_for("the program to end", lambda: not os.path.exists(f"/proc/{app_pids[0]}/cmdline")
                     or "zombie" in _status(app_pids[0]))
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
        return 0
    finally:
        if driver.session:
            try:
                driver.request("DELETE", f"/session/{driver.session}")
            except Exception:  # the session may already be gone
                pass
        driver_process.terminate()
        driver_process.wait(timeout=10)


def screenshot(driver):
    """WebDriver's screenshot waits for a composited frame and never returns
    with compositing off; the X server's own picture of the screen does."""
    try:
        return base64.b64decode(driver.request("GET", f"/session/{driver.session}/screenshot", timeout=5))
    except (TimeoutError, OSError, AssertionError):
        return xwd_to_png(subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout)


def xwd_to_png(xwd):
    fields = [int.from_bytes(xwd[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, byte_order, bits_per_pixel, bytes_per_line = fields[0], fields[7], fields[11], fields[12]
    width, height, masks, ncolors = fields[4], fields[5], fields[14:17], fields[19]
    if bits_per_pixel not in (24, 32):
        raise AssertionError(f"xwd: {bits_per_pixel} bits per pixel not handled (run Xvfb with depth 24)")
    step = bits_per_pixel // 8
    data = xwd[header_size + 12 * ncolors:]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = data[y * bytes_per_line:y * bytes_per_line + step * width]
        for x in range(0, step * width, step):
            pixel = int.from_bytes(line[x:x + step], "little" if byte_order == 0 else "big")
            rows += bytes((pixel & m) >> s for m, s in zip(masks, shifts))

    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")
    ihdr = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes((8, 2, 0, 0, 0))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(rows), 6))
            + chunk(b"IEND", b""))


def popups():
    """Menus on screen: mapped override-redirect windows below the root."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in tree.splitlines():
        window = line.strip().split(" ", 1)[0]
        if not window.startswith("0x"):
            continue
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
            found.add(window)
    return found


def children(root):
    """Every process below `root`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        kids = [p for p, parent in parents.items() if parent == pid]
        found += kids
        todo += kids
    return found


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


def _status(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return f.read()
    except OSError:
        return "zombie"


def _status_ok(driver):
    try:
        return driver.request("GET", "/status").get("ready", False)
    except (AssertionError, OSError):
        return False


if __name__ == "__main__":
    sys.exit(main())
