// The filtering edit fields' rules.
#include "ide/structure/char_filters.h"

#include <cwctype>

namespace tv::ide {

const char* char_filter_refusal(CharFilter filter, uint32_t code) {
  if (code == 8) return nullptr;
  const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
                      (code > 127 && std::iswalpha(static_cast<wint_t>(code)) != 0);
  const bool digit = code >= '0' && code <= '9';
  switch (filter) {
    case CharFilter::kAlpha: return letter ? nullptr : "Letters Only!";
    case CharFilter::kNumeric: return digit ? nullptr : "Numbers Only!";
    case CharFilter::kAlphNum: return letter || digit ? nullptr : "Letters or numbers Only!";
    case CharFilter::kField:
      return letter || digit || code == '$' || code == '%' || code == '_' ? nullptr : "alphanumeric or $_% only!";
  }
  return nullptr;
}

}  // namespace tv::ide
