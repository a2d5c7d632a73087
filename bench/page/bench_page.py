#!/usr/bin/python3
"""How fast the page draws the account list, measured inside the page.

The test build's window shows a simulated stick with 256 accounts; after a
load, each run sets the search field and sends it an input event, as typing
does. Times per run from performance.now in the page (see MEASURE).
Full list: the filter is emptied; filtered: "ban" is typed. Median of 20.

Usage: bench_page.py BUILD_DIR   (under X, e.g. xvfb-run -a)
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gui"))
import harness  # noqa: E402

RUNS = 20
# The work, not the wait for the display's next frame: the input handler
# (the page's own script), then each frame's rendering work measured from
# its animation-frame callback to the first task after its paint. The
# first frame's handler + work is what stands between the keystroke and
# the table on screen; it must fit into one frame (16 ms). A full list
# arrives over several frames; the longest of them is reported too.
MEASURE = """
const [value, rows, done] = arguments;
const field = document.getElementById('account-search');
const body = document.getElementById('accounts-body');
const start = performance.now();
field.value = value;
field.dispatchEvent(new Event('input', { bubbles: true }));
const handler = performance.now() - start;
const frames = [];
const frame = () => {
  const begin = performance.now();
  setTimeout(() => {
    frames.push(performance.now() - begin);
    if (body.rows.length >= rows) done([handler, handler + frames[0], Math.max(...frames), frames.length, body.rows.length]);
    else requestAnimationFrame(frame);
  }, 0);
};
requestAnimationFrame(frame);
"""


def medians(app, value, rows):
    runs = []
    for _ in range(RUNS):
        app.execute("document.getElementById('account-search').value = 'x'; "
                    "document.getElementById('account-search').dispatchEvent(new Event('input'))")
        *times, shown = app.driver.execute_async(MEASURE, value, rows)
        if shown != rows:
            raise AssertionError(f"{value!r}: {shown} rows shown, expected {rows}")
        runs.append(times)
    return [statistics.median(run[i] for run in runs) for i in range(4)]


def report(what, times):
    handler, first, longest, frames = times
    print(f"page: {what}: median handler {handler:.1f} ms, input to first frame painted {first:.1f} ms, "
          f"{frames:.0f} frame(s) until every row is painted, longest frame {longest:.1f} ms")


def main():
    build = os.path.abspath(sys.argv[1])
    names = [f"Konto {i:03d}" for i in range(250)] + [f"Bank {i}" for i in range(6)]
    with harness.Stick(os.path.join(build, "sorvik-stick-sim"), os.path.join(build, "sorvik-cli"),
                       [{"name": n} for n in names]) as stick, \
            harness.App(os.path.join(build, "pc_app_testbuild"), os.path.join(build, "artifacts"),
                        ["--port", stick.port, "--no-system-ports"], lang="de") as app:
        app.click("#load-accounts-btn")
        harness.wait_for("256 rows", lambda: app.execute("return document.querySelectorAll('#accounts-body tr').length") == 256)
        full = medians(app, "", 256)
        filtered = medians(app, "ban", 6)
        # The list's frame grows with the window: the same in a tall one.
        app.driver.command("POST", "/window/rect", {"width": 1120, "height": 1024})
        harness.wait_for("the tall window", lambda: app.execute("return innerHeight") == 1024)
        frame = app.execute("return Math.round(document.getElementById('accounts-frame').getBoundingClientRect().height)")
        tall = medians(app, "", 256)
        tall_filtered = medians(app, "ban", 6)
    report("full list of 256", full)
    report("search input to the filtered table (6 rows)", filtered)
    report(f"full list of 256, window 1120x1024 (list frame {frame} px)", tall)
    report("search input to the filtered table, window 1120x1024", tall_filtered)
    print("page: target under one frame (16 ms)")


if __name__ == "__main__":
    main()
