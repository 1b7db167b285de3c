// tvrun$write_program: writes the program in memory as a run file (build
// mode), as its merged source ("_merge.tvsrc", merge mode) or as its selected
// lines (COMPILE outside build mode). The output is written beside its target
// and renamed over it, so a failed or killed write leaves the old file whole;
// an output name that is the source file itself is refused.
// Called by the end-of-build step and by COMPILE (opcode 109). Interpreter
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::compiler {

struct RunFileWrite {
  std::string_view name;           // the given name; empty: the program's name
  std::string_view program_name;   // the program's (source) name
  bool build = false;              // write the container format
  bool merge = false;              // write the merged source
  bool validate = false;           // write nothing
  std::string_view password;       // "DEPLOY$PASSWORD", already filtered
  std::vector<std::string> compile_texts;  // %COMPILE texts, in order
};

struct RunFileResult {
  int status = 0;       // 0, or the status to raise (tv::status error number)
  std::string text;     // the error's text
  int64_t bytes = 0;    // bytes written in the container format; 0 otherwise
  std::string output;   // the file written
};

// The output name of a program name: ".tvsrc" (any case) becomes ".tvrun",
// or "_merge.tvsrc" in merge mode; other names are kept.
std::string tvrun$output_name(std::string_view name, bool merge);

// Writes the file. A failure leaves any existing file of that name as it was.
RunFileResult tvrun$write_program(const RunFileWrite& request);

// The file image the writer would produce for the program's lines (no file
// is touched); status as above. Exposed for tests and the benchmark.
RunFileResult tvrun$program_image(const RunFileWrite& request, std::string& image);

}  // namespace tv::compiler
