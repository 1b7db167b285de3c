// Validation rules: a rule text ("REQUIRED; INTEGER; ALLOW 1 TO 12",
// "FILTER TRIM; FILTER UCASE") parsed into rule nodes for every call and run
// in order on a working copy of a value until one refuses. Serves VALID and
// FILTER$ (installed as the built-ins' console services), INPUT fields and
// input screens. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::console {

// validation$check: result 1 when every rule accepts the value, else 0; with
// show, the refusing rule's message goes to the message sink. The working
// value (after its filters) is left for _STRING. Returns 0, 290 when the
// rules do not parse, 289 when a REPLACE or REMOVE rule's texts are not a
// usable rule list.
int validation$check(int32_t* result, std::string_view value, std::string_view rules, int show);

// validation$check_into (FILTER$): every rule read as a filter; result is
// the value after the rules. Returns 0, 291 when the rules do not parse, or
// 289 as above.
int validation$check_into(std::string& result, std::string_view value, std::string_view rules);

// check_answer_rules: the VALID rules of an INPUT answer, as the line editor
// and piped answers both apply them. accepted is false when a rule refuses
// the answer; `message` then holds the refusing rule's message ("Invalid
// entry" when it has none). The exit and help words pass whatever the rules
// say. 0, or validation$check's status (290, 289).
int check_answer_rules(std::string_view answer, std::string_view rules, bool& accepted, std::string& message);

// Where a refusing rule's message goes when VALID is asked to show it
// (default: the standard error stream).
using ValidationMessageSink = void (*)(std::string_view message);
void set_validation_message_sink(ValidationMessageSink sink);

// Installs validation and the spelling score as the built-ins' console
// services, and the key table with its key names (_TERMINATOR$). Called once
// at start-up.
void install_console_services();

}  // namespace tv::console
