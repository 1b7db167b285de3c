// The editor's search and Replace All over any pattern and text: byte 0
// holds the options (bit 0 match case, 1 whole word, 2 regular expression,
// 3 Preserve Case, 4 backward, 5 wrap), bytes 1 and 2 the lengths of the
// pattern and the replacement, then the pattern, the replacement and the
// text. Every match found lies in the text and, for plain patterns, holds
// the pattern; a plain Replace All matching case without whole words makes
// as many replacements as there are occurrences; Replace All ends, and when
// it changed the text one Undo gives the original back. A difference
// aborts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "ide/editor/editor.h"

namespace {

using namespace tv::ide;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "find/replace: %s\n", what);
  std::abort();
}

bool same_folded(std::string_view a, std::string_view b, bool match_case) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (!match_case) {
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    }
    if (x != y) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t plen = data[1] % 16;
  const size_t rlen = data[2] % 16;
  if (size < 3 + plen + rlen) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string pattern(bytes.substr(0, plen));
  std::string replacement(bytes.substr(plen, rlen));
  const std::string text(bytes.substr(plen + rlen).substr(0, 4096));
  FindOptions options{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0};

  SECEdit model;
  model.SetText(text);
  model.set_line_ends('\n', 0);
  model.ClearHistory();
  const std::string before = model.GetAllText();

  TextPattern compiled(pattern, options);
  const auto m = FindText(model, {0, 0}, compiled, (flags & 16) == 0, (flags & 32) != 0);
  if (m) {
    if (!model.IsValidPosition(m->start.line, m->start.col) || !model.IsValidPosition(m->end.line, m->end.col) ||
        m->end < m->start)
      fail("a match outside the text");
    if (!options.regular_expression) {
      std::string found;
      (void)model.GetText(&found, m->start.line, m->start.col, m->end.line, m->end.col);
      if (!same_folded(found, pattern, options.match_case)) fail("a plain match that is not the pattern");
    }
  }

  // Plain, matching case, no whole words: the occurrences of each line.
  const bool counted = compiled.valid() && !options.regular_expression && options.match_case && !options.whole_word &&
                       pattern.find('\n') == std::string::npos;
  size_t expected = 0;
  if (counted)
    for (int32_t l = 0; l < model.GetLineCount(); ++l)
      for (size_t at = model.line_text(l).find(pattern); at != std::string_view::npos;
           at = model.line_text(l).find(pattern, at + pattern.size()))
        ++expected;

  ReplaceAllRequest request;
  request.pattern = &compiled;
  request.replacement = replacement;
  request.preserve_case = (flags & 8) != 0;
  request.wrap = (flags & 32) != 0;
  const ReplaceAllResult r = replace_all(model, request);
  if (counted && !r.too_long && static_cast<size_t>(r.count) != expected) fail("a plain count that differs");
  if (model.GetAllText() != before) {   // (an empty match replaced by nothing changes nothing)
    if (model.Undo() == nullptr) fail("no undo after a Replace All");
    if (model.GetAllText() != before) fail("the undo did not give the text back");
    if (model.undo_count() != 0) fail("Replace All was more than one undo step");
  }
  return 0;
}
