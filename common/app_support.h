// Process-wide support routines of tv4gl: the work folder and the per-user
// settings file, the user name, the version texts, the system-information
// file, temporary file names, the filter of a typed run password, the line
// splitting and wrapping of dialog texts, and the option-text splitters of the
// ODBC table back end. The process-wide texts are written once at start-up
// (window thread, before the interpreter starts) and only read afterwards;
// the temporary-name counter is atomic. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::common {

// ---- Process-wide texts ------------------------------------------------------------
// Written at start-up, read-only afterwards.
struct AppTexts {
  std::string program_path_text;   // the program's own path (get_program_path)
  std::string work_folder_text;    // the folder find_work_folder settled on, before its write test
  std::string user_settings_path;  // <work folder>tv4gl_<user>.ini
  std::string settings_path;       // the settings file written to (equal to user_settings_path after start-up)
  std::string current_user_name;   // lower case, at most 95 characters; "unknown" when none
  std::string product_name_text;
  std::string product_version_text;
  std::string special_build_text;
  std::string copyright_text;
};
AppTexts& app_texts();

// get_program_path: the first token of a command line: the text between a
// leading '"' and the next one, else the text up to the first blank.
void get_program_path(std::string_view command_line, std::string& out);

// find_work_folder: the per-user configuration folder ($XDG_CONFIG_HOME/tarvex,
// created 0700) when a file can be made there, else the per-user temporary
// folder; ends in "/". Also notes this program's path. 1, or 0 with an empty
// folder when neither can be had.
int find_work_folder(std::string& out);

// get_user_name: fills current_user_name once per process (lower case;
// "unknown" when the system has no name for the user).
void get_user_name();
// get_user_name_into: the user name into buffer (size in, length out);
// "UNKNOWN" and 7 on failure or when it does not fit.
void get_user_name_into(char* buffer, uint32_t& size);
// Appends current_user_name unless it is "unknown".
void append_user_name(std::string& text);
void append_user_to_ini_base();

// prepare_user_ini: settings_path and user_settings_path in the work folder;
// a missing per-user file is copied from the shared "tv4gl.ini" (made 0600).
// 1 when the per-user file exists or the shared one was found, else 0; in
// every case settings_path ends equal to user_settings_path.
int prepare_user_ini();

// is_folder: nonzero when the path names an existing folder.
int is_folder(const std::string& path);

// read_version_block: the version texts from the program's own version
// block (product "Tarvex", version "11.0", special build "024.10", the
// copyright line). 1 when all four were found.
int read_version_block();
// describe_platform: the operating system's description.
std::string describe_platform();
// write_system_info_file: "<work folder><program>_system_info.txt", made anew
// (0600): the header "//<program> system information", creation time, build,
// platform, run mode ("batch" or "interactive") and keyboard layout lines.
// Skipped silently when it cannot be made.
void write_system_info_file(std::string_view run_mode, std::string_view program = "tv4gl");

// ---- Dialog texts ------------------------------------------------------------------
// split_lines: a dialog text cut at its line feeds into lines (empty pieces
// kept; a line feed after a backslash joins, dropping the line feed and
// keeping the backslash); an empty text is one line " ". Returns the count added.
int split_lines(std::vector<std::string>& lines, std::string_view text);
// measure_text_block: wraps lines[index] to below `limit` as measured by
// `measure`: at a blank (dropped) or after a '-', the rest becoming the next
// line; a line over 255 characters is measured on its first 255. True when
// the line fits (count grows by the lines inserted), false when no break fits.
bool measure_text_block(std::vector<std::string>& lines, int32_t& count, size_t index, int32_t& extent,
                        int32_t limit, const std::function<int32_t(std::string_view)>& measure);

// A new temporary file "<program>_<stem>_<thread id %08X>.tmp" in the per-user
// temporary folder (mode 0700, platform::user_temp_folder), created empty
// with O_CREAT|O_EXCL and mode 0600 so nobody else can plant or read it; when
// the name is taken (a file a dead run left), "_1", "_2" ... go before ".tmp".
// Returns 1 with the path in `out`, 0 when the folder can't be had or no file
// could be made. The caller owns (and removes) the file.
// `program` is the name of the program the file belongs to ("tv4gl", "tvdev").
int make_temp_file_name(const std::string& stem, std::string& out, std::string_view program = "tv4gl");
// As make_temp_file_name with the stem "<stem><number>". Returns 1 or -1.
int make_numbered_temp_file(const std::string& stem, std::string& out, int32_t number,
                            std::string_view program = "tv4gl");
// As make_numbered_temp_file with a process-wide counter of its own.
int make_next_temp_file(const std::string& stem, std::string& out);

// The typed run password filtered in place: cut at the first CTRL/Z, letters
// upper-cased, everything but letters and digits removed; `length` follows.
// REQUIRES: text holds at least `length` bytes.
void password_dialog_filter(char* text, int32_t& length);

// The leading run of non-blank, non-tab characters (trimmed) into `word`; `text`
// keeps the rest less one leading blank or tab.
void odbc$split_word(std::string& word, std::string& text);
// A phrase in double quotes or apostrophes (quotes kept) into `word`, `text`
// keeping the rest without its leading white space; an unclosed quote or a
// text of under 2 characters leaves both unchanged; other texts go to
// odbc$split_word.
void odbc$split_quoted_arg(std::string& word, std::string& text);

// 1 for the directory entries "." and "..", else 0.
int is_dot_entry(const char* name);
// The length of a C text, 0 for none.
size_t text_length_or_zero(const char* text);

}  // namespace tv::common
