// The process-wide result words of the runtime's services.
#include "runtime/system_results.h"

namespace tv::runtime {

int64_t& integer_word() {
  static int64_t word = 0;
  return word;
}

std::string& string_result() {
  static std::string text;
  return text;
}

}  // namespace tv::runtime
