// The markup dialog's interpreter side: a form text parsed into a form
// record, kept in a ring of the last 20 showings, the caller's defaults
// applied, and the form handed to the window thread as the waited request
// 7087. The window's dialog writes the answer into the request's answer
// text while the interpreter thread waits. Interpreter thread only, except
// that the window thread reads the form and writes the answer during the
// wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/markup_forms.h"

namespace tv::console {

// What request 7087 carries (lparam). The window side writes `answer` (at
// most `capacity` bytes) and `status`, and records the key that ended the
// dialog in `last_key` before it releases the wait.
struct FormDialogRequest {
  FormHead* form = nullptr;
  std::string* answer = nullptr;
  size_t capacity = 0;
  int32_t status = 0;
  int32_t last_key = 13;
};

// The answer's pair separator (Ctrl+Z): "NAME=value" pairs joined by it.
inline constexpr char kAnswerSeparator = 26;

// The room for an answer when the caller gives none.
inline constexpr size_t kDialogAnswerRoom = 1048576;

// run_markup_dialog: parses `markup` (trailing blanks, tabs, line feeds and
// NULs trimmed), applies `defaults`, shows the form through the window
// bridge and leaves the answer (at most `capacity` bytes) in `answer` and
// the code of the key that ended the dialog in `terminator`. With no window
// (the headless bridge) the answer is empty. Returns 0, or the parse's
// status (no dialog is shown then).
int run_markup_dialog(std::string& answer, size_t capacity, std::string_view markup, std::string_view defaults,
                      int32_t& terminator);

// The form of the latest showing (tests); null before the first.
const FormHead* markup_dialog$latest();

}  // namespace tv::console
