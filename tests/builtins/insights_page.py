#!/usr/bin/env python3
"""The coding-insights page: small programs with OPTION INSIGHTS are run in a
scratch folder; each page must parse with html.parser, hold the report's
sections in order, rate and advise its routines as the rules say, list its
items by significance, keep every program text as text, and be written
privately and never through a symbolic link.

    insights_page.py TV4GL
"""
import html.parser
import os
import re
import stat
import subprocess
import sys
import tempfile

SECTIONS = [
    ("include-files", "Top Significant Include Files"),
    ("unused-variables", "Top Significant Unused Variables"),
    ("unused-routines", "Top Significant Unused Routines"),
    ("open-table", "Top Significant Tables"),
    ("cluster-statements", "Top Significant Clusters"),
    ("array-statements", "Top Significant Arrays"),
    ("pass-statements", "Top Significant Pass Statements"),
    ("library-statements", "Top Significant Library Statements"),
    ("extcalls", "Top Significant External Calls"),
]


class Page(html.parser.HTMLParser):
    """Headings with their ids, every element id, the text of each table cell
    row by row, the script text and the body's text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.headings = []      # (tag, id, class, text)
        self.ids = []
        self.rows = []          # list of cell texts
        self.links = []         # (href, class, text)
        self.script = ""
        self.text = []
        self._stack = []
        self._heading = None
        self._row = None
        self._cell = None
        self._link = None
        self.title = ""

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self._stack.append(tag)
        if "id" in a:
            self.ids.append(a["id"])
        if tag in ("h1", "h2", "h3"):
            self._heading = [tag, a.get("id"), a.get("class"), ""]
        elif tag == "tr":
            self._row = []
        elif tag in ("td", "th"):
            self._cell = ""
        elif tag == "a":
            self._link = [a.get("href"), a.get("class"), "", a.get("onclick"), a.get("target")]

    def handle_endtag(self, tag):
        if self._stack:
            self._stack.pop()
        if tag in ("h1", "h2", "h3") and self._heading:
            self.headings.append(tuple(self._heading))
            self._heading = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None
        elif tag in ("td", "th") and self._cell is not None and self._row is not None:
            self._row.append(self._cell)
            self._cell = None
        elif tag == "a" and self._link:
            self.links.append(tuple(self._link))
            self._link = None

    def handle_data(self, data):
        top = self._stack[-1] if self._stack else ""
        if top == "script":
            self.script += data
            return
        if top == "title":
            self.title += data
        if self._heading is not None:
            self._heading[3] += data
        if self._cell is not None:
            self._cell += data
        if self._link is not None:
            self._link[2] += data
        self.text.append(data)


def run(tv4gl, folder, name, source, args=()):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(source)
    r = subprocess.run([tv4gl, "-headless", *args, path], cwd=folder, capture_output=True, text=True, timeout=60)
    return r, path[: -len(".tvsrc")] + "_insights.html"


def parse(page_path):
    with open(page_path, encoding="utf-8") as f:
        text = f.read()
    p = Page()
    p.feed(text)
    p.close()
    return p, text


def routine_rows(p, name):
    """The metric rows of routine `name`'s table: {metric: (value, status)}."""
    out = {}
    start = None
    for i, row in enumerate(p.rows):
        if row == ["Metric", "Value", "Status"]:
            start = i
            continue
        if start is not None and len(row) == 3:
            out.setdefault(start, {})[row[0]] = (row[1], row[2])
        if start is not None and row and row[0] == "Suggestions":
            out.setdefault(start, {})["Suggestions"] = (row[1], None)
    routine_headings = [h for h in p.headings if h[0] == "h3" and h[3].startswith("Routine: ")]
    tables = [out[k] for k in sorted(out)]
    for h, t in zip(routine_headings, tables):
        if h[3] == "Routine: " + name:
            return h, t
    raise AssertionError("no section for routine " + name)


def ifs(n):
    return "".join("  IF total% > {0}% THEN total% = {0}%\n".format(i) for i in range(n))


def literal_prints(n):
    return "".join('  PRINT "t{0}"\n'.format(i) for i in range(n))


