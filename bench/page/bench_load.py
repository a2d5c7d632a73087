#!/usr/bin/python3
"""Load click to a usable list: the time from a click on "load accounts"
to the first screenful of rows painted, and to the whole list usable
(every row in the table, the letter bar enabled, a frame painted after),
against the stick's own two exchanges for that load (STATUS, then LIST of
256), timed as bench_plugin.py times them. Median of RUNS, measured on the
page's clock from the click's own event.

Usage: bench_load.py BUILD_DIR   (under X, e.g. xvfb-run -a)
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gui"))
import harness  # noqa: E402
from bench_plugin import floor  # noqa: E402

RUNS = 10
ACCOUNTS = 256

# The click's time from its event; then, on each change of the table, the
# first frame painted after rows are there, and the first one after all of
# them are there with the letter bar usable.
WATCH = """
const body = document.getElementById('accounts-body');
const button = document.getElementById('load-accounts-btn');
window.loadTimes = { click: null, first: null, whole: null };
body.replaceChildren();
button.addEventListener('click', () => { window.loadTimes.click = performance.now(); }, { capture: true, once: true });
const painted = (what) => requestAnimationFrame(() => setTimeout(() => {
  if (window.loadTimes[what] === null) window.loadTimes[what] = performance.now();
}, 0));
const seen = new MutationObserver(() => {
  const rows = body.querySelectorAll('tr[data-index]').length;
  if (rows > 0) painted('first');
  const letters = !document.querySelector('#letter-jump button').disabled;
  if (rows === arguments[0] && letters) {
    seen.disconnect();
    painted('whole');
  }
});
seen.observe(body, { childList: true });
"""


def main():
    build = os.path.abspath(sys.argv[1])
    accounts = [{"name": f"Konto {i:03d}"} for i in range(ACCOUNTS)]
    with harness.Stick(os.path.join(build, "sorvik-stick-sim"), os.path.join(build, "sorvik-cli"),
                       accounts) as stick, \
            harness.App(os.path.join(build, "pc_app_testbuild"), os.path.join(build, "artifacts"),
                        ["--port", stick.port, "--no-system-ports"], lang="de") as app:
        harness.wait_for("the port", lambda: app.value("#port-select") == stick.port)
        bare = floor(stick.port)
        first, whole = [], []
        for _ in range(RUNS):
            app.execute(WATCH, ACCOUNTS)
            app.click("#load-accounts-btn")
            harness.wait_for("the whole list", lambda: app.execute("return window.loadTimes.whole") is not None)
            harness.wait_for("the load's end", lambda: not app.execute(
                "return document.getElementById('load-accounts-btn').disabled"))
            times = app.execute("return window.loadTimes")
            first.append(times["first"] - times["click"])
            whole.append(times["whole"] - times["click"])
    print(f"load: two bare exchanges (STATUS + LIST of {ACCOUNTS}) median {bare:.0f} ms")
    for what, runs, target in (("first screenful painted", first, 1.1), ("whole list usable", whole, 1.5)):
        median = statistics.median(runs)
        print(f"load: click to {what}: median {median:.0f} ms, max {max(runs):.0f} ms "
              f"= {median / bare:.2f}x the bare exchanges (target {target}x)")


if __name__ == "__main__":
    main()
