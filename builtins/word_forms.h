// Two English word operations of SPRINTF: title case ("%T") and the plural
// of a word ("%p"). Table-driven, plain ASCII letters. Interpreter thread
// only (the plural table's letter index is built on first use).
#pragma once

#include <string>
#include <string_view>

namespace tv::builtins {

// text$title_case: the text lower-cased, then the first letter of each word
// upper-cased (and the letter after an apostrophe in second place, as in
// O'Neil, unless the word is a known contraction), except for minor words
// (a, an, and, of, the ...) that are not the first word. Words are runs of
// a-z; an apostrophe followed by a letter continues a word.
std::string text$title_case(std::string_view text);

// text$pluralize: the plural of a word: unchanged when it does not begin with
// a letter; the table's plural when the word is listed (case-blind; a word
// written with a capital first letter keeps it); else by its ending (y ->
// ies, o -> oes, f -> ves, fe -> ves, us -> i, um -> a, is -> es, ix -> ices in
// words of four letters or more,
// ez -> ezes, otherwise s). Upper-cased when the word's last character is an
// upper-case letter.
std::string text$pluralize(std::string_view word);

}  // namespace tv::builtins
