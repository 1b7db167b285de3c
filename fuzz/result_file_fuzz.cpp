// The result file tv4gl writes for TVDEV, read as the Build pane reads it:
// any text. The pane's text is whole lines ending in CR LF (no LF without
// its CR), failure follows the "$error" and "$project_error" lines, the
// outcome of a run never turns a failure into success, and every pane line
// can be marked and tried as a jump, which lands at a line and column of 0
// or more in a named file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "ide/workbench/tv4gl_run.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "result file: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  BuildResults r = read_build_results(text);
  const std::string& pane = r.text;
  if (!pane.empty() && (pane.size() < 2 || pane.compare(pane.size() - 2, 2, "\r\n") != 0)) fail("unfinished line");
  for (size_t i = 0; i < pane.size(); ++i)
    if (pane[i] == '\n' && (i == 0 || pane[i - 1] != '\r')) fail("LF without CR");
  if (r.error_lines > 0 && !r.failure) fail("an error line without failure");
  const bool project_error = text.find("$project_error") != std::string_view::npos;
  if (r.failure && r.error_lines == 0 && !project_error) fail("failure without a cause");

  std::vector<std::string> lines;
  for (size_t at = 0; at < pane.size();) {
    const size_t end = pane.find("\r\n", at);
    lines.push_back(pane.substr(at, end - at));
    at = end + 2;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    (void)build_pane_mark(lines[i]);
    ResultJump j;
    if (parse_result_jump(lines, i, &j)) {
      if (j.line < 0 || j.column < 0) fail("a jump before the start");
      if (j.file.empty()) fail("a jump without a file");
      if (lines[i].compare(0, 5, "    (") != 0) fail("a jump from a line that is no result");
    }
  }

  const bool was_failure = r.failure;
  RunEnd end;
  end.signalled = size > 0 && (data[0] & 1) != 0;
  end.code = size > 0 ? data[0] >> 1 : 0;
  const bool success = settle_run_outcome(end, &r);
  if (success && (was_failure || end.signalled || (end.code != 0 && r.error_lines == 0)))
    fail("failure read as success");
  if (success == r.failure) fail("outcome and failure disagree");
  return 0;
}
