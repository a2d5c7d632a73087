#!/usr/bin/python3
"""Start-up time and memory of the Sorvik window against Chromium in app mode.

Run under X (scripts/bench.sh uses xvfb-run). For each browser, five times:
time from process start to the page's first message on the bridge, and the
proportional set size (Pss) of the whole process tree once the page said it
is ready. Sorvik reports its bridge messages in GLib's debug output
(G_MESSAGES_DEBUG, written to stdout); Chromium shows the same page from a local server,
with a stand-in bridge object that posts to that server, as an Electron-class
app would show it.
"""
import argparse
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UI = os.path.join(ROOT, "ui")

SHIM = b"""window.sorvik = Object.freeze({
  invoke: (name, args) => fetch('/__bridge', { method: 'POST', body: JSON.stringify({ kind: 'invoke', name, args }) })
    .then((r) => r.json()).then((x) => (x.ok ? x.value : Promise.reject(x.error))),
  ready: () => { fetch('/__bridge', { method: 'POST', body: JSON.stringify({ kind: 'ready' }) }); },
});
"""


def descendants(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def stop_tree(proc):
    pids = descendants(proc.pid)
    for pid in reversed(pids):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        proc.wait()


class Events:
    def __init__(self):
        self.first = threading.Event()
        self.ready = threading.Event()
        self.first_at = None

    def message(self, kind):
        if self.first_at is None:
            self.first_at = time.monotonic()
            self.first.set()
        if kind == "ready":
            self.ready.set()


def measure(start, settle):
    """start(events) -> process; returns (ms to first message, Pss MiB)."""
    events = Events()
    t0 = time.monotonic()
    proc = start(events)
    try:
        if not events.first.wait(60) or not events.ready.wait(60):
            raise RuntimeError("the page never talked to the bridge")
        time.sleep(settle)
        pids = descendants(proc.pid)
        return (events.first_at - t0) * 1000.0, pss_kib(pids) / 1024.0, len(pids)
    finally:
        stop_tree(proc)


def start_sorvik(app, data_home):
    def start(events):
        env = dict(os.environ, G_MESSAGES_DEBUG="all", XDG_DATA_HOME=data_home, XDG_CACHE_HOME=data_home)
        proc = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                encoding="utf-8", errors="replace")

        def read():
            for line in proc.stdout:
                if "bridge message:" in line:
                    events.message(line.rsplit("bridge message:", 1)[1].strip())

        threading.Thread(target=read, daemon=True).start()
        return proc

    return start


def serve_page(events_box):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            if os.environ.get("BENCH_VERBOSE"):
                super().log_message(*args)

        def do_POST(self):
            body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
            events_box[0].message(body.get("kind", ""))
            reply = {"ok": True, "value": [] if body.get("name") == "list_serial_ports" else None}
            data = json.dumps(reply).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            path = self.path.split("?", 1)[0].lstrip("/") or "index.html"
            if path == "__shim.js":
                data, kind = SHIM, "text/javascript"
            else:
                full = os.path.realpath(os.path.join(UI, path))
                if not full.startswith(UI + os.sep) or not os.path.isfile(full):
                    self.send_error(404)
                    return
                with open(full, "rb") as f:
                    data = f.read()
                if path == "index.html":
                    data = data.replace(b"<head>", b'<head>\n  <script src="__shim.js"></script>', 1)
                kind = {"html": "text/html", "js": "text/javascript", "css": "text/css", "png": "image/png"}[
                    path.rsplit(".", 1)[1]]
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_chromium(chromium, port, profile, events_box):
    def start(events):
        events_box[0] = events
        return subprocess.Popen(
            [chromium, f"--app=http://127.0.0.1:{port}/index.html", f"--user-data-dir={profile}", "--no-sandbox",
             "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--password-store=basic"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    return start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "pc_app"))
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=("sorvik", "chromium"), help="measure one side only")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds between ready and the Pss reading")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("needs an X display (xvfb-run -a ...)")

    results = {}
    events_box = [Events()]
    server = serve_page(events_box)
    port = server.server_address[1]
    for name in (args.only,) if args.only else ("sorvik", "chromium"):
        times, memory = [], []
        for run in range(args.runs):
            scratch = tempfile.mkdtemp(prefix="sorvik-bench-")
            try:
                start = (start_sorvik(args.app, scratch) if name == "sorvik" else
                         start_chromium(args.chromium, port, scratch, events_box))
                ms, mib, count = measure(start, args.settle)
            finally:
                shutil.rmtree(scratch, ignore_errors=True)
            times.append(ms)
            memory.append(mib)
            print(f"{name:8} run {run + 1}: first bridge message after {ms:7.1f} ms, Pss {mib:6.1f} MiB "
                  f"({count} processes)", flush=True)
        results[name] = (statistics.median(times), statistics.median(memory))
    server.shutdown()
    if args.only:
        return

    (s_ms, s_mib), (c_ms, c_mib) = results["sorvik"], results["chromium"]
    print(f"median of {args.runs}: Sorvik {s_ms:.0f} ms / {s_mib:.1f} MiB; Chromium --app {c_ms:.0f} ms / "
          f"{c_mib:.1f} MiB; ratio start-up {s_ms / c_ms:.2f}, memory {s_mib / c_mib:.2f} (targets <= 0.60)")


if __name__ == "__main__":
    main()
