// The coding-insights page: head (style sheet, tooltips, the details of every
// item, the pop-up script), table of contents, program summary, one section
// per routine and one per item kind.
#include "builtins/insights_report.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "builtins/page_text.h"
#include "platform/file.h"

namespace tv::builtins {

namespace {

constexpr size_t kMaxShown = 500;      // routines and items per section
constexpr size_t kAdviceMax = 255;     // characters of advice

// The item kinds: the word the details object and the pop-up use, the
// section's anchor and heading. Indexed by kind (1..9).
struct KindInfo {
  const char* word;
  const char* anchor;
  const char* heading;
};
constexpr KindInfo kKinds[10] = {
    {"", "", ""},
    {"variable", "unused-variables", "Top Significant Unused Variables"},
    {"routine", "unused-routines", "Top Significant Unused Routines"},
    {"pass", "pass-statements", "Top Significant Pass Statements"},
    {"extcall", "extcalls", "Top Significant External Calls"},
    {"library", "library-statements", "Top Significant Library Statements"},
    {"include", "include-files", "Top Significant Include Files"},
    {"cluster", "cluster-statements", "Top Significant Clusters"},
    {"table", "open-table", "Top Significant Tables"},
    {"array", "array-statements", "Top Significant Arrays"},
};
// The details object's order, and the sections' order.
constexpr int kDetailsOrder[] = {1, 2, 3, 7, 8, 9, 5, 6, 4};
constexpr int kSectionOrder[] = {6, 1, 2, 8, 7, 9, 3, 5, 4};

// The summary's rows: label and, where the row has a section, its anchor.
struct TotalRow {
  const char* label;
  const char* anchor;  // null: no link
};
constexpr TotalRow kTotalRows[runtime::kTotalCount] = {
    {"Total Lines of Code", nullptr},   {"Adjusted Lines of Code", nullptr},
    {"Include Files", "include-files"}, {"Routines", "top-routines"},
    {"Variables", nullptr},             {"Unused Routines", "unused-routines"},
    {"Unused Variables", "unused-variables"}, {"Clusters", "cluster-statements"},
    {"Arrays", "array-statements"},     {"Database Tables", "open-table"},
    {"Literals", nullptr},              {"Constants", nullptr},
    {"PASS Statements", "pass-statements"}, {"External Libraries", "library-statements"},
    {"External Calls", "extcalls"},
};

constexpr const char kHead[] = R"(<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="tv4gl">
<title>Tarvex Coding Insights</title>
<style>
body { font-family: sans-serif; margin: 0; }
.toc { position: fixed; left: 0; top: 0; bottom: 0; width: 500px; overflow-y: auto; padding: 10px; background: #f4f4f4; box-sizing: border-box; }
.main { margin-left: 520px; padding: 10px; }
.good { color: green; }
.moderate { color: orange; }
.critical { color: red; }
.correct::before { content: "\2705  "; }
.issues::before { content: "\26A0\FE0F  "; }
.chart::before { content: "\1F4CA  "; }
.warning::before { content: "\2757  "; }
table { border-collapse: collapse; margin-bottom: 12px; }
th, td { border: 1px solid #ccc; padding: 4px 8px; text-align: left; }
a.metric, a.item { cursor: pointer; text-decoration: underline; }
#popup { display: none; position: absolute; background: #fff; border: 1px solid #888; padding: 8px; box-shadow: 2px 2px 6px #888; max-width: 480px; }
</style>
)";

constexpr const char kTooltips[] = R"(const tooltips = {
  complexity: "<b>Complexity</b> counts the decision points of a routine (IF, ELSE, SELECT, loops). Above 30 the routine is hard to test; above 90 it is hard to change safely.",
  lines_of_code: "<b>Lines of code</b> counts the statements of a routine, without blank lines and comments. Long routines are easier to understand when split.",
  nesting_depth: "<b>Nesting depth</b> is how deeply blocks sit inside one another. Three levels or more make a routine hard to follow.",
  cohesion: "<b>Cohesion</b> tells how closely the statements of a routine belong together. A routine should do one thing.",
  literals: "<b>Literals</b> counts the numbers and texts written into a routine's expressions. Named constants say what a value means and keep it in one place."
};
)";

constexpr const char kFunctions[] = R"(function place_popup(box, event) {
  let top = event.pageY - 150;
  if (top < 10) top = 10;
  box.style.left = (event.pageX + 10) + "px";
  box.style.top = top + "px";
  box.style.display = "block";
}
function close_button() {
  const b = document.createElement("button");
  b.textContent = "Close";
  b.onclick = hide_tooltip;
  return b;
}
function show_tooltip(keyword) {
  const box = document.getElementById("popup");
  box.innerHTML = tooltips[keyword] || "";
  box.appendChild(document.createElement("br"));
  box.appendChild(close_button());
  place_popup(box, window.event || { pageX: 20, pageY: 20 });
}
function show_popup(name, type, index) {
  const box = document.getElementById("popup");
  const entry = (details[type] || [])[index] || { name: name, filename: "unknown", line_number: 0 };
  box.textContent = "";
  const label = document.createElement("b");
  label.textContent = type.charAt(0).toUpperCase() + type.slice(1) + ": ";
  box.appendChild(label);
  box.appendChild(document.createTextNode(entry.name));
  box.appendChild(document.createElement("br"));
  box.appendChild(document.createTextNode("File: " + entry.filename));
  box.appendChild(document.createElement("br"));
  box.appendChild(document.createTextNode("Line: " + entry.line_number));
  box.appendChild(document.createElement("br"));
  box.appendChild(close_button());
  place_popup(box, window.event || { pageX: 20, pageY: 20 });
}
function hide_tooltip() {
  document.getElementById("popup").style.display = "none";
}
)";

