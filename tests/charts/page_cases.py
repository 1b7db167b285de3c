#!/usr/bin/env python3
"""Chart pages as text: each case runs a small chart program in a scratch
folder and checks what its page holds (or lacks) and what the run printed.

    page_cases.py TV4GL
"""
import os
import subprocess
import sys
import tempfile

POINT = 'ADD CHART: x_axis "A", value "1"\n'

# (name, program, texts the page holds, texts it must not hold, printed output, environment)
CASES = [
    ("type defaults win over earlier settings",
     'START CHART: size "800px", type "bar", output "p.html"\n' + POINT + "END CHART\n",
     ["width: 600px;", "<title>Bar Chart</title>", 'text: "Categories"', 'text: "Values"', 'id="barChart"'],
     ["800px"], "", None),
    ("settings after the type stay",
     'START CHART: type "line", size "800px", title "Trend", output "p.html"\n' + POINT + "END CHART\n",
     ["width: 800px;", "<title>Trend</title>", 'id="lineChart"', 'type: "line"'], [], "", None),
    ("horizontal bars",
     'START CHART: type "hbar", output "p.html"\n' + POINT + "END CHART\n",
     ["indexAxis: 'y',", "<title>Horizontal Bar Chart</title>", 'x: {\n            title: Object.assign({display: true, text: "Values"}',
      'y: {\n            title: Object.assign({display: true, text: "Categories"}', "{x: value, y: category"],
     [], "", None),
    ("scatter gets the generic defaults",
     'START CHART: type "scatter", output "p.html"\n' + POINT + "END CHART\n",
     ["<title>My Chart</title>", 'text: "X-Axis"', 'text: "Y-Axis"', 'id="scatterChart"'], ["indexAxis"], "", None),
    ("doughnut is written but is not donut",
     'START CHART: type "doughnut", output "p.html"\n' + POINT + "END CHART\n",
     ["<title>My Chart</title>", 'id="doughnutChart"', "type: 'doughnut'", "borderWidth: 1"], [], "", None),
    ("donut",
     'START CHART: type "donut", output "p.html"\n' + POINT + "END CHART\n",
     ["<title>Donut Chart</title>", "aspect-ratio: 1;", '"#FF6384"', '"#FFFFFF"'], [], "", None),
    ("one dataset for two points, two for two names",
     'START CHART: type "bar", output "p.html"\nADD CHART: x_axis "A", value "1", dataset "N"\n'
     'ADD CHART: x_axis "B", value "2", dataset "N"\nADD CHART: x_axis "C", y_axis "3", dataset "S"\nEND CHART\n',
     ['addPoint("N", "#4CAF50", "#388E3C", "A", "1", 4', 'addPoint("N", "#4CAF50", "#388E3C", "B", "2", 4',
      'addPoint("S", "#4CAF50", "#388E3C", "C", "3", 4'], [], "", None),
    ("a link without a tooltip, radius 0 and below",
     'START CHART: type "line", output "p.html"\nADD CHART: x_axis "A", value "1", link "https://example.com/a", '
     'point_radius 0%\nADD CHART: x_axis "B", value "2", point_radius -3%\nADD CHART: x_axis "C", value "2", '
     'point_radius 9%\nEND CHART\n',
     ['"A", "1", 4, " (Click for more)", "https://example.com/a"', '"B", "2", 4, null, ""', '"C", "2", 9, null, ""'],
     [], "", None),
    ("pie labels once, values as numbers only",
     'START CHART: type "pie", output "p.html"\nADD CHART: x_axis "A", value "12"\nADD CHART: x_axis "B", value "1e2"\n'
     'ADD CHART: x_axis "A", value "3); alert(1"\nADD CHART: x_axis "C"\nEND CHART\n',
     ['labels: ["A", "B", "C"]', "data: [12, 100, null, null]", "<title>Pie Chart</title>", "borderWidth: 2"],
     ["alert"], "", None),
    ("an unknown type leaves an empty file",
     'START CHART: type "area", output "p.html"\n' + POINT + "END CHART\n",
     [], ["<"], "Error: Unsupported chart type 'area'.\n", None),
    ("no output file",
     'START CHART: type "bar"\n' + POINT + "END CHART\n",
     None, [], "Error: Output file not specified in chart_static.\n", None),
    ("a point setting before any point; settings without a field",
     'START CHART: type "bar", output "p.html"\nSET CHART: value "1"\n' + POINT + 'SET CHART: width "3"\nEND CHART\n',
     ['"A", "1"'], [],
     "No current CHART_DETAIL to update.\nError in set_chart_detail: Invalid info_type.\n", None),
    ("a new chart starts empty",
     'START CHART: type "pie", title "Old", output "old.html"\nADD CHART: x_axis "Gone", value "1"\nEND CHART\n'
     'START CHART: type "bar", output "p.html"\nADD CHART: x_axis "Kept", value "2"\nEND CHART\n',
     ['"Kept"', "<title>Bar Chart</title>"], ["Gone", "Old"], "", None),
    ("texts are escaped for their places",
     'START CHART: type "bar", output "p.html", title "A&B <i>", title_style "color:red\\"><script>x()</script>", '
     'canvas_style "\\" onclick=\\"x()", size "600px; } body { display: none", x_style "a</script>\'"\n'
     'ADD CHART: x_axis "<b>" + CHR$(10%) + "x", value "1", dataset "\\u2028"\nEND CHART\n',
     ["<title>A&amp;B &lt;i&gt;</title>", 'style="color:red&quot;&gt;&lt;script&gt;x()&lt;/script&gt;"',
      'style="&quot; onclick=&quot;x()"', "width: 600px  body  display none;",
      'parseStyle("a\\u003C/script\\u003E\\u0027")', '"\\u003Cb\\u003E\\u000Ax"', '"\\\\u2028"'],
     ["<i>", "<b>", "</script>'", "{ display"], "", None),
    ("the script's address: default and setting",
     'START CHART: type "bar", output "p.html"\n' + POINT + "END CHART\n",
     ['<script src="https://cdn.jsdelivr.net/npm/chart.js"></script>'], [], "", {}),
    ("the script's address from the environment",
     'START CHART: type "bar", output "p.html"\n' + POINT + "END CHART\n",
     ['<script src="js/chart.min.js?a=1&amp;b=&quot;2&quot;"></script>'], [], "",
     {"TV_CHART_SCRIPT": 'js/chart.min.js?a=1&b="2"'}),
    ("an output path that cannot be written",
     'START CHART: type "bar", output "no-such-folder/p.html"\n' + POINT + "END CHART\n",
     None, [], "Error: Unable to open file 'no-such-folder/p.html' for writing.\n", None),
    ("an output path behind a logical name",
     'SET SYSTEM, LOGICAL "tv_chart_case": VALUE "{WORK}"\n'
     'START CHART: type "bar", output "tv_chart_case:p.html"\n' + POINT + "END CHART\n"
     'SET SYSTEM, LOGICAL "tv_chart_case": VALUE ""\n',
     ['"A", "1"'], [], "", None),
    ("a bar chart without points",
     'START CHART: type "bar", output "p.html"\nEND CHART\n',
     ["<canvas", "new Chart("], ["addPoint(\""], "", None),
]


