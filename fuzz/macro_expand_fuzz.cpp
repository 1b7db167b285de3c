// Fuzz target: macros, blueprints and the "%" directives on source text. The
// input is a program's source compiled through the build drivers with the
// MACRO, BLUEPRINT, DECLARE and OPTION parsers and the directive path
// installed, so definitions, placeholders, "@" calls, %GENERATE copies and
// %DEFINED conditions are scanned, expanded and compiled. Compile errors are
// normal outcomes; a crash, a sanitizer report or an internal failure is a
// finding. Includes are refused (a fuzz input names no files).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "compiler/compile_driver.h"
#include "compiler/compiler.h"
#include "compiler/declarations.h"
#include "compiler/directives.h"
#include "compiler/macros.h"
#include "compiler/script_page.h"
#include "fuzz/compile_harness.h"
#include "fuzz/fuzz_target.h"
#include "interp/evaluator.h"
#include "interp/run_loop.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace {

namespace tc = tv::compiler;

int no_includes(std::string_view, bool, std::unique_ptr<tc::IncludeFile>&, std::string&) {
  return tv::status::FILENOTFOUND;
}

void install_once() {
  static const bool done = [] {
    tv::runtime::set_fail_pause_ms(0);
    tv::builtins::install_intrinsics();
    tc::install_expression_compiler();
    tc::install_assignment_parsers();
    tc::install_print_parsers();
    tc::install_declaration_parsers();
    tc::install_directive_parsers();
    tc::install_macro_parsers();
    tc::set_include_opener(no_includes);
    tc::set_fold_evaluator(tv::interp::eval$expr_code);
    tv::interp::install_run_loops();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  install_once();
  tv::fuzz::reset_compiler();
  tv::fuzz::compile_text(std::string_view(reinterpret_cast<const char*>(data), size));
  tv::fuzz::release_compiler();
  return 0;
}
