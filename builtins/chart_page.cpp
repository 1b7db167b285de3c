// The chart model and the HTML page writer.
#include "builtins/chart_page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/page_text.h"
#include "interp/chart_handlers.h"
#include "platform/file_replace.h"
#include "runtime/filespec.h"

namespace tv::builtins {

namespace {

constexpr size_t kMaxPieLabels = 5000;

// Chart-wide settings by number (1..21); integers for 12 and 19..21.
enum ChartSetting {
  kTitle = 1, kCanvasStyle, kTitleStyle, kOutput, kType, kSize, kBackgroundColor, kFont, kLegendPosition,
  kDefaultColors, kAnimationType, kAnimationDuration, kXAxisLabel, kYAxisLabel, kXStyle, kYStyle, kXTickStyle,
  kYTickStyle, kEmbed, kStacked, kIndexAxis
};
// Data-point settings (22..36).
enum PointSetting {
  kLabel = 22, kDataset, kXAxis, kYAxis, kValue, kPercentage, kPointBackground, kPointBorder, kWidth, kHeight,
  kTextColor, kTooltip, kHighlight, kPointRadius, kLink
};

struct Point {
  std::string label = "Data Point";
  std::string dataset = "Default";
  std::optional<std::string> x_axis, y_axis, value, tooltip, link, highlight;
  std::string background, border;
  int32_t point_radius = 4;
  double percentage = 0;
};

struct Chart {
  std::optional<std::string> text[kIndexAxis + 1];  // text settings by number
  int32_t integer[kIndexAxis + 1] = {};             // integer settings by number
  std::vector<Point> points;
};

Chart g_chart;

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

const std::string& text_or(int setting, const std::string& fallback) {
  const auto& t = g_chart.text[setting];
  return t ? *t : fallback;
}
std::string stored_type() { return g_chart.text[kType].value_or(""); }

bool same_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Setting the type applies its defaults.
void set_type(std::string_view given) {
  struct Defaults {
    const char* given;
    const char* stored;
    const char* title;
    const char* x;
    const char* y;
  };
  static constexpr Defaults kTypes[] = {
      {"bar", "bar", "Bar Chart", "Categories", "Values"},
      {"hbar", "bar", "Horizontal Bar Chart", "Values", "Categories"},
      {"line", "line", "Line Chart", "Time", "Values"},
      {"pie", "pie", "Pie Chart", "", ""},
      {"donut", "donut", "Donut Chart", "", ""},
  };
  Defaults d{"", nullptr, "My Chart", "X-Axis", "Y-Axis"};
  for (const Defaults& t : kTypes)
    if (same_nocase(given, t.given)) d = t;
  g_chart.text[kType] = d.stored ? std::string(d.stored) : std::string(given);
  g_chart.text[kSize] = "600px";
  g_chart.text[kBackgroundColor] = "#FFFFFF";
  g_chart.text[kFont] = "Arial, 16px";
  g_chart.text[kLegendPosition] = "top";
  g_chart.text[kDefaultColors] = "#4CAF50,#FFEB3B,#F44336";
  g_chart.text[kTitle] = d.title;
  g_chart.text[kXAxisLabel] = d.x;
  g_chart.text[kYAxisLabel] = d.y;
  if (same_nocase(given, "hbar")) g_chart.integer[kIndexAxis] = 1;
}

void chart_setting(int setting, const interp::ChartValue& v) {
  if (setting < 1 || setting > kIndexAxis) return say("Error in update_chart_static: Invalid info_type.\n");
  if (v.kind == 1) {
    g_chart.integer[setting] = v.integer;
    return;
  }
  if (setting == kType) return set_type(v.text);
  g_chart.text[setting] = std::string(v.text);
}

void new_point() {
  Point p;
  const std::string type = stored_type();
  if (g_chart.text[kType].has_value()) {
    if (same_nocase(type, "bar")) p.background = "#4CAF50", p.border = "#388E3C";
    else if (same_nocase(type, "line")) p.background = "#36A2EB", p.border = "#007BFF";
    else if (same_nocase(type, "pie") || same_nocase(type, "donut")) p.background = "#FF6384", p.border = "#FFFFFF";
    else p.background = "#808080", p.border = "#000000";
  } else {
    p.background = "#808080", p.border = "#000000", p.point_radius = 2;
  }
  g_chart.points.push_back(std::move(p));
}

void point_setting(int setting, const interp::ChartValue& v) {
  if (g_chart.points.empty()) return say("No current CHART_DETAIL to update.\n");
  Point& p = g_chart.points.back();
  const std::string text(v.text);
  switch (setting) {
    case kLabel: p.label = text; break;
    case kDataset: p.dataset = text; break;
    case kXAxis: p.x_axis = text; break;
    case kYAxis: p.y_axis = text; break;
    case kValue: p.value = text; break;
    case kPercentage: p.percentage = v.real; break;
    case kPointBackground: p.background = text; break;
    case kPointBorder: p.border = text; break;
    case kTooltip: p.tooltip = text; break;
    case kHighlight: p.highlight = text; break;
    case kPointRadius: p.point_radius = v.integer; break;
    case kLink: p.link = text; break;
    default: say("Error in set_chart_detail: Invalid info_type.\n");
  }
}

// ---- Escaping -------------------------------------------------------------------------

std::string js_or_null(const std::optional<std::string>& s) { return s ? js(*s) : "null"; }

// A CSS value (a width): only the characters of lengths, colours and calc().
std::string css(std::string_view s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) || std::string_view(" #%.,()-+*/").find(c) != std::string_view::npos)
      out += c;
  return out;
}