def main():
    tv4gl = os.path.abspath(sys.argv[1])
    failures = []
    for name, program, holds, lacks, printed, env in CASES:
        with tempfile.TemporaryDirectory() as work:
            # The program's backslashes stand for doubled quotes inside its strings.
            source = program.replace('\\"', '""').replace("{WORK}", work)
            with open(os.path.join(work, "case.tvsrc"), "w") as f:
                f.write(source + 'PRINT "end"\n')
            environment = dict(os.environ)
            environment.pop("TV_CHART_SCRIPT", None)
            environment.update(env or {})
            run = subprocess.run([tv4gl, "-headless", "case.tvsrc"], cwd=work, env=environment,
                                 capture_output=True, text=True, timeout=60)
            problems = []
            if run.returncode != 0 or run.stdout != printed + "end\n":
                problems.append("run %d, printed %r, errors %r" % (run.returncode, run.stdout, run.stderr))
            path = os.path.join(work, "p.html")
            if holds is None:
                if os.path.exists(path):
                    problems.append("a page was written")
            else:
                page = open(path).read() if os.path.exists(path) else None
                if page is None:
                    problems.append("no page")
                else:
                    problems += ["lacks %r" % t for t in holds if t not in page]
                    problems += ["holds %r" % t for t in lacks if t in page]
            if problems:
                failures.append("%s:\n  %s" % (name, "\n  ".join(problems)))
    if failures:
        sys.exit("\n".join(failures))
    print("%d cases" % len(CASES))


if __name__ == "__main__":
    main()
