// Handlers of the search built-ins: POS, CONTAINS, STARTSWITH, ENDSWITH,
// MATCH, MATCHWORD, SCAN, SKIP, GETWORD$ and SAME.
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/string_search.h"
#include "builtins/word_search.h"

namespace tv::builtins {
namespace {

using Text = ArgText;
inline Text text_of(runtime::DESC_S* d) { return arg_text(d); }

// A one-entry memory of a comparison keyed by its mode and the SIDs of its
// two strings. SID 0 marks only empty texts, which never reach it.
struct ResultMemory {
  bool valid = false;
  int mode = 0;
  int64_t a_sid = 0;
  int64_t b_sid = 0;
  int result = 0;

  bool find(int m, int64_t a, int64_t b, int& out) const {
    if (!valid || mode != m || a_sid != a || b_sid != b) return false;
    out = result;
    return true;
  }
  void keep(int m, int64_t a, int64_t b, int r) { *this = ResultMemory{true, m, a, b, r}; }
};

ResultMemory& contains_memory() {
  static ResultMemory memory;
  return memory;
}
ResultMemory& same_memory() {
  static ResultMemory memory;
  return memory;
}

int32_t optional_int(const IntrinsicFrame& f, int i, int32_t fallback) { return f.has(i) ? f.integer(i) : fallback; }

}  // namespace

// POS(s, t [, start = 1])
uint8_t* fn$pos() {
  IntrinsicFrame f;
  f.store_integer(str$position(f.string(1), f.string(2), optional_int(f, 3, 1)));
  return f.finish();
}

// CONTAINS(s, t [, exact = 0])
uint8_t* fn$contains() {
  IntrinsicFrame f;
  runtime::DESC_S* s = f.string(1);
  runtime::DESC_S* t = f.string(2);
  const int exact = optional_int(f, 3, 0);
  const Text a = text_of(s), b = text_of(t);
  int result = 0;
  if (b.n == 0) {
    result = 1;
  } else if (b.n <= a.n) {
    const int64_t sa = runtime::descriptor_serial(s), sb = runtime::descriptor_serial(t);
    if (!contains_memory().find(exact, sa, sb, result)) {
      result = text_contains(a.n, a.p, b.n, b.p, exact);
      contains_memory().keep(exact, sa, sb, result);
    }
  }
  f.store_integer(result);
  return f.finish();
}

// STARTSWITH(s, t [, exact = 0])
uint8_t* fn$startswith() {
  IntrinsicFrame f;
  const Text a = text_of(f.string(1)), b = text_of(f.string(2));
  f.store_integer(text_starts_with(a.n, a.p, b.n, b.p, optional_int(f, 3, 0)));
  return f.finish();
}

// ENDSWITH(s, t [, exact = 0])
uint8_t* fn$endswith() {
  IntrinsicFrame f;
  const Text a = text_of(f.string(1)), b = text_of(f.string(2));
  f.store_integer(text_ends_with(a.n, a.p, b.n, b.p, optional_int(f, 3, 0)));
  return f.finish();
}

// MATCH(list, item [, exact = 0])
uint8_t* fn$match() {
  IntrinsicFrame f;
  f.store_integer(list$item_position(f.string(1), f.string(2), optional_int(f, 3, 0)));
  return f.finish();
}

// MATCHWORD(s, word [, start = 1]); _INTEGER the word's number
uint8_t* fn$matchword() {
  IntrinsicFrame f;
  const Text a = text_of(f.string(1)), b = text_of(f.string(2));
  f.store_integer(str$match_word(a.n, a.p, b.n, b.p, optional_int(f, 3, 1)));
  return f.finish();
}

// SCAN(s, chars [, start = 1])
uint8_t* fn$scan() {
  IntrinsicFrame f;
  const Text a = text_of(f.string(1)), b = text_of(f.string(2));
  f.store_integer(str$scan(a.n, a.p, b.n, b.p, optional_int(f, 3, 1)));
  return f.finish();
}

// SKIP(s [, chars = NUL TAB blank] [, start = 1])
uint8_t* fn$skip() {
  IntrinsicFrame f;
  const Text a = text_of(f.string(1));
  int32_t result = 0;
  if (f.has(2)) {
    const Text b = text_of(f.string(2));
    result = str$skip_chars(a.n, a.p, b.n, b.p, optional_int(f, 3, 1));
  } else {
    result = str$skip_chars(a.n, a.p, 0, nullptr, 1);
  }
  f.store_integer(result);
  return f.finish();
}

// GETWORD$(s, n [, set = digits and letters]); _INTEGER the word's start
uint8_t* fn$getword$() {
  IntrinsicFrame f;
  runtime::DESC_S* set = f.has(3) ? f.string(3) : nullptr;
  IntrinsicFrame::check(str$get_word(static_cast<runtime::DESC_S*>(f.result()), f.string(1), f.integer(2), set));
  return f.finish();
}

// SAME(a, b [, untrimmed = 0]). The memory is keyed by the mode as well, so
// an answer found without trimming never serves a call that trims.
uint8_t* fn$same() {
  IntrinsicFrame f;
  runtime::DESC_S* x = f.string(1);
  runtime::DESC_S* y = f.string(2);
  const int untrimmed = optional_int(f, 3, 0);
  const int64_t sa = runtime::descriptor_serial(x), sb = runtime::descriptor_serial(y);
  int result = 0;
  if (!same_memory().find(untrimmed, sa, sb, result)) {
    const Text a = text_of(x), b = text_of(y);
    result = text_same(a.n, a.p, b.n, b.p, untrimmed);
    same_memory().keep(untrimmed, sa, sb, result);
  }
  f.store_integer(result);
  return f.finish();
}

}  // namespace tv::builtins