// A value written as a number: the text when it is one, else null.
std::string number(const std::optional<std::string>& s) {
  if (!s) return "null";
  std::string t(*s);
  t.erase(0, t.find_first_not_of(" \t"));
  t.erase(t.find_last_not_of(" \t") + 1);
  if (t.empty()) return "null";
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(d)) return "null";
  if (t.find_first_not_of("0123456789+-.eE") != std::string::npos) return "null";  // no hex, inf, nan
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// ---- The page ---------------------------------------------------------------------------

std::string script_address() {
  const char* env = std::getenv("TV_CHART_SCRIPT");
  return env != nullptr && *env != '\0' ? env : kChartScriptDefault;
}

std::string head(const std::string& title, const char* aspect, const char* canvas_id, bool canvas_style) {
  std::string p = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n";
  p += "  <meta charset=\"UTF-8\">\n";
  p += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  p += "  <title>" + html(title) + "</title>\n";
  p += "  <script src=\"" + html(script_address()) + "\"></script>\n";
  p += "  <style>\n    #chartContainer {\n      width: " + css(text_or(kSize, "600px")) + ";\n      aspect-ratio: ";
  p += aspect;
  p += ";\n      margin: 0 auto;\n    }\n    canvas {\n      width: 100%;\n      height: 100%;\n      display: block;\n"
       "    }\n  </style>\n</head>\n<body>\n";
  p += "  <h1 style='margin-bottom: 20px; text-align: center;'>";
  if (g_chart.text[kTitleStyle])
    p += "<span style=\"" + html(*g_chart.text[kTitleStyle]) + "\">" + html(title) + "</span>";
  else
    p += html(title);
  p += "</h1>\n  <div id=\"chartContainer\">\n    <canvas id=\"";
  p += canvas_id;
  p += "\"";
  if (canvas_style && g_chart.text[kCanvasStyle]) p += " style=\"" + html(*g_chart.text[kCanvasStyle]) + "\"";
  p += "></canvas>\n  </div>\n";
  return p;
}

// The two style functions of the script.
constexpr const char* kStyleFunctions = R"(      function parseStyle(text) {
        const style = {};
        if (!text) return style;
        for (const part of text.split(';')) {
          const at = part.indexOf(':');
          if (at < 0) continue;
          const key = part.slice(0, at).trim().toLowerCase();
          if (key) style[key] = part.slice(at + 1).trim();
        }
        return style;
      }
      function conditionalQuote(value) {
        return /^[0-9.]+$/.test(value) ? Number(value) : value;
      }
      function mapStyleToChartOptions(style) {
        const options = {};
        const font = {};
        if (style['font-size']) font.size = parseFloat(style['font-size']);
        if (style['font-weight']) font.weight = conditionalQuote(style['font-weight']);
        if (style['font-family']) font.family = style['font-family'];
        if (style['font-style']) font.style = style['font-style'];
        if (style['line-height']) font.lineHeight = conditionalQuote(style['line-height']);
        if (Object.keys(font).length) options.font = font;
        if (style['color']) options.color = style['color'];
        console.log('Generated chart options : ', options);
        return options;
      }
)";

