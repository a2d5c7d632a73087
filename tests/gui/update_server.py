#!/usr/bin/python3
"""A local HTTPS server for the update check: /downloads/versions.json with
whatever answer the test sets, under a throw-away self-signed certificate
for 127.0.0.1 made at start. Every request is recorded, so a test can tell
that nothing was asked before a button was pressed.

    with UpdateServer() as server:
        server.versions(app="0.5.1.1", firmware="1.2.0")
        ... ["--base-url", server.url, "--cacert", server.cacert] ...
        server.fail(404); server.raw(b"<html>")

Standalone (to try the window or sorvik-cli by hand):

    update_server.py [--app VERSION] [--firmware VERSION]

prints the base address and the certificate's path and serves until Ctrl-C.
"""
import argparse
import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading

VERSIONS_PATH = "/downloads/versions.json"


class UpdateServer:
    def __init__(self):
        self.folder = None
        self.httpd = None
        self.thread = None
        self.lock = threading.Lock()
        self.status, self.body = 404, b""
        self.requests = []  # [(method, path, user agent)]

    # -- what the next requests get ---------------------------------------------

    def versions(self, app, firmware):
        """A well-formed versions file."""
        self.raw(json.dumps({"app": {"version": app}, "firmware": {"version": firmware}}).encode())

    def raw(self, body, status=200):
        with self.lock:
            self.status, self.body = status, body

    def fail(self, status):
        self.raw(b"", status)

    def asked(self):
        with self.lock:
            return list(self.requests)

    # -- the server -------------------------------------------------------------

    @property
    def url(self):
        return f"https://127.0.0.1:{self.httpd.server_address[1]}"

    @property
    def cacert(self):
        return os.path.join(self.folder, "cert.pem")

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="sorvik-updates-")
        key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", self.cacert, "-days", "2", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                       check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cacert, key)
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with server.lock:
                    server.requests.append(("GET", self.path, self.headers.get("User-Agent")))
                    status, body = server.status, server.body
                if self.path != VERSIONS_PATH:
                    status, body = 404, b""
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass  # the test's output is for its checks

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.thread.join(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


def main():
    parser = argparse.ArgumentParser(description="Serves a versions file for the update check over HTTPS.")
    parser.add_argument("--app", default="0.5.1.1")
    parser.add_argument("--firmware", default="1.2.0")
    options = parser.parse_args()
    with UpdateServer() as server:
        server.versions(options.app, options.firmware)
        print(f"--base-url {server.url} --cacert {server.cacert}", flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
