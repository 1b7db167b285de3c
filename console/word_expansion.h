// What TAB does to the word before the cursor at the ">>> " prompt: the
// accumulate shortcut ("total+" becomes "total = total + "), the
// abbreviations ("os." becomes "open structure ") and statement completion.
// Called by the line editor in command-line mode. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::console {

class LineEditIo;

// The replacement TAB asks for: replace_count characters before the cursor by
// text, then one blank when add_blank. screen_used: a "Choices" menu was
// shown below the line, which ended with the cursor at the start of the
// edited line, so the editor shows the prompt and the field again.
struct WordReplacement {
  int32_t replace_count = 0;
  std::string text;
  bool add_blank = false;
  bool screen_used = false;
};

// tab$split_tokens: at most 30 tokens of a statement text (words upper-cased,
// quoted texts whole, other signs one by one); an empty token is appended
// when the text is empty or ends in a blank or "(".
std::vector<std::string> tab$split_tokens(std::string_view text);

// abbrev$accumulate: the accumulate shortcut for a text without blanks ending
// in "+" or "-"; false when it does not apply.
bool abbrev$accumulate(std::string_view text, WordReplacement& out);
// abbrev$expand: the abbreviation before the cursor (a word and "."), looked
// up without regard to case; false when there is none.
bool abbrev$expand(const std::vector<std::string>& tokens, WordReplacement& out);

// tab$expand_word: the expansion of the text left of the cursor (its leading
// blanks and digits are skipped). 0 with `out` filled, nonzero when nothing
// applies (the editor then beeps).
int tab$expand_word(std::string_view text, WordReplacement& out, LineEditIo& io);

}  // namespace tv::console
