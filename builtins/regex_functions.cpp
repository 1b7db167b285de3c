// REGEXSEARCH and REGEXREPLACE$ over Boost.Regex (Perl syntax, Perl format),
// loaded with its engine (regex_engine/) at the first pattern that needs it:
// one process-wide cache of the last compiled pattern keyed by its string
// serial, a plain-text path for patterns of only letters, digits and blanks,
// and a memo of the last search's groups. Library errors become 289; none
// ends the process. Interpreter thread only.
#include <mutex>
#include <string>
#include <vector>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/regex_engine/regex_engine.h"
#include "builtins/side_result.h"
#include "builtins/string_search.h"
#include "platform/shared_library.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

constexpr const char* kInvalid = "Invalid REGEX expression";
constexpr const char* kTooComplex = "REGEX too complex for this text";
constexpr const char* kEngineFile = "libtv_regex_engine.so";

// The engine's entries, resolved once.
struct RegexEngine {
#define TV_REGEX_MEMBER(name) decltype(&::name) name = nullptr;
  TV_REGEX_ENGINE_FUNCTIONS(TV_REGEX_MEMBER)
#undef TV_REGEX_MEMBER
};

RegexEngine g_engine;
bool g_engine_loaded = false;
std::string g_engine_error;

void load_engine() {
#ifdef TV_REGEX_ENGINE_BUILT
  const std::string built = TV_REGEX_ENGINE_BUILT;
#else
  const std::string built;
#endif
  std::string why;
  void* library = platform::library_load_beside_executable(kEngineFile, built, &why);
  if (library == nullptr) {
    g_engine_error = std::string("The REGEX engine ") + kEngineFile + " cannot be loaded: " + why;
    return;
  }
#define TV_REGEX_RESOLVE(name)                                                               \
  g_engine.name = reinterpret_cast<decltype(g_engine.name)>(platform::library_symbol(library, #name)); \
  if (g_engine.name == nullptr) {                                                            \
    g_engine_error = std::string("The REGEX engine ") + kEngineFile + " lacks " #name;       \
    return;                                                                                  \
  }
  TV_REGEX_ENGINE_FUNCTIONS(TV_REGEX_RESOLVE)
#undef TV_REGEX_RESOLVE
  g_engine_loaded = true;
}

// The loaded engine; raises 289 with the loader's reason when it is missing.
const RegexEngine& engine() {
  static std::once_flag once;
  std::call_once(once, load_engine);
  if (!g_engine_loaded) runtime::signal_error_text(status::ILLPATTERN, g_engine_error);
  return g_engine;
}

struct RegexCache {
  int64_t pattern_sid = 0;
  std::string pattern;  // the text, so a reused serial never answers for another pattern
  bool plain = false;
  bool compiled = false;
  void* re = nullptr;  // the engine's compiled pattern (when compiled)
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
  const RegexEngine& e = engine();
  e.tv_regex_free(c.re);
  c.re = nullptr;
  c.compiled = false;
  int32_t error = 0;
  c.re = e.tv_regex_compile(c.pattern.data(), c.pattern.size(), &error);
  if (c.re == nullptr) {
    c.pattern_sid = 0;
    c.pattern.clear();
    side_result() = int64_t(error);
    runtime::signal_error_text(status::ILLPATTERN, kInvalid);
  }
  c.compiled = true;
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
      const RegexEngine& e = engine();
      const size_t count = e.tv_regex_group_count(c.re);
      std::vector<int32_t> found(2 * count);
      const int32_t r = e.tv_regex_search(c.re, text.p, size_t(text.n), found.data(), count);
      if (r < 0) {
        c.text_sid = -1;
        runtime::signal_error_text(status::ILLPATTERN, kTooComplex);
      }
      c.found = r > 0;
      if (c.found)
        for (size_t g = 0; g < count; ++g) c.groups.push_back({found[2 * g], found[2 * g + 1]});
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
  const auto append = [](void* user, const char* bytes, size_t count) { static_cast<std::string*>(user)->append(bytes, count); };
  if (engine().tv_regex_replace(c.re, t.data(), t.size(), format.data(), format.size(), append, &out) != 0)
    runtime::signal_error_text(status::ILLPATTERN, kTooComplex);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