# One program: routines on both sides of each rating and advice boundary,
# unused variables of different significant lengths, the other item kinds.
MAIN = (
    "OPTION INSIGHTS\n"
    "total% = 0%\n"
    "alpha_total = 1\n"
    "gamma_x = 2\n"
    "beta = 3\n"
    "DIM scores%(3)\n"
    'LIBRARY "libc.so.6"\n'
    "decompose_me\n"
    "literal_heavy\n"
    "just_right\n"
    "big_one\n"
    'PASS "true"\n'
    "END\n"
    "ROUTINE decompose_me\n" + ifs(7) + "END ROUTINE\n"            # complexity 21, no literals
    "ROUTINE literal_heavy\n" + literal_prints(21) + "END ROUTINE\n"
    "ROUTINE just_right\n" + literal_prints(20) + "END ROUTINE\n"
    "ROUTINE big_one\n" + ifs(31) + "END ROUTINE\n"                # complexity 93: critical
    "ROUTINE never_called\n  PRINT 1\nEND ROUTINE\n"
)


def check_main(tv4gl, folder, failures):
    # A file name with characters that mean something in HTML and script.
    name = "odd<b>&'name.tvsrc"
    r, page_path = run(tv4gl, folder, name, MAIN)
    if "Insights " + page_path not in r.stdout and "Insights " + os.path.basename(page_path) not in r.stdout:
        failures.append("the run does not name the page: " + r.stdout + r.stderr)
    if not os.path.exists(page_path):
        failures.append("no page written: " + r.stdout + r.stderr)
        return
    mode = stat.S_IMODE(os.stat(page_path).st_mode)
    if mode != 0o600:
        failures.append("page mode %o, expected 600" % mode)
    p, text = parse(page_path)

    if p.title != "Tarvex Coding Insights":
        failures.append("title: " + p.title)
    if "<b>&'name" in text or "odd<b>" in text:
        failures.append("the file name reaches the page unescaped")
    if not any("odd<b>&'name" in h[3] for h in p.headings):
        failures.append("the program's name is not shown as text in the summary heading")

    ids = p.ids
    for anchor, heading in SECTIONS:
        if anchor not in ids:
            failures.append("section anchor missing: " + anchor)
        if not any(h[1] == anchor and h[3] == heading for h in p.headings):
            failures.append("section heading missing: " + heading)
    order = [ids.index(a) for a, _ in SECTIONS if a in ids]
    if order != sorted(order):
        failures.append("sections out of order")
    for needed in ("top-routines", "program-summary", "popup"):
        if needed not in ids:
            failures.append("missing id " + needed)
    if not any(h[0] == "h1" and h[3] == "Coding Insights to Reduce Future Technical Debt" for h in p.headings):
        failures.append("main header missing")

    # Table of contents: highest complexity first, classes by rating.
    toc = [(l[1], l[2]) for l in p.links if l[0] and l[0].startswith("#") and l[0] != "#program-summary"
           and l[1] and ("correct" in l[1] or "issues" in l[1])]
    names = [t[1] for t in toc]
    if names[:2] != ["big_one", "decompose_me"]:
        failures.append("contents order: %r" % names)
    classes = dict((t[1], t[0]) for t in toc)
    if classes.get("big_one") != "critical issues" or classes.get("just_right") != "good correct":
        failures.append("contents classes: %r" % classes)

    # Ratings and advice.
    h, rows = routine_rows(p, "decompose_me")
    if rows["Complexity"] != ("21", "good") or h[2] != "correct":
        failures.append("decompose_me complexity row %r heading %r" % (rows["Complexity"], h))
    if not rows["Suggestions"][0].startswith("Simplify logic and decompose into smaller local routines."):
        failures.append("decompose advice: %r" % rows["Suggestions"][0])
    if not any(l[2] == "local routines." and l[4] == "_blank" for l in p.links):
        failures.append("the advice's link does not open a new window")
    _, rows = routine_rows(p, "literal_heavy")
    if rows["Literals"] != ("21", "moderate") or rows["Suggestions"][0] != \
            "Where possible, replace literals with named constants.":
        failures.append("literal_heavy rows %r" % rows)
    _, rows = routine_rows(p, "just_right")
    if rows["Literals"] != ("20", "moderate") or rows["Suggestions"][0] != \
            "Routine is well-optimized. No changes needed.":
        failures.append("just_right rows %r" % rows)
    h, rows = routine_rows(p, "big_one")
    if rows["Complexity"] != ("93", "critical") or h[2] != "issues":
        failures.append("big_one rows %r" % rows)

    # Summary: the most complex routine and the counted items.
    body = "".join(p.text)
    if "Most complex routine: big_one (complexity 93)" not in body:
        failures.append("summary notes lack the most complex routine")
    summary = {row[0]: row[1] for row in p.rows if len(row) == 2}
    for metric, value in (("Routines", "5"), ("Unused Routines", "1"), ("Arrays", "1"), ("PASS Statements", "1"),
                          ("External Libraries", "1")):
        if summary.get(metric) != value:
            failures.append("summary %s = %r, expected %s" % (metric, summary.get(metric), value))

    # Items: longer significant names first; the pop-up gets its own entry.
    unused = [l[2] for l in p.links if l[3] and '"variable"' in l[3]]
    if unused[:3] != ["alpha_total", "gamma_x", "beta"]:
        failures.append("unused variables order: %r" % unused)
    m = re.search(r"variable: \[(.*?)\]", p.script, re.S)
    entries = re.findall(r'\{ name: "([^"]*)"', m.group(1)) if m else []
    for l in p.links:
        if l[3] and '"variable"' in l[3]:
            index = int(re.search(r"(\d+)\)$", l[3]).group(1))
            if index >= len(entries) or entries[index] != l[2]:
                failures.append("pop-up index of %s points at %r" % (l[2], entries))
    if "'" in p.script.split("const details")[1].split("};")[0].replace("\\u0027", ""):
        failures.append("a raw apostrophe in the details object")
    if "odd<b>" in p.script:
        failures.append("the file name reaches the script unescaped")


