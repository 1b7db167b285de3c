// The program-wide compile options and the new-program hooks.
#include "compiler/compile_options.h"

#include <vector>

#include "compiler/symbol_table.h"

namespace tv::compiler {

namespace {
std::vector<NewProgramHook>& new_hooks() {
  static std::vector<NewProgramHook> hooks;
  return hooks;
}
}  // namespace

CompileOptions& compile_options() {
  static CompileOptions options;
  return options;
}

void compile_options$reset() {
  compile_options() = CompileOptions{};
  program$default_numeric_type() = kReal;
}

void program$add_new_hook(NewProgramHook hook) {
  for (NewProgramHook h : new_hooks())
    if (h == hook) return;
  new_hooks().push_back(hook);
}

void program$run_new_hooks() {
  compile_options$reset();
  for (NewProgramHook h : new_hooks()) h();
}

}  // namespace tv::compiler
