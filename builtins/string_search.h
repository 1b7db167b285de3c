// String search and separated lists: the substring search str$position, the
// separator search that respects quoted sections, the item look-up in comma
// lists, splitting into pieces (plain or element mode) with a one-entry split
// cache and an eight-entry resume cache keyed by SIDs, and the abbreviation
// match behind ITEM. Callers: string built-ins, the console, date and mask
// parsers, the debugger. Interpreter thread only: the caches and the
// side-result word are process-wide and unlocked.
//
// Positions are 1-based; a character is one byte; case-blind compares fold
// only a..z. Nothing here raises an error: absent pieces and out-of-range
// positions give 0 or the empty string.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::builtins {

using runtime::DESC_S;

// Longest piece list the split cache answers.
inline constexpr int kSplitCachePieces = 1000;
inline constexpr int kResumeCacheEntries = 8;

// str$position over bare texts: 1-based start of t in s, 0 if none.
// start >= 1 (0 counts as 1): the first occurrence starting at or after start.
// start = -k: the rightmost occurrence ending at or before character n - k + 1.
// An empty t gives min(n, max(|start|, 1)).
int32_t text_position(int32_t n, const char* s, int32_t m, const char* t, int32_t start);
// The same on descriptors (views resolved).
int32_t str$position(DESC_S* s, DESC_S* t, int32_t start);

// str$skip_quoted: the 1-based position of the next `quote` at or after
// `position` (the character after the opening quote), 0 when none.
int32_t str$skip_quoted(int32_t length, const char* text, int32_t position, char quote);

// The first occurrence of sep at or after start that does not begin inside a
// quoted section (" or ', unless that is sep's first character); an unclosed
// quote hides every later separator (0). An empty sep gives 1.
int32_t text_position_outside_quotes(int32_t n, const char* s, int32_t m, const char* sep, int32_t start);
int32_t str$position_outside_quotes(DESC_S* s, DESC_S* sep, int32_t start);

// list$item_position: the number of the first item of a comma list equal to
// item (blanks before an item skipped, trailing blanks kept; exact = 0 folds
// a..z), 0 when absent.
int32_t list$item_position(DESC_S* list, DESC_S* item, int exact);
int32_t text_item_position(int32_t n, const char* list, int32_t m, const char* item, int exact);

// list$split: the number of pieces of s at sep (plain != 0: exact pieces;
// else element mode: blanks skipped and quoted sections kept whole). 0 for an
// empty s or sep. A count of at most 1000 replaces the split cache.
int32_t list$split(DESC_S* s, DESC_S* sep, int plain);

// list$piece: piece n of s at sep into result (trimmed != 0: element mode, the
// piece trimmed by str$trim_blank_ends). Sets the side-result word to the
// piece's start when the piece exists. Returns 0 or the status of the string
// store (217 STROVF).
[[nodiscard]] int list$piece(DESC_S* result, DESC_S* s, int32_t n, DESC_S* sep, int trimmed);

// list$match_abbrev (ITEM): the number of the element of the comma list that
// text abbreviates (case-blind), its negative when a second element matches
// too, 0 for none. An empty text matches every element.
int32_t list$match_abbrev(DESC_S* list, DESC_S* text);

// str$trim_blank_ends: s without leading NUL, TAB and blank and trailing NUL,
// TAB, LF and blank, into result. Returns the store's status.
[[nodiscard]] int str$trim_blank_ends(DESC_S* result, DESC_S* s);

// Empties both caches (a new process state; tests).
void list_caches_reset();

}  // namespace tv::builtins