def check_no_routines(tv4gl, folder, failures):
    r, page_path = run(tv4gl, folder, "plain.tvsrc", "OPTION INSIGHTS\nPRINT 1\n")
    if r.stdout != "Insights " + page_path + "\n 1 \n":
        failures.append("plain run printed %r" % r.stdout)
    p, _ = parse(page_path)
    if "top-routines" in p.ids or any(h[3] == "Top Routines by Complexity" for h in p.headings):
        failures.append("a program without routines has a table of contents")
    if "Most complex routine: none (complexity 0)" not in "".join(p.text):
        failures.append("no-routine summary notes")


def check_build(tv4gl, folder, failures):
    """A build (compile only): the result line names the page, and clusters,
    tables, include files and external calls are listed."""
    with open(os.path.join(folder, "shared.tvinc"), "w") as f:
        f.write("shared_value = 1\n")
    source = ("OPTION INSIGHTS\n"
              "CLUSTER orders: name$, INTEGER qty\n"
              "OPEN TABLE customers: NAME \"customers\"\n"
              "%INCLUDE \"shared\"\n"
              "CALL \"strlen\"(\"abc\")\n")
    r, page_path = run(tv4gl, folder, "built.tvsrc", source, ("-build", "-validate"))
    if "$info | Insights written to " + page_path + "\n" not in r.stdout:
        failures.append("build result lines: " + r.stdout + r.stderr)
    if r.stdout.find("Insights written") > r.stdout.find("Clean build"):
        failures.append("the insights line does not come before the clean-build line")
    p, _ = parse(page_path)
    for kind, name in (("cluster", "orders"), ("table", "customers"), ("extcall", "strlen")):
        if not any(l[3] and '"%s"' % kind in l[3] and l[2] == name for l in p.links):
            failures.append("no %s item %s" % (kind, name))
    if not any(l[3] and '"include"' in l[3] and l[2].endswith("shared.tvinc") for l in p.links):
        failures.append("no include item")


def check_link_refused(tv4gl, folder, failures):
    target = os.path.join(folder, "victim.txt")
    with open(target, "w") as f:
        f.write("keep\n")
    os.symlink(target, os.path.join(folder, "linked_insights.html"))
    run(tv4gl, folder, "linked.tvsrc", "OPTION INSIGHTS\nPRINT 1\n")
    with open(target) as f:
        if f.read() != "keep\n":
            failures.append("the page was written through a symbolic link")


def main():
    tv4gl = os.path.abspath(sys.argv[1])
    failures = []
    for check in (check_main, check_no_routines, check_build, check_link_refused):
        with tempfile.TemporaryDirectory() as folder:
            try:
                check(tv4gl, folder, failures)
            except Exception as e:  # a page that does not parse, a missing file
                failures.append("%s: %r" % (check.__name__, e))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
