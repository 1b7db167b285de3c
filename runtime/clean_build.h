// The "Clean build" line of a build's result file: the texts tv4gl writes
// after a build without errors, and the one rule by which a reader (the
// development environment's Build pane) recognises such a line.
#pragma once

#include <string_view>

namespace tv::runtime {

// After a run from the development environment ("/RUN"): no errors, the
// program goes on to run.
inline constexpr std::string_view kCleanBuildRunLine = "$info | *** Clean build ***\n";
// After a validation or a build that wrote its run file.
inline constexpr std::string_view kCleanBuildLine = "$info | **** Clean build ****\r\n";

// Whether the text (a result line's message, or a Build pane line) announces
// a clean build: after any blanks, tabs and "*" it begins, ignoring case,
// with "clean build".
[[nodiscard]] bool is_clean_build_text(std::string_view text);

}  // namespace tv::runtime
