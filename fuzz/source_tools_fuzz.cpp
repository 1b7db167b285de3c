// TVDEV's right-margin wrap and fill (ide/sourcetools/margin_wrap.h) and the
// tools files' readers (tools_file.h) on any text. The first byte chooses
// the margin (1 to 256), the second the run (fill, paragraph, source style,
// "fillstop", the automatic wrap), the rest is the document. Every run must
// end (a split that does not shorten its entry is refused), leave a model
// whose lines fit, and be taken back whole by one Undo. The same bytes read
// as a tools-file section go through the template decoding, the expansion
// parser and the maintenance dialogs' rows, whose written form reads back to
// the same rows.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "ide/editor/tvdev_edit.h"
#include "ide/sourcetools/margin_wrap.h"
#include "ide/sourcetools/tools_file.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "source tools: %s\n", what);
  std::abort();
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // As the settings files hand them over: blanks at both ends removed.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  if (size < 2 || size > 8192) return 0;
  WrapSettings settings;
  settings.margin = 1 + data[0];
  const uint8_t flags = data[1];
  settings.fillstop = (flags & 8) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  {
    TVDevEdit model;
    model.SetText(text);
    model.set_line_ends('\n', 0);
    const std::string before = model.GetAllText();
    const int32_t last = model.GetLastLine();
    SourceSelection sel;
    if (flags & 32) sel = {true, {0, 0}, {last, model.GetLineLength(last)}};
    MarginWrap wrap;
    bool changed = false;
    if (flags & 16) {
      SECEditLineCol cursor{last / 2, model.GetLineLength(last / 2) / (flags & 64 ? 1 : 2)};
      changed = wrap.AutoWrapLine(model, (flags & 4) != 0, false, &cursor, sel, settings);
      if (cursor.line < 0 || cursor.line > model.GetLastLine()) fail("the cursor left the text");
    } else {
      changed = wrap.Fixup(model, (flags & 4) != 0, {last / 2, 0}, sel, (flags & 1) != 0, (flags & 2) != 0, settings);
    }
    for (int32_t l = 0; l <= model.GetLastLine(); ++l)
      if (model.GetLineLength(l) > model.GetMaxLineLength()) fail("a line longer than the model holds");
    if (changed) {
      if (model.Undo() == nullptr) fail("a change without an undo record");
      if (model.GetAllText() != before) fail("one undo does not restore the text");
    } else if (model.GetAllText() != before) {
      fail("an unchanged run changed the text");
    }
  }

  {
    const std::vector<std::string> lines = lines_of(text);
    std::vector<std::string> subheads;
    (void)DecodeTemplate(lines, &subheads);
    (void)EncodeTemplate(text);
    ExpansionMap map;
    ParseExpansions(&map, lines);
    const std::vector<SubstRow> rows = FillFromSection(lines, false);
    bool plain = true;
    for (const SubstRow& r : rows)
      if (r.key.size() > kAbbreviationValueLimit || r.value.size() > kAbbreviationValueLimit ||
          r.key.find('=') != std::string::npos || r.key.empty())
        plain = false;
    if (plain && FillFromSection(lines_of([&] {
                                   std::string s;
                                   for (const std::string& l : BuildSectionText(rows)) s += l + "\n";
                                   return s;
                                 }()),
                                 false) != rows)
      fail("the rows written back read as other rows");
  }
  return 0;
}
