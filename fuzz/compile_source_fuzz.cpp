// Fuzz target: the scanner and the compiler on source text. The input is a
// program's source; its lines go through the build drivers (first line, then
// every further line) with the real statement and expression parsers, the
// checks, the code generator and constant folding (which runs the built-ins
// and the evaluator at compile time). Compile errors are normal outcomes; an
// internal failure (SYS$FAIL), a crash or a sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "compiler/compile_driver.h"
#include "compiler/compiler.h"
#include "fuzz/compile_harness.h"
#include "fuzz/fuzz_target.h"
#include "interp/evaluator.h"
#include "interp/run_loop.h"
#include "runtime/descriptor.h"
#include "runtime/signal_error.h"
#include "runtime/sys_fail.h"

namespace {

namespace tc = tv::compiler;

void install_once() {
  static const bool done = [] {
    tv::runtime::set_fail_pause_ms(0);
    tv::builtins::install_intrinsics();
    tc::install_expression_compiler();
    tc::install_assignment_parsers();
    tc::install_print_parsers();
    tc::set_fold_evaluator(tv::interp::eval$expr_code);
    tv::interp::install_run_loops();
    return true;
  }();
  (void)done;
}

}  // namespace

// A number a correct program may use as a size that takes gigabytes (from
// 2^24 up to the string limit): such inputs are work, not faults, and are
// skipped. Numbers past the limit stay: they must be refused at once.
bool has_legal_huge_size(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] == '0') ++j;
    const size_t first = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j - first >= 8 && j - first <= 10) {
      const int64_t v = std::stoll(std::string(text.substr(first, j - first)));
      if (v >= (int64_t(1) << 24) && v <= tv::runtime::kMaxStringLength) return true;
    }
    i = j;
  }
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (has_legal_huge_size(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  install_once();
  tv::fuzz::reset_compiler();
  tv::fuzz::compile_text(std::string_view(reinterpret_cast<const char*>(data), size));
  tv::fuzz::release_compiler();
  return 0;
}
