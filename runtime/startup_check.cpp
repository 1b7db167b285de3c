// The temporary-folder refusal and SET DEFAULT (see startup_check.h).
#include "runtime/startup_check.h"

#include <string>

#include "platform/dir.h"
#include "platform/std_stream.h"
#include "runtime/filespec.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::runtime {

int32_t run_file_flag = 0;

namespace {

RefusalDialog g_dialog = nullptr;

// The refusal form: title, heading, two paragraphs and the "Okay" button.
constexpr std::string_view kRefusalMarkup =
    "<tarvex width=650 height=250>"
    "<title>Cannot run Tarvex from a TEMPORARY folder</title>"
    "<form><p>"
    "<h3>Possible Security issue -- The attempt to run Tarvex from a TEMPORARY folder will be aborted!</h3>"
    "<p>Programs are not run from a temporary folder, where anyone may have placed them.</p>"
    "<p>Move the program to a folder of its own and run it from there.</p>"
    "<center><input type=submit value=\"Okay\"></center>"
    "</form></tarvex>";

constexpr std::string_view kRefusalText =
    "Cannot run Tarvex from a TEMPORARY folder\n"
    "Possible Security issue -- The attempt to run Tarvex from a TEMPORARY folder will be aborted!\n";

}  // namespace

void set_refusal_dialog(RefusalDialog dialog) { g_dialog = dialog; }

bool names_temporary_folder(std::string_view program_name) {
  std::string s(program_name.substr(0, 8199));
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  folder_slashes(&s);
  return s.find("/temp/") != std::string::npos || s.find("/temporary") != std::string::npos;
}

int refuse_temp_folder_run(std::string_view program_name) {
  std::string lower(program_name.substr(0, 8199));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  run_file_flag = lower.find(".tvrun") != std::string::npos ? 1 : 0;
  if (!names_temporary_folder(program_name)) return 1;
  if (g_dialog != nullptr) {
    g_dialog(kRefusalMarkup);
  } else {
    (void)platform::std_write(platform::kStdErr, kRefusalText.data(), kRefusalText.size());
  }
  return 0;
}

void set_default_directory(std::string_view text) {
  if (text.size() > 8192) text = text.substr(0, 8192);
  std::string resolved;
  FileSpecParts parts;
  if (filespec$resolve(text, "", &resolved, &parts) != 0) signal_error(status::BADDIRNAME);
  if (platform::change_directory(resolved.c_str()) != 0) signal_error(status::BADDIRNAME);
}

}  // namespace tv::runtime