constexpr const char kSuggestions[] =
    "<li>Reduce nesting: return early and move deep blocks into their own routines.</li>\n"
    "<li>Replace literals with named constants.</li>\n"
    "<li>Modularize large routines into smaller ones that each do one thing.</li>\n";

struct Item {
  const runtime::UnusedNode* node;
  int index;  // position in its kind's details array
};

std::string number_text(int64_t v) { return std::to_string(v); }

const char* file_or_unknown(const char* f) { return f != nullptr && *f != '\0' ? f : "unknown"; }

// The significance order of items: longer significant name first, then the
// whole names in byte order.
bool more_significant(const Item& a, const Item& b) {
  const int32_t la = runtime::routine$short_name_length(a.node->name);
  const int32_t lb = runtime::routine$short_name_length(b.node->name);
  if (la != lb) return la > lb;
  return std::strcmp(a.node->name, b.node->name) < 0;
}

std::vector<const runtime::RoutineRecord*> routines_by_complexity() {
  std::vector<const runtime::RoutineRecord*> list;
  for (const runtime::RoutineRecord* r = runtime::routine_list_head()->next; r != nullptr; r = r->next)
    list.push_back(r);
  // Highest first; equal complexities keep their compile order.
  std::stable_sort(list.begin(), list.end(), [](const runtime::RoutineRecord* a, const runtime::RoutineRecord* b) {
    return a->metrics.complexity > b->metrics.complexity;
  });
  return list;
}

void append_details(std::string& p, const std::vector<Item> (&items)[10]) {
  p += "const details = {\n";
  bool first_kind = true;
  for (int kind : kDetailsOrder) {
    if (!first_kind) p += ",\n";
    first_kind = false;
    p += std::string("  ") + kKinds[kind].word + ": [";
    bool first = true;
    for (const Item& it : items[kind]) {
      p += first ? "\n" : ",\n";
      first = false;
      p += "    { name: " + js(it.node->name) + ", filename: " + js(file_or_unknown(it.node->file_name)) +
           ", line_number: " + number_text(it.node->line_number) + " }";
    }
    p += first ? "]" : "\n  ]";
  }
  p += "\n};\n";
}

std::string metric_row(const char* label, const char* metric, int64_t value) {
  const char* rating = insights$rating(metric, value);
  return std::string("<tr><td><a class=\"metric\" onclick=\"show_tooltip(&quot;") + metric + "&quot;)\">" + label +
         "</a></td><td class=\"" + rating + "\">" + number_text(value) + "</td><td class=\"" + rating + "\">" +
         rating + "</td></tr>\n";
}

void append_routine(std::string& p, const runtime::RoutineRecord* r) {
  const char* name = r->name != nullptr ? r->name : "";
  const char* rating = insights$rating("complexity", r->metrics.complexity);
  const char* mark = std::strcmp(rating, "good") == 0 ? "correct" : "issues";
  p += "<div class=\"routine\">\n<h3 id=\"" + html(name) + "\" class=\"" + mark + "\">Routine: " + html(name) +
       "</h3>\n";
  p += "<p>Filename: " + html(file_or_unknown(r->file_name)) + "<br>Line#: " + number_text(r->line_number) +
       "</p>\n";
  p += "<table>\n<tr><th>Metric</th><th>Value</th><th>Status</th></tr>\n";
  p += metric_row("Complexity", "complexity", r->metrics.complexity);
  p += metric_row("Lines of Code (Adjusted)", "lines_of_code", r->metrics.values[runtime::kMetricLines]);
  p += metric_row("Literals", "literals", r->metrics.values[runtime::kMetricLiterals]);
  p += "<tr><td>Suggestions</td><td colspan=\"2\">" + insights$advice(r->metrics) + "</td></tr>\n</table>\n</div>\n";
}

void append_section(std::string& p, int kind, const std::vector<Item>& items) {
  const KindInfo& k = kKinds[kind];
  p += std::string("<h2 id=\"") + k.anchor + "\" class=\"chart\">" + k.heading + "</h2>\n";
  if (items.empty()) return;
  std::vector<Item> sorted = items;
  std::stable_sort(sorted.begin(), sorted.end(), more_significant);
  if (sorted.size() > kMaxShown) sorted.resize(kMaxShown);
  p += "<table>\n<tr><th>Name</th></tr>\n";
  for (const Item& it : sorted) {
    // The handler's arguments are script strings, escaped again for the attribute.
    const std::string call =
        "show_popup(" + js(it.node->name) + ", " + js(k.word) + ", " + number_text(it.index) + ")";
    p += "<tr><td><a class=\"item\" onclick=\"" + html(call) + "\">" + html(it.node->name) + "</a></td></tr>\n";
  }
  p += "</table>\n";
}

}  // namespace

