// REGEXSEARCH and REGEXREPLACE$ over Boost.Regex (Perl syntax, Perl format):
// one process-wide cache of the last compiled pattern keyed by its string
// serial, a plain-text path for patterns of only letters, digits and blanks,
// and a memo of the last search's groups. Library errors become 289; none
// ends the process. Interpreter thread only.
#include <boost/regex.hpp>

#include <string>
#include <vector>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "builtins/string_search.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

constexpr const char* kInvalid = "Invalid REGEX expression";
constexpr const char* kTooComplex = "REGEX too complex for this text";

struct RegexCache {
  int64_t pattern_sid = 0;
  std::string pattern;  // the text, so a reused serial never answers for another pattern
  bool plain = false;
  bool compiled = false;
  boost::regex re;
  // Memo of the last search: text serial, its address and length, then the
  // groups found (start, length; start -1 for a group that took no part).
  int64_t text_sid = -1;
  const char* text_p = nullptr;
  int32_t text_n = -1;
  bool found = false;
  std::vector<std::pair<int32_t, int32_t>> groups;
};

RegexCache& cache() {
  static RegexCache c;
  return c;
}

std::string_view up_to_nul(const ArgText& t) {
  std::string_view v(t.p, size_t(t.n));
  const size_t z = v.find('\0');
  return z == std::string_view::npos ? v : v.substr(0, z);
}

void compile(RegexCache& c) {
  try {
    c.re.assign(c.pattern.data(), c.pattern.data() + c.pattern.size(), boost::regex::perl);
    c.compiled = true;
  } catch (const boost::regex_error& e) {
    c.pattern_sid = 0;
    c.pattern.clear();
    c.compiled = false;
    side_result() = int64_t(e.code());
    runtime::signal_error_text(status::ILLPATTERN, kInvalid);
  }
}

// Readies the cache for a pattern; raises 289 when it does not compile.
RegexCache& prepare(runtime::DESC_S* d, std::string_view pattern, bool need_compiled) {
  RegexCache& c = cache();
  const int64_t sid = runtime::descriptor_serial(d);
  if (sid == 0 || sid != c.pattern_sid || pattern != c.pattern) {
    c.pattern.assign(pattern);
    c.pattern_sid = sid;
    c.text_sid = -1;
    c.compiled = false;
    c.plain = true;
    for (unsigned char ch : pattern)
      if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ')) c.plain = false;
    if (!c.plain) compile(c);
  }
  if (need_compiled && !c.compiled) compile(c);
  return c;
}

}  // namespace

// REGEXSEARCH(text, pattern [, group = 0]): 1-based position of the match or
// of one group (0 none); _INTEGER its length.
uint8_t* fn$regexsearch() {
  IntrinsicFrame f;
  side_result() = 0;
  const ArgText text = arg_text(f.string(1)), pat = arg_text(f.string(2));
  int32_t group = f.has(3) ? f.integer(3) : 0;
  if (group < 0) group = 0;
  const std::string_view pattern = up_to_nul(pat);
  if (pattern.empty()) {
    f.store_integer(0);
    return f.finish();
  }
  RegexCache& c = prepare(f.string(2), pattern, false);
  const int64_t tsid = runtime::descriptor_serial(f.string(1));
  if (!(tsid != 0 && tsid == c.text_sid && text.p == c.text_p && text.n == c.text_n)) {
    c.groups.clear();
    c.found = false;
    if (c.plain) {
      const int32_t at = text_position(text.n, text.p, int32_t(pattern.size()), pattern.data(), 1);
      c.found = at > 0;
      if (c.found) c.groups.push_back({at - 1, int32_t(pattern.size())});
    } else {
      boost::cmatch m;
      try {
        c.found = boost::regex_search(text.p, text.p + text.n, m, c.re);
      } catch (const std::exception&) {
        c.text_sid = -1;
        runtime::signal_error_text(status::ILLPATTERN, kTooComplex);
      }
      if (c.found)
        for (size_t g = 0; g < m.size(); ++g)
          c.groups.push_back(m[g].matched ? std::pair{int32_t(m[g].first - text.p), int32_t(m[g].length())}
                                          : std::pair{-1, 0});
    }
    c.text_sid = tsid;
    c.text_p = text.p;
    c.text_n = text.n;
  }
  int32_t position = 0;
  if (c.found) {
    // Plain patterns: groups 0 and 1 both mean the whole match.
    const size_t g = c.plain ? (group <= 1 ? 0 : size_t(-1)) : size_t(group);
    if (g < c.groups.size() && c.groups[g].first >= 0) {
      position = c.groups[g].first + 1;
      side_result() = c.groups[g].second;
    }
  }
  f.store_integer(position);
  return f.finish();
}

// REGEXREPLACE$(text, pattern, replacement): every match replaced by the
// replacement in Perl format ($&, $1.., $`, $', $$).
uint8_t* fn$regexreplace$() {
  IntrinsicFrame f;
  side_result() = 0;
  const ArgText text = arg_text(f.string(1)), pat = arg_text(f.string(2)), rep = arg_text(f.string(3));
  const std::string_view t = up_to_nul(text), pattern = up_to_nul(pat), format = up_to_nul(rep);
  if (pattern.empty()) {
    store_text(f.result_string(), t.data(), t.size());
    return f.finish();
  }
  RegexCache& c = prepare(f.string(2), pattern, true);
  std::string out;
  try {
    out.reserve(t.size());
    boost::regex_replace(std::back_inserter(out), t.begin(), t.end(), c.re, std::string(format),
                         boost::format_perl);
  } catch (const std::exception&) {
    runtime::signal_error_text(status::ILLPATTERN, kTooComplex);
  }
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
