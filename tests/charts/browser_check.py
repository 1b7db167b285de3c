#!/usr/bin/env python3
"""Chart pages drawn in a real browser.

A program writes a bar, a line and a pie page into a scratch folder that also
holds Chart.js from npm (tests/charts/package.json; scripts/install-deps.sh
runs `npm ci` here), and TV_CHART_SCRIPT names that copy, so nothing is
fetched. The folder is served over HTTP on the loopback address, as a site
would serve the pages; headless chromium opens each page and the test checks that the
canvas was drawn (pixels that are not blank), that the title and the legend
texts are the program's, and that a title and a label holding "</script><b>"
show as text (no element was added to the page).

    browser_check.py TV4GL

Fails, never skips, when chromium, its driver or Selenium is missing.
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CHART_JS = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "node_modules", "chart.js", "dist", "chart.umd.js")
CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
NASTY = "</script><b>"

PROGRAM = r'''
START CHART: type "bar", title "Sales " + nasty$, output "bar.html", x_Axis_Label "Month"
ADD CHART: x_axis "Jan", value "12", dataset "North"
ADD CHART: x_axis "Feb", value "15", dataset "North"
ADD CHART: x_axis nasty$, value "9", dataset "South"
END CHART
START CHART: type "line", title "Visitors", output "line.html"
FOR i% = 1% TO 6%
  ADD CHART: x_axis "Day " + STR$(i%), value STR$(i% * i%), dataset "Week 1"
  ADD CHART: x_axis "Day " + STR$(i%), value STR$(20% - i%), dataset "Week 2"
NEXT i%
END CHART
START CHART: type "pie", title "Share", output "pie.html", legend_Position "bottom"
ADD CHART: x_axis "Apples", value "30", background_Color "#ff0000"
ADD CHART: x_axis "Pears", value "50", background_Color "#00aa00"
ADD CHART: x_axis nasty$, value "20", background_Color "#0000ff"
END CHART
PRINT "written"
'''

PAGES = [
    ("bar.html", "Sales " + NASTY, ["North", "South"], ["Jan", "Feb", NASTY]),
    ("line.html", "Visitors", ["Week 1", "Week 2"], ["Day 1", "Day 2", "Day 3", "Day 4", "Day 5", "Day 6"]),
    ("pie.html", "Share", ["Apples", "Pears", NASTY], ["Apples", "Pears", NASTY]),
]

STATE = """
const canvas = document.querySelector('canvas');
const chart = window.Chart ? Chart.getChart(canvas) : null;
let inked = 0;
if (canvas && canvas.width && canvas.height) {
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) inked++;
}
return {
  chart: !!chart,
  inked: inked,
  title: document.title,
  heading: document.querySelector('h1').textContent,
  legend: chart ? chart.legend.legendItems.map(function (i) { return i.text; }) : [],
  labels: chart ? chart.data.labels : [],
  bold: document.querySelectorAll('b').length,
  scripts: document.querySelectorAll('script').length,
};
"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    tv4gl = os.path.abspath(sys.argv[1])
    for path, what in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver"), (CHART_JS, "Chart.js from npm")):
        if not os.path.exists(path):
            sys.exit("browser_check: %s is missing (%s); scripts/install-deps.sh installs it" % (path, what))
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        sys.exit("browser_check: python3-selenium is missing (%s); scripts/install-deps.sh installs it" % e)

    failures = []
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(CHART_JS, os.path.join(work, "chart.umd.js"))
        with open(os.path.join(work, "charts.tvsrc"), "w") as f:
            f.write('nasty$ = "%s"\n' % NASTY + PROGRAM)
        env = dict(os.environ, TV_CHART_SCRIPT="chart.umd.js")
        run = subprocess.run([tv4gl, "-headless", "charts.tvsrc"], cwd=work, env=env,
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0 or run.stdout != "written\n":
            sys.exit("the chart program failed (%d):\n%s%s" % (run.returncode, run.stdout, run.stderr))

        handler = functools.partial(Quiet, directory=work)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        site = "http://127.0.0.1:%d/" % server.server_address[1]

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--window-size=1000,900"):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        try:
            for page, title, legend, labels in PAGES:
                driver.get(site + page)
                state = {}
                deadline = time.time() + 20
                while time.time() < deadline:   # the chart animates in; wait for ink that stays
                    state = driver.execute_script(STATE)
                    if state["chart"] and state["inked"] > 500:
                        time.sleep(1.2)
                        state = driver.execute_script(STATE)
                        break
                    time.sleep(0.2)
                checks = [
                    ("a chart on the canvas", state.get("chart")),
                    ("drawn pixels (%s)" % state.get("inked"), state.get("inked", 0) > 500),
                    ("title %r" % state.get("title"), state.get("title") == title),
                    ("heading %r" % state.get("heading"), state.get("heading") == title),
                    ("legend %r" % state.get("legend"), state.get("legend") == legend),
                    ("labels %r" % state.get("labels"), state.get("labels") == labels),
                    ("no element from a text (%s <b>)" % state.get("bold"), state.get("bold") == 0),
                    ("two scripts (%s)" % state.get("scripts"), state.get("scripts") == 2),
                ]
                for what, ok in checks:
                    if not ok:
                        failures.append("%s: %s" % (page, what))
                print(page, "checked")
        finally:
            driver.quit()
            server.shutdown()
            server.server_close()
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
