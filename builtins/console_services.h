// What the built-ins VALID, FILTER$ and COMPARE need of the console runtime,
// a later layer: its validation rules and its spelling score, reached through
// hooks the console installs at start-up (install_console_services). A
// missing hook makes the built-in raise 270. Also the text the last
// validation left for the _STRING system variable. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

struct ConsoleServices {
  // validation$check: result 1 when every rule accepts the value, else 0;
  // with show, the refusing rule's message goes to the message line.
  // Returns 0, or 290 when the rules do not parse (289 from a rule's pattern).
  int (*validation_check)(int32_t* result, std::string_view value, std::string_view rules, int show) = nullptr;
  // validation$check_into: the value through the rules (all read as
  // filters) into result. Returns 0, or 291 when they do not parse.
  int (*validation_check_into)(std::string& result, std::string_view value, std::string_view rules) = nullptr;
  // spell$suggest_score: 0..100, 100 for equal texts.
  int (*suggest_score)(std::string_view a, std::string_view b) = nullptr;
};
ConsoleServices& console_services();

// The working value the last validation left (read by _STRING).
std::string& validation_string();

}  // namespace tv::builtins
