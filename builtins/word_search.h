// The search primitives behind the search built-ins: subsequence scan
// (str$scan), skipping a character set (str$skip_chars), whole-word match
// (str$match_word), case-blind containment and the two end tests. On bare
// texts so that other layers can call them. Pure functions apart from
// str$match_word, which leaves the word number in the side-result word.
// Interpreter thread only.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::builtins {

// str$scan: the position where the first character of chars is found when
// every character of chars is found in order (not necessarily adjacent) at
// or after start; 0 otherwise. Empty chars gives 1; a start below 2 counts
// as 1.
int32_t str$scan(int32_t n, const char* s, int32_t m, const char* chars, int32_t start);

// str$skip_chars: the first position at or after start whose character is
// not in chars (chars null: NUL, TAB and blank), 0 when there is none. An
// empty s gives 0; a start beyond s, or chars given but empty, gives start.
// A start below 2 counts as 1.
int32_t str$skip_chars(int32_t n, const char* s, int32_t m, const char* chars, int32_t start);

// str$match_word: the position of the first word of s (runs of 0-9, A-Z,
// a-z) at or after start that equals word case-blind (a word shorter than
// the sought text may match together with what follows it up to a word
// end); the side-result word gets the word's number counted from start.
// 0 when none, for an empty s or word, or when the compared stretch would
// run past the end of s.
int32_t str$match_word(int32_t n, const char* s, int32_t m, const char* word, int32_t start);

// 1 when t occurs in s (exact != 0: byte for byte; else a..z folded).
int text_contains(int32_t n, const char* s, int32_t m, const char* t, int exact);
// 1 when s begins / ends with t (an empty t: 1; t longer than s: 0).
int text_starts_with(int32_t n, const char* s, int32_t m, const char* t, int exact);
int text_ends_with(int32_t n, const char* s, int32_t m, const char* t, int exact);

// SAME's comparison: 1 when a and b are equal case-blind, after removing
// blank ends (leading NUL, TAB, blank; trailing NUL, TAB, LF, blank) unless
// untrimmed is non-zero.
int text_same(int32_t na, const char* a, int32_t nb, const char* b, int untrimmed);

// str$get_word (GETWORD$): word n of s into result, a word being a run of
// characters of set (null or empty: digits and letters) that does not begin
// with a blank. The side-result word gets the word's start, or 0 when there
// is no word n. A word table (up to 100,000 words) keyed by the SIDs of the
// text and the set answers repeated and sequential requests without a rescan.
// Returns 0 or the string store's status.
[[nodiscard]] int str$get_word(runtime::DESC_S* result, runtime::DESC_S* s, int32_t n, runtime::DESC_S* set);
// Forgets the word table (tests).
void word_table_reset();

}  // namespace tv::builtins
