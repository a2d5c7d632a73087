#!/usr/bin/python3
"""How fast the warning below the password field follows typing, measured
inside the page like the search figure (bench_page.py).

The test build's window shows a simulated stick with layout de; after its
list (and so its layout) is loaded, a password of 63 characters is typed
one key at a time: each key sets the field's value and sends it an input
event, as typing does. The password mixes characters the layout types
directly with ones it needs AltGr or a dead key for, and some beyond ASCII,
so the warning changes along the way. Per key: the input handler (the
page's own script), and handler + the first frame's rendering work, which
must fit into one frame (16 ms). Median and maximum over five passes.

Usage: bench_typing.py BUILD_DIR   (under X, e.g. xvfb-run -a)
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gui"))
import harness  # noqa: E402

PASSES = 5
PASSWORD = ("Ab1@{x^Q7]~ä€z<K9" * 4)[:63]
MEASURE = """
const [text, done] = arguments;
const field = document.getElementById('add-password');
const note = document.getElementById('add-password-risk');
const times = [];
field.value = '';
field.dispatchEvent(new Event('input', { bubbles: true }));
const key = (at) => {
  if (at > text.length) {
    done({ times, warning: note.textContent });
    return;
  }
  const start = performance.now();
  field.value = text.slice(0, at);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  const handler = performance.now() - start;
  requestAnimationFrame(() => {
    const begin = performance.now();
    setTimeout(() => {
      times.push([handler, handler + performance.now() - begin]);
      key(at + 1);
    }, 0);
  });
};
key(1);
"""


def main():
    build = os.path.abspath(sys.argv[1])
    with harness.Stick(os.path.join(build, "sorvik-stick-sim"), os.path.join(build, "sorvik-cli"),
                       [{"name": "Mail"}], layout="de") as stick, \
            harness.App(os.path.join(build, "pc_app_testbuild"), os.path.join(build, "artifacts"),
                        ["--port", stick.port, "--no-system-ports"], lang="de") as app:
        app.click("#load-accounts-btn")
        harness.wait_for("the layout", lambda: "CONF" in stick.commands())
        harness.wait_for("the page to know it", lambda: app.execute(
            "const f = document.getElementById('add-password'); f.value = '@';"
            "f.dispatchEvent(new Event('input')); return !document.getElementById('add-password-risk').hidden"))
        handlers, firsts = [], []
        for _ in range(PASSES):
            result = app.driver.execute_async(MEASURE, PASSWORD)
            if not result["warning"]:
                raise AssertionError("no warning shown for the typed password")
            handlers += [t[0] for t in result["times"]]
            firsts += [t[1] for t in result["times"]]
    print(f"page: password warning while typing ({len(PASSWORD)} keys x {PASSES}, layout de): "
          f"handler median {statistics.median(handlers):.2f} ms, max {max(handlers):.2f} ms; "
          f"key to first frame painted median {statistics.median(firsts):.2f} ms, max {max(firsts):.2f} ms")
    print("page: target under one frame (16 ms)")


if __name__ == "__main__":
    main()