InsightsSettings& insights_settings() {
  static InsightsSettings settings;
  return settings;
}

const char* insights$rating(std::string_view metric, int64_t value) {
  if (metric == "complexity" || metric == "lines_of_code")
    return value <= 30 ? "good" : value <= 90 ? "moderate" : "critical";
  if (metric == "nesting_depth") return value < 3 ? "good" : value <= 4 ? "moderate" : "critical";
  if (metric == "cohesion") return value >= 90 ? "good" : value >= 70 ? "moderate" : "critical";
  if (metric == "literals") return value < 16 ? "good" : value <= 30 ? "moderate" : "critical";
  return "moderate";
}

std::string insights$advice(const runtime::RoutineMetrics& m) {
  std::string advice;
  if (m.values[runtime::kMetricAdvice1] > 10 || m.values[runtime::kMetricAdvice2] > 4 || m.complexity > 20) {
    advice = "Simplify logic and decompose into smaller <a href=\"" + html(insights_settings().decompose_address) +
             "\" target=\"_blank\">local routines.</a>";
  } else if (m.values[runtime::kMetricLiterals] <= 20) {
    advice = "Routine is well-optimized. No changes needed.";
  } else {
    advice = "Where possible, replace literals with named constants.";
  }
  if (advice.size() > kAdviceMax) advice.resize(kAdviceMax);
  return advice;
}

std::string insights$page(const InsightsSummary& summary) {
  std::vector<Item> items[10];
  for (const runtime::UnusedNode* n = runtime::unused_list_head()->next; n != nullptr; n = n->next) {
    if (n->kind < 1 || n->kind > 9 || n->name == nullptr) continue;
    std::vector<Item>& of_kind = items[n->kind];
    of_kind.push_back({n, static_cast<int>(of_kind.size())});
  }
  std::vector<const runtime::RoutineRecord*> routines = routines_by_complexity();
  const runtime::RoutineRecord* most = routines.empty() ? nullptr : routines.front();
  if (routines.size() > kMaxShown) routines.resize(kMaxShown);

  std::string p = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n";
  p += kHead;
  p += "<script>\n";
  p += kTooltips;
  append_details(p, items);
  p += kFunctions;
  p += "</script>\n</head>\n<body>\n";

  if (!routines.empty()) {
    p += "<div class=\"toc\">\n<h2 id=\"top-routines\">Top Routines by Complexity</h2>\n";
    p += "<p><a href=\"#program-summary\">Program Summary</a></p>\n<ul>\n";
    for (const runtime::RoutineRecord* r : routines) {
      const char* name = r->name != nullptr ? r->name : "";
      const char* rating = insights$rating("complexity", r->metrics.complexity);
      p += std::string("<li><a class=\"") + rating + (std::strcmp(rating, "good") == 0 ? " correct" : " issues") +
           "\" href=\"#" + html(name) + "\">" + html(name) + "</a></li>\n";
    }
    p += "</ul>\n</div>\n";
  }

  p += "<div class=\"main\">\n<h1>Coding Insights to Reduce Future Technical Debt</h1>\n";
  const std::string program = summary.program.empty() ? "unknown" : summary.program;
  p += "<h2 id=\"program-summary\">Program Summary of " + html(program) + "</h2>\n";
  p += "<p>(Compiled On: " + html(summary.compiled_on) + ")</p>\n";
  p += "<table>\n<tr><th>Metric</th><th>Value</th></tr>\n";
  for (int i = 0; i < runtime::kTotalCount; ++i) {
    const TotalRow& row = kTotalRows[i];
    const bool link = row.anchor != nullptr && !(i == runtime::kTotalRoutines && routines.empty());
    p += "<tr><td>";
    p += link ? std::string("<a href=\"#") + row.anchor + "\">" + row.label + "</a>" : std::string(row.label);
    p += "</td><td>" + number_text(summary.totals[i]) + "</td></tr>\n";
  }
  p += "</table>\n<h3>Summary Notes</h3>\n<ul>\n";
  p += "<li>Most complex routine: " + html(most != nullptr && most->name != nullptr ? most->name : "none") +
       " (complexity " + number_text(most != nullptr ? most->metrics.complexity : 0) + ")</li>\n";
  p += kSuggestions;
  p += "</ul>\n";

  for (const runtime::RoutineRecord* r : routines) append_routine(p, r);
  for (int kind : kSectionOrder) append_section(p, kind, items[kind]);

  p += "<div id=\"popup\"></div>\n</div>\n</body>\n</html>\n";
  return p;
}

bool write_insights_report(int fd, const InsightsSummary& summary) {
  const std::string page = insights$page(summary);
  const int st = platform::file_pwrite(fd, page.data(), page.size(), 0);
  platform::file_close(fd);
  return st == 0;
}

}  // namespace tv::builtins
