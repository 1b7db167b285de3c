// Handlers of PATTERN and REPLACE$ over the pattern matcher.
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/pattern_matcher.h"
#include "runtime/status_codes.h"

namespace tv::builtins {

// PATTERN(s, pattern [, start = 1]); _INTEGER the end of the match.
uint8_t* fn$pattern() {
  IntrinsicFrame f;
  const int32_t start = f.has(3) ? f.integer(3) : 1;
  f.store_integer(pattern$match(f.string(1), f.string(2), start));
  return f.finish();
}

// REPLACE$(s, rules [, delimiter = "," [, separator = "="]])
uint8_t* fn$replace$() {
  IntrinsicFrame f;
  const RuleList* rules = replace$rules_lookup(f.string(2), f.has(3) ? f.string(3) : nullptr,
                                               f.has(4) ? f.string(4) : nullptr);
  if (rules == nullptr) runtime::signal_error(status::ILLPATTERN);
  const ArgText s = arg_text(f.string(1));
  const std::string out = replace$apply_rules(std::string_view(s.p, size_t(s.n)), *rules);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
