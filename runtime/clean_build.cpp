#include "runtime/clean_build.h"

namespace tv::runtime {

bool is_clean_build_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '*')) ++i;
  static constexpr std::string_view kWords = "clean build";
  if (text.size() - i < kWords.size()) return false;
  for (size_t k = 0; k < kWords.size(); ++k) {
    char c = text[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kWords[k]) return false;
  }
  return true;
}

}  // namespace tv::runtime
