// The language's own pattern notation (not regular expressions): its compiler,
// the backtracking matcher, the 100-slot cache of compiled patterns keyed by
// the pattern text's SID, and replacement by rule lists (pattern, separator,
// replacement, delimiter) with a 10-slot rule cache. Callers: PATTERN and
// REPLACE$, the console's validation rules. Interpreter thread only: the
// caches and the match work areas are process-wide and unlocked.
//
// The matcher keeps its choice points on a heap stack, never on the C stack,
// so no pattern and no text length can exhaust the thread's stack.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/descriptor.h"

namespace tv::builtins {

// Node operation codes (see pattern_matcher.cpp for the internal ones above 12).
enum PatternOp : uint8_t {
  kPatEnd = 0,
  kPatLiteral = 1,
  kPatAny = 2,
  kPatClass = 3,
  kPatBranch = 4,
  kPatCaptureStart = 5,
  kPatCaptureEnd = 6,
  kPatBackReference = 7,
  kPatWordStart = 8,
  kPatWordEnd = 9,
  kPatLiteralAnyCase = 10,
  kPatLineStart = 11,
  kPatLineEnd = 12,
  kPatRepeatMark = 13,    // records where one pass of a repeated item began
  kPatRepeatBranch = 14,  // after a repeated item: repeat or leave
};

struct PatternNode {
  uint8_t op = kPatEnd;
  uint8_t arg = 0;       // character, group number
  uint8_t work = 0;      // scratch flag of the compiler's walks
  uint8_t greedy = 0;    // kPatRepeatBranch: 1 = further repetitions are tried first
  int32_t next = -1;     // next node
  int32_t alt = -1;      // alternative, tried first by the matcher
  int32_t extra = -1;    // class: set index; repeat nodes: repetition slot (-1 none)
};

// A compiled pattern: the literal kind (text with "~" escapes removed, found
// by plain substring search) or a node chain.
struct CompiledPattern {
  bool literal = false;
  std::string text;                     // the literal kind's text
  std::vector<PatternNode> nodes;       // node 0 is the end node
  std::vector<std::array<uint64_t, 4>> sets;  // class members, 256 bits each
  int32_t entry = 0;
  int32_t groups = 0;                   // capture groups opened
  int32_t repeat_slots = 0;
  bool can_be_empty = true;             // some way reaches the end consuming nothing
  std::array<uint64_t, 4> first{};      // bytes a non-empty match can begin with
  int required = -1;                    // a byte every match contains (-1: none known)
};

// pattern$compile: the compiled pattern, or null when the text is illegal.
std::unique_ptr<CompiledPattern> pattern$compile(const char* text, int32_t length);

// The text a search runs over: `s` with `before` logically in front of it
// (what replacement has already written; only the anchors look at it).
struct PatternSubject {
  const char* s = nullptr;
  int32_t n = 0;
  const char* before = nullptr;
  int32_t before_n = 0;
};

// pattern$search: the first match at or after 1-based start (start..n+1).
// Returns its start (1-based, 0 when none) and sets end_out to its last
// character (start - 1 for an empty match). With report_marked and group 1
// taking part, the result is group 1's start and the end the character
// before the last capture end. Capture texts stay readable through
// pattern_group until the next search.
int32_t pattern$search(const CompiledPattern& p, const PatternSubject& subject, int32_t start, bool report_marked,
                       int32_t* end_out);
// Group g's text of the last successful search (1-based offsets into the
// subject's s); false when the group took no part.
bool pattern_group(int g, int32_t* start_out, int32_t* length_out);

// pattern$cache_lookup: the compiled pattern of a descriptor through the
// 100-slot cache (a slot that failed to compile answers null again).
const CompiledPattern* pattern$cache_lookup(runtime::DESC_S* pattern);

// pattern$match (PATTERN): start of the first match at or after start (a
// start below 1 counts as 1, beyond n + 1 gives 0), 0 if none; the side-result
// word receives the end when found. Raises 289 ILLPATTERN for an illegal
// pattern.
int32_t pattern$match(runtime::DESC_S* s, runtime::DESC_S* pattern, int32_t start);

// pattern$replace_all: every match in target replaced by the expanded
// replacement ("~x" is x, "{[N]}" group N's text), searches resuming after
// the inserted text; an empty match replaces nothing.
std::string pattern$replace_all(std::string_view target, const CompiledPattern& p, std::string_view replacement);

struct RuleList {
  std::vector<std::unique_ptr<CompiledPattern>> patterns;
  std::vector<std::string> replacements;
};

// replace$compile_rules: the rule list of a rules text, or null when it is
// empty, the delimiter or separator is empty, a rule lacks its separator or a
// pattern does not compile. At most 64 rules are read.
std::unique_ptr<RuleList> replace$compile_rules(std::string_view rules, std::string_view delimiter,
                                                std::string_view separator);
// replace$apply_rules: every rule in order, each on the previous output.
std::string replace$apply_rules(std::string_view s, const RuleList& rules);

// replace$rules_lookup: the 10-slot rule cache keyed by the three SIDs (a
// null delimiter or separator stands for the default "," or "=").
const RuleList* replace$rules_lookup(runtime::DESC_S* rules, runtime::DESC_S* delimiter, runtime::DESC_S* separator);

// Empties both caches (tests).
void pattern_caches_reset();

}  // namespace tv::builtins