// Opens a point's link (web addresses only) when it is clicked.
constexpr const char* kClickHandler = R"(        onClick: function (event, elements, chart) {
          if (!elements.length) return;
          const e = elements[0];
          const link = chart.data.datasets[e.datasetIndex].data[e.index].link;
          if (/^https?:\/\//i.test(link || '')) window.open(link, '_blank', 'noopener');
        },
)";

std::string axis(const char* name, int label, int title_style, int tick_style, const char* fallback) {
  std::string a = "          ";
  a += name;
  a += ": {\n            title: Object.assign({display: true, text: " + js(text_or(label, fallback)) +
       "}, mapStyleToChartOptions(parseStyle(" + js(text_or(title_style, "")) + "))),\n";
  a += "            ticks: mapStyleToChartOptions(parseStyle(" + js(text_or(tick_style, "")) + "))\n          },\n";
  return a;
}

// Bar, line and scatter pages.
std::string xy_page(const char* type, const char* canvas_id, bool canvas_style) {
  const std::string title = text_or(kTitle, "My Chart");
  std::string p = head(title, "2", canvas_id, canvas_style);
  if (g_chart.points.empty()) std::fputs("Error: Invalid file or chart details pointer.\n", stderr);
  const bool horizontal = g_chart.integer[kIndexAxis] != 0;
  p += "  <script>\n    const labels = [];\n    const datasets = [];\n";
  p += "    function datasetNamed(name) {\n"
       "      let d = datasets.find(function (s) { return s.label === name; });\n"
       "      if (!d) {\n"
       "        d = {label: name, data: [], backgroundColor: [], borderColor: [], borderWidth: 2};\n"
       "        datasets.push(d);\n"
       "      }\n"
       "      return d;\n"
       "    }\n";
  // The point's category sits on the index axis: y for horizontal bars.
  p += "    function addPoint(dataset, background, border, category, value, radius, tooltip, link) {\n"
       "      const d = datasetNamed(dataset);\n"
       "      d.backgroundColor.push(background);\n"
       "      d.borderColor.push(border);\n"
       "      if (!labels.includes(category)) labels.push(category);\n";
  p += horizontal ? "      d.data.push({x: value, y: category, pointRadius: radius, tooltip: tooltip, link: link});\n"
                  : "      d.data.push({x: category, y: value, pointRadius: radius, tooltip: tooltip, link: link});\n";
  p += "    }\n";
  for (const Point& pt : g_chart.points) {
    std::optional<std::string> tooltip = pt.tooltip;
    if (!tooltip && pt.link) tooltip = " (Click for more)";
    p += "    addPoint(" + js(pt.dataset.empty() ? std::string("Unnamed Dataset") : pt.dataset) + ", " +
         js(pt.background.empty() ? std::string("#36A2EB") : pt.background) + ", " +
         js(pt.border.empty() ? std::string("#000000") : pt.border) + ", " +
         js(pt.x_axis.value_or("Unlabeled")) + ", " + js_or_null(pt.value ? pt.value : pt.y_axis) + ", " +
         std::to_string(pt.point_radius > 0 ? pt.point_radius : 4) + ", " + js_or_null(tooltip) + ", " +
         js(pt.link.value_or("")) + ");\n";
  }
  p += "    document.addEventListener('DOMContentLoaded', function () {\n";
  p += kStyleFunctions;
  p += "      const chartData = {labels: labels, datasets: datasets};\n";
  p += "      for (const d of datasets) {\n"
       "        d.pointRadius = function (ctx) { return (ctx.raw && ctx.raw.pointRadius) || 3; };\n"
       "      }\n";
  p += "      const config = {\n        type: " + js(std::string(type)) + ",\n        data: chartData,\n";
  p += "        options: {\n";
  if (horizontal) p += "        indexAxis: 'y',\n";
  p += "        responsive: true,\n        maintainAspectRatio: false,\n";
  p += kClickHandler;
  p += "        plugins: {\n          legend: {position: " + js(text_or(kLegendPosition, "top")) + "},\n";
  p += "          tooltip: {callbacks: {label: function (ctx) {\n"
       "            if (ctx.raw && ctx.raw.tooltip) return ctx.raw.tooltip;\n"
       "            return ctx.label + ': ' + ctx.formattedValue;\n"
       "          }}}\n        },\n";
  p += "        scales: {\n";
  p += axis("x", kXAxisLabel, kXStyle, kXTickStyle, "X-Axis");
  p += axis("y", kYAxisLabel, kYStyle, kYTickStyle, "Y-Axis");
  p += "        }\n        }\n      };\n";
  p += "      new Chart(document.getElementById('" + std::string(canvas_id) + "'), config);\n";
  p += "    });\n  </script>\n</body>\n</html>\n";
  return p;
}

