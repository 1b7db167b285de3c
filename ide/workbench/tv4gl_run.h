// Handing a program to tv4gl and reading back what it found: the argument
// vector of a run, the result file tv4gl writes (one message a line), the
// outcome of a run, the marking of the Build pane's lines, the jump from a
// Build pane line to its file, line and column, and the deployment password's
// way to the child. No toolkit: the frame only adapts these to its panes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// The verbs of the run commands.
inline constexpr std::string_view kVerbRun = "RUN";
inline constexpr std::string_view kVerbValidate = "VALIDATE";
inline constexpr std::string_view kVerbBuild = "BUILD";

// The tv4gl beside the running tvdev: its folder (with or without a trailing
// "/") followed by "tv4gl".
[[nodiscard]] std::string tv4gl_beside(std::string_view program_folder);
// The tv4gl beside this running program; empty when its own path cannot be
// read (a start then fails with ENOENT instead of searching PATH).
[[nodiscard]] std::string tv4gl_path();

// The argument vector of a run: tv4gl's full path, "/TVDEV", "/BUILD",
// "/" + verb, the main source and the result file, each one word whatever
// blanks or quotes it holds (no shell sees it).
[[nodiscard]] std::vector<std::string> tv4gl_arguments(const std::string& tv4gl_path, std::string_view verb,
                                                       const std::string& main_source,
                                                       const std::string& result_file);

// What a result file showed: the Build pane's text (lines ending in CR LF)
// and whether a "$error" or "$project_error" line was read.
struct BuildResults {
  std::string text;
  bool failure = false;
  int32_t error_lines = 0;  // "$error" lines read
};

// Reads a result file's text. Lines end at LF; a trailing CR is dropped
// before a line is looked at. "!" lines and empty lines are skipped; the tag
// is the first "|" field, blanks trimmed: "$info" appends the rest,
// "$project_error" appends the rest and fails, "$error" takes the file, line
// and column fields and appends "File: " (when the file differs, exactly,
// from the previous "$error" line's) and "    (line L, column C): rest".
// Other tags and lines are ignored.
[[nodiscard]] BuildResults read_build_results(std::string_view contents);

// The same from a file. False (and empty results) when it cannot be read:
// the run's outcome then rests on how tv4gl ended.
bool read_build_results_file(const std::string& path, BuildResults* out);

// How the child ended: by a signal, or with an exit status.
struct RunEnd {
  bool signalled = false;
  int32_t code = 0;  // the signal, or the exit status
};

// Settles the outcome: a tv4gl that was ended by a signal, or that ended with
// a non-zero status without having reported an "$error" line, failed -- a
// line saying so is appended to the text. True for success.
bool settle_run_outcome(const RunEnd& end, BuildResults* results);

// The Build pane's marking of one line.
enum class PaneMark { kNone, kError, kSuccess };
[[nodiscard]] PaneMark build_pane_mark(std::string_view line);

// A Build pane line's place: the file of the nearest "File: " line above it,
// and the line and column (0-based, at least 0).
struct ResultJump {
  std::string file;
  int32_t line = 0;
  int32_t column = 0;
  int32_t line_number = 0;   // the line's number as written (1-based; 0 when it does not parse)
};

// Whether the pane's line `clicked` is a result line ("    (" and more) with a
// "File: " line above it; fills *jump when so.
[[nodiscard]] bool parse_result_jump(const std::vector<std::string>& lines, size_t clicked, ResultJump* jump);

// The deployment password's logical name, shared with tv4gl.
inline constexpr std::string_view kDeployPasswordName = "DEPLOY$PASSWORD";

// Deletes the logical name "DEPLOY$PASSWORD" from the registry. It is never
// left defined and empty: tv4gl takes a defined logical before the
// environment variable of the same name. 0, or EACCES when it is still
// defined afterwards.
int deploy_password_forget();

// The environment of a deployment build: this process's environment without
// any "DEPLOY$PASSWORD", then "DEPLOY$PASSWORD=" and the normalised password
// (empty when no password is wanted: the build is not protected). False when
// the typed password is not empty but normalises to nothing (no letter or
// digit): *refusal then holds the message to show and no build may start.
bool deploy_environment(std::string_view typed_password, std::vector<std::string>* environment,
                        std::string* refusal);

// The refusal's text.
inline constexpr std::string_view kPasswordRefused =
    "The deployment password must contain at least one letter or digit.";

}  // namespace tv::ide
