"""Shared pieces of the window's end-to-end tests: a plain HTTP client for
WebKitWebDriver, one window session with a fresh home of its own, a
simulated stick on a pseudo-terminal, the page's own texts, waiting and
checking, and screenshots taken from the X server.

Everything needs DISPLAY (run under xvfb-run -a).
"""
import base64
import ctypes
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import zlib

TIMEOUT = 30
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# WebDriver's code points for the keys the tests press.
KEYS = {"Escape": "\ue00c", "Tab": "\ue004", "Enter": "\ue007", "Shift": "\ue008", "Control": "\ue009",
        "ArrowLeft": "\ue012", "ArrowRight": "\ue014", "ArrowUp": "\ue013", "ArrowDown": "\ue015",
        "Home": "\ue011", "End": "\ue010", "PageUp": "\ue00e", "PageDown": "\ue00f", "Delete": "\ue017"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls `probe` until it gives something true and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def expect(label, got, want):
    if got != want:
        raise AssertionError(f"{label}: expected {want!r}, got {got!r}")
    print(f"ok   {label}")


class Driver:
    """The WebDriver protocol over plain HTTP, as much of it as the tests use."""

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

    def ready(self):
        try:
            return self.request("GET", "/status").get("ready", False)
        except (AssertionError, OSError):
            return False

    def start(self, app, args):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": app, "args": ["--automation", *args]}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]
        # The driver guards each script with a page timer of the script
        # time-out; at its default of 30 s it would look like the page's
        # clipboard timer to a test that replaces window.setTimeout.
        self.command("POST", "/timeouts", {"script": 20000})

    def end(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}")
            except (AssertionError, OSError):
                pass  # the window, and with it the session, may be gone
            self.session = None

    def command(self, method, path, body=None, timeout=TIMEOUT):
        return self.request(method, f"/session/{self.session}{path}", body, timeout)

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """The script's last argument is the function that ends it."""
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        element = self.command("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(element.values()))

    def element(self, css):
        """An element reference to pass to a script as an argument."""
        return {ELEMENT: self.find(css)}

    def click(self, css):
        """A WebDriver element click: a real user activation in the page."""
        self.command("POST", f"/element/{self.find(css)}/click", {})

    def type(self, css, text, clear=True):
        """Types `text` into a field key by key, as a user would."""
        element = self.find(css)
        if clear:
            self.command("POST", f"/element/{element}/clear", {})
        if text:
            self.command("POST", f"/element/{element}/value", {"text": text})

    def keys(self, *presses):
        """Key presses through the actions API, to whatever has the focus;
        "Shift+Tab" holds Shift around Tab."""
        actions = []
        for press in presses:
            names = press.split("+")
            codes = [KEYS.get(name, name) for name in names]
            actions += [{"type": "keyDown", "value": code} for code in codes]
            actions += [{"type": "keyUp", "value": code} for code in reversed(codes)]
        self.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.command("DELETE", "/actions")

    def invoke(self, name, args=None):
        """window.sorvik.invoke as the page calls it: {"ok": value} or {"error": message}."""
        return self.execute_async("""
            const [name, args, done] = arguments;
            const call = args === null ? window.sorvik.invoke(name) : window.sorvik.invoke(name, args);
            call.then((value) => done({ ok: value === undefined ? '<undefined>' : value }),
                      (error) => done({ error }));
        """, name, args)

    def context_click(self, css):
        """A right click from the X server itself: WebDriver's own pointer
        actions never open WebKit's context menu."""
        x, y = self.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                            "return [Math.round(r.left + 4), Math.round(r.top + 4)];", css)
        left, top, _, _ = window_box()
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

    def screenshot(self):
        """WebDriver's screenshot waits for a composited frame and never
        returns with compositing off; the X server's own picture does."""
        if os.environ.get("WEBKIT_DISABLE_COMPOSITING_MODE") != "1":
            try:
                return base64.b64decode(self.command("GET", "/screenshot", timeout=5))
            except (TimeoutError, OSError, AssertionError):
                pass
        return screen_png()


class App:
    """One WebKitWebDriver with the test build's window in it, in a home of
    its own so that local storage of earlier runs never leaks in. `lang`
    stores the page's language choice before the checks start (the
    machine's C locale would make it English). `theme` pins the GTK theme,
    from which the page learns the desktop's light or dark preference; the
    dark one unless a test says otherwise, whatever the machine runs."""

    def __init__(self, app, artifacts, args=(), lang=None, theme="Adwaita:dark"):
        self.app, self.artifacts, self.args, self.lang = os.path.abspath(app), artifacts, list(args), lang
        os.makedirs(artifacts, exist_ok=True)
        self.home = tempfile.mkdtemp(prefix="sorvik-gui-")
        self.env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", HOME=self.home, GTK_THEME=theme,
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_STATE_HOME=os.path.join(self.home, "state"))
        # The test build prints what it would open or download; the driver
        # passes the program's output on.
        self.output_path = os.path.join(self.home, "app-output.txt")
        self.driver_process = None
        self.driver = None
        self._catalogue = None

    def __enter__(self):
        port = free_port()
        with open(self.output_path, "wb") as output:
            self.driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=self.env,
                                                   stdout=output, stderr=subprocess.DEVNULL)
        self.driver = Driver(port)
        try:
            wait_for("WebKitWebDriver", self.driver.ready)
            self.start(self.args)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.driver:
            self.driver.end()
        if self.driver_process:
            self.driver_process.terminate()
            try:
                self.driver_process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver_process.kill()
                self.driver_process.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def start(self, args):
        """A new window (the home stays); waits for the page's ready flag."""
        self.driver.end()
        self.driver.start(self.app, args)
        self.wait_ready()
        if self.lang and self.execute("return localStorage.getItem('sorvik-lang')") != self.lang:
            self.execute("localStorage.setItem('sorvik-lang', arguments[0])", self.lang)
            self.reload()
        self._catalogue = None

    def reload(self):
        self.driver.command("POST", "/refresh", {})
        self.wait_ready()

    def wait_ready(self):
        wait_for("the page's ready signal",
                 lambda: self.execute("return document.documentElement.dataset.ready === 'true'"))

    def printed(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    # -- the page ------------------------------------------------------------

    def execute(self, script, *args):
        return self.driver.execute(script, *args)

    def click(self, css):
        self.driver.click(css)

    def type(self, css, text, clear=True):
        self.driver.type(css, text, clear)

    def keys(self, *presses):
        self.driver.keys(*presses)

    def text(self, css):
        return self.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def value(self, css):
        return self.execute("return document.querySelector(arguments[0]).value", css)

    def checked(self, css):
        return self.execute("return document.querySelector(arguments[0]).checked", css)

    def hidden(self, css):
        """Hidden by the attribute or by layout."""
        return self.execute("const e = document.querySelector(arguments[0]);"
                            "return e.hidden || e.getClientRects().length === 0;", css)

    def dialog_open(self, dialog_id):
        return self.execute("return document.getElementById(arguments[0]).open", dialog_id)

    def status(self):
        """The status line: its text and whether it is in the error state."""
        return self.execute("const s = document.getElementById('status-msg');"
                            "return [s.textContent, s.classList.contains('error')];")

    def focused(self):
        """The focused element as a test names it: its id, else its class
        and data-lang or data-letter."""
        return self.execute("""
            const e = document.activeElement;
            if (!e || e === document.body) return null;
            if (e.id) return e.id;
            if (e.dataset.lang) return 'lang-' + e.dataset.lang;
            if (e.dataset.letter !== undefined) return 'letter-' + e.dataset.letter;
            return e.tagName.toLowerCase() + '.' + e.className;
        """)

    # -- texts ---------------------------------------------------------------

    def catalogue(self):
        """Both languages' tables, as the page itself imports them."""
        if self._catalogue is None:
            found = self.driver.execute_async("""
                const done = arguments[arguments.length - 1];
                import(new URL('i18n.js', document.baseURI).href).then((module) => {
                  const tables = (v) => v && typeof v === 'object' && v.de && v.en
                                        && typeof v.de === 'object' && typeof v.en === 'object';
                  const hit = Object.values(module).find(tables) || (tables(module) ? module : null);
                  done(hit ? { de: hit.de, en: hit.en } : { error: 'no de/en tables in ' + Object.keys(module) });
                }, (error) => done({ error: String(error) }));
            """)
            if "error" in found:
                raise AssertionError(f"catalogue: {found['error']}")
            self._catalogue = found
        return self._catalogue

    def t(self, key, lang=None, **params):
        """The catalogue text of `key` with its placeholders filled."""
        lang = lang or self.lang or "en"
        table = self.catalogue()[lang]
        if key not in table:
            raise AssertionError(f"catalogue: no key {key!r} in {lang}")
        text = table[key]
        for name, value in params.items():
            text = text.replace("{" + name + "}", str(value))
        return text

    def wait_message(self, text, error=False, label=None, timeout=10):
        """Waits until the status line shows `text` in the expected state
        (an error or not), and says so."""
        label = label or repr(text)
        want = [text, error]
        try:
            wait_for(f"status {label}", lambda: self.status() == want, timeout=timeout)
        except AssertionError:
            raise AssertionError(f"status {label}: expected {want!r}, got {self.status()!r}") from None
        print(f"ok   status {label}{' (error)' if error else ''}")

    def wait_status(self, key, error=False, **params):
        """The same for the catalogue text of `key`."""
        self.wait_message(self.t(key, **params), error, label=key)

    # -- pictures ------------------------------------------------------------

    def screenshot(self, name):
        self.execute("return 0")  # the view has painted what came before
        time.sleep(0.2)
        path = os.path.join(self.artifacts, name + ".png")
        with open(path, "wb") as out:
            out.write(self.driver.screenshot())
        print(f"ok   screenshot {path}")
        return path


class Stick:
    """A simulated stick (sorvik-stick-sim) on a pseudo-terminal with the
    given accounts; its state file shows what the stick holds and every
    command line it received. `layout` and `wipe_limit` set the stick's
    settings (else the simulator's own); with `drive_root` the stick shows
    its boot-loader drive RP2350 in that folder after "UPDATE"."""

    def __init__(self, sim, cli, accounts, layout=None, wipe_limit=None, drive_root=None, conf=None):
        self.sim, self.cli_path = os.path.abspath(sim), os.path.abspath(cli)
        self.folder = tempfile.mkdtemp(prefix="sorvik-stick-")
        self.state_path = os.path.join(self.folder, "state.json")
        self.drive_root = drive_root
        # conf=False: an older firmware that refuses the configuration query.
        settings = {"layout": layout, "wipe_limit": wipe_limit, "conf": conf}
        with open(os.path.join(self.folder, "accounts.json"), "w", encoding="utf-8") as f:
            json.dump({"accounts": [{"auto_type": False, "username": "user", "password": "Pw-" + str(i), **a}
                                    for i, a in enumerate(accounts)],
                       **{key: value for key, value in settings.items() if value is not None}}, f)
        self.process = None
        self.port = None

    def __enter__(self):
        drive = ["--drive-root", self.drive_root] if self.drive_root else []
        self.process = subprocess.Popen([self.sim, "--accounts", os.path.join(self.folder, "accounts.json"),
                                         "--state", self.state_path, *drive],
                                        stdout=subprocess.PIPE, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port.startswith("/dev/"):
            self.__exit__(None, None, None)
            raise AssertionError(f"sorvik-stick-sim gave no port: {self.port!r}")
        return self

    def __exit__(self, *exc):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def state(self):
        with open(self.state_path, encoding="utf-8") as f:
            return json.load(f)

    def accounts(self):
        return self.state()["accounts"]

    def names(self):
        return [a["name"] for a in self.accounts()]

    def commands(self):
        return self.state()["commands"]

    def cli(self, *args, stdin=None, lang="de"):
        """sorvik-cli on the same port, behind the window's back."""
        done = subprocess.run([self.cli_path, "--port", self.port, *args], input=stdin,
                              capture_output=True, text=True, timeout=TIMEOUT, env=cli_environment(lang))
        if done.returncode != 0:
            raise AssertionError(f"sorvik-cli {' '.join(args)}: {done.returncode} {done.stderr.strip()}")
        return done.stdout

    def cli_message(self, *args, stdin=None, lang="de"):
        """The core's message of a sorvik-cli run on this port that fails."""
        return cli_message(self.cli_path, "--port", self.port, *args, stdin=stdin, lang=lang)


def cli_environment(lang):
    """sorvik-cli speaks the environment's language: the one the window's
    texts it is compared with are in ("de", "en"), whatever the machine's
    locale."""
    return dict(os.environ, LC_ALL={"de": "de_DE.UTF-8", "en": "C.UTF-8"}[lang])


def cli_message(cli, *args, stdin=None, lang="de"):
    """What sorvik-cli reports when the run fails: the core's own message,
    as the window gets it from the same code. It is the last line of the
    error output; a line before it is the client's own notice."""
    done = subprocess.run([os.path.abspath(cli), *args], input=stdin, capture_output=True, text=True,
                          timeout=TIMEOUT, env=cli_environment(lang))
    if done.returncode == 0:
        raise AssertionError(f"sorvik-cli {' '.join(args)} did not fail: {done.stdout.strip()}")
    return done.stderr.rstrip("\n").split("\n")[-1]


UF2_MAGIC_START0, UF2_MAGIC_START1, UF2_MAGIC_END = 0x0A324655, 0x9E5D5157, 0x0AB16F30
UF2_FAMILY_PRESENT = 0x2000
RP2350_ARM_SECURE, RP2040 = 0xE48BFF59, 0xE48BFF56


def uf2(family, blocks):
    """A firmware file as the boot loader takes it: `blocks` UF2 blocks of
    512 bytes for chip `family`, each carrying 256 bytes for the flash from
    0x10000000 on, numbered without a gap."""
    image = bytearray()
    for number in range(blocks):
        data = bytes((number + i) & 0xFF for i in range(256)).ljust(476, b"\0")
        image += struct.pack("<8I", UF2_MAGIC_START0, UF2_MAGIC_START1, UF2_FAMILY_PRESENT,
                             0x10000000 + 256 * number, 256, number, blocks, family)
        image += data + struct.pack("<I", UF2_MAGIC_END)
    return bytes(image)


class SilentPort:
    """A port whose device never answers, as a stick outside its app mode:
    one end of a pseudo-terminal that nobody reads. `path` is the port."""

    def __init__(self):
        self.master = self.slave = None
        self.path = None

    def __enter__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        return self

    def __exit__(self, *exc):
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        return False


def leave_question(w, leave, dialog="confirm-dialog"):
    """Leaves the open question by Escape or by the button `leave` (a CSS
    selector), and waits until it has closed."""
    if leave == "Escape":
        w.keys("Escape")
    else:
        w.click(leave)
    wait_for("the question to close", lambda: not w.dialog_open(dialog))


def run_group(groups, usage):
    """The command line of a flows script: GROUP APP SIM CLI ARTIFACT_DIR;
    runs that group and gives the exit status."""
    if len(sys.argv) != 6 or sys.argv[1] not in groups:
        print(usage, file=sys.stderr)
        return 2
    groups[sys.argv[1]](*sys.argv[2:])
    return 0


def window_box():
    """[left, top, width, height] of the Sorvik window on the screen. Its
    client leader, an unmapped 10x10 window, carries the same name, so the
    largest top-level of that name is the one."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], check=True, capture_output=True, text=True).stdout
    boxes = []
    for line in tree.splitlines():
        # 0x200002 "Sorvik": ("class" "Class")  1120x860+0+0  +0+0   (the last pair is absolute)
        found = re.search(r'"Sorvik":.*\s(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)\s*$', line)
        if found:
            width, height, left, top = map(int, found.groups())
            boxes.append([left, top, width, height])
    if not boxes:
        raise AssertionError("no Sorvik window on the screen")
    return max(boxes, key=lambda box: box[2] * box[3])


def screen_png():
    """The Sorvik window as PNG, cut from xwd's picture of the screen."""
    screen = subprocess.run(["xwd", "-silent", "-root"], check=True, capture_output=True).stdout
    return xwd_to_png(screen, window_box())


def xwd_to_png(xwd, box=None):
    """PNG from an xwd picture, optionally cut to box = [left, top, width, height]."""
    fields = [int.from_bytes(xwd[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, byte_order, bits_per_pixel, bytes_per_line = fields[0], fields[7], fields[11], fields[12]
    width, height, masks, ncolors = fields[4], fields[5], fields[14:17], fields[19]
    left, top = 0, 0
    if box:
        left, top = max(0, box[0]), max(0, box[1])
        width, height = min(box[2], width - left), min(box[3], height - top)
    if bits_per_pixel not in (24, 32):
        raise AssertionError(f"xwd: {bits_per_pixel} bits per pixel not handled (run Xvfb with depth 24)")
    step = bits_per_pixel // 8
    data = xwd[header_size + 12 * ncolors:]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = bytearray()
    # The usual layout (little-endian BGRX) is reordered by slicing; anything
    # else pixel by pixel.
    fast = step == 4 and byte_order == 0 and list(masks) == [0xFF0000, 0xFF00, 0xFF]
    for y in range(top, top + height):
        rows.append(0)
        line = data[y * bytes_per_line + step * left:y * bytes_per_line + step * (left + width)]
        if fast:
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows += rgb
            continue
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


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


def comm(pid):
    """The process's short name ("" once it is gone)."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def app_pid(w):
    """The window's process below an App's WebKitWebDriver."""
    pids = [pid for pid in children(w.driver_process.pid) if os.path.basename(w.app) in cmdline(pid)]
    assert len(pids) == 1, pids
    return pids[0]


def ended(pid):
    """The process is gone, or only its exit status is left."""
    return not os.path.exists(f"/proc/{pid}/cmdline") or "zombie" in process_state(pid)


def process_state(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return f.read()
    except OSError:
        return "zombie"