// Pie and doughnut pages.
std::string round_page(bool doughnut) {
  const std::string title = text_or(kTitle, doughnut ? "Donut Chart" : "Pie Chart");
  const char* canvas_id = doughnut ? "doughnutChart" : "pieChart";
  std::string p = head(title, "1", canvas_id, false);
  std::vector<std::string> labels;
  bool over = false;
  for (const Point& pt : g_chart.points) {
    if (!pt.x_axis || std::find(labels.begin(), labels.end(), *pt.x_axis) != labels.end()) continue;
    if (labels.size() == kMaxPieLabels) {
      if (!over) std::fprintf(stderr, "Error: Exceeded maximum number of unique labels (%d).\n", int(kMaxPieLabels));
      over = true;
      continue;
    }
    labels.push_back(*pt.x_axis);
  }
  auto list = [&](auto item) {
    std::string s;
    for (size_t i = 0; i < g_chart.points.size(); ++i) s += (i ? ", " : "") + item(g_chart.points[i]);
    return s;
  };
  p += "  <script>\n    const chartData = {\n      labels: [";
  for (size_t i = 0; i < labels.size(); ++i) p += (i ? ", " : "") + js(labels[i]);
  p += "],\n      datasets: [{\n        label: " + js(title) + ",\n";
  p += "        data: [" + list([](const Point& pt) { return number(pt.value ? pt.value : pt.y_axis); }) + "],\n";
  p += "        backgroundColor: [" +
       list([](const Point& pt) { return js(pt.background.empty() ? std::string("#36A2EB") : pt.background); }) +
       "],\n";
  p += "        borderColor: [" +
       list([](const Point& pt) { return js(pt.border.empty() ? std::string("#000000") : pt.border); }) + "],\n";
  p += doughnut ? "        borderWidth: 1\n" : "        borderWidth: 2\n";
  p += "      }]\n    };\n";
  p += "    const customTooltips = [" + list([](const Point& pt) { return js_or_null(pt.tooltip); }) + "];\n";
  p += "    const config = {\n      type: '" + std::string(doughnut ? "doughnut" : "pie") + "',\n      data: chartData,\n";
  p += "      options: {\n        responsive: true,\n        maintainAspectRatio: false,\n";
  p += "        plugins: {\n          legend: {position: " + js(text_or(kLegendPosition, "top")) + "},\n";
  p += "          tooltip: {callbacks: {label: function (ctx) {\n"
       "            const custom = customTooltips[ctx.dataIndex];\n"
       "            return custom ? custom : ctx.label + ': ' + ctx.raw;\n"
       "          }}}\n        }\n      }\n    };\n";
  p += "    new Chart(document.getElementById('" + std::string(canvas_id) + "'), config);\n";
  p += "  </script>\n</body>\n</html>\n";
  return p;
}

// Writes the page over the output file at once (a reader sees the old page or
// the new one); an unsupported type leaves the file empty.
void write_page() {
  if (!g_chart.text[kOutput] || g_chart.text[kOutput]->empty())
    return say("Error: Output file not specified in chart_static.\n");
  std::string path = *g_chart.text[kOutput];
  runtime::folder_slashes(&path);
  const std::string type = stored_type();
  std::string page;
  bool known = true;
  if (same_nocase(type, "bar")) page = xy_page("bar", "barChart", true);
  else if (same_nocase(type, "pie")) page = round_page(false);
  else if (same_nocase(type, "line")) page = xy_page("line", "lineChart", false);
  else if (same_nocase(type, "scatter")) page = xy_page("scatter", "scatterChart", false);
  else if (same_nocase(type, "donut") || same_nocase(type, "doughnut")) page = round_page(true);
  else known = false;
  if (platform::file_replace_contents(path.c_str(), page.data(), page.size()) != 0) {
    std::printf("Error: Unable to open file '%s' for writing.\n", path.c_str());
    std::fflush(stdout);
    return;
  }
  if (!known) {
    std::printf("Error: Unsupported chart type '%s'.\n", type.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

void install_chart_generator() {
  interp::ChartHooks& h = interp::chart_hooks();
  h.start = [] { g_chart = Chart{}; };
  h.chart_setting = chart_setting;
  h.new_point = new_point;
  h.point_setting = point_setting;
  h.write = write_page;
}

}  // namespace tv::builtins
