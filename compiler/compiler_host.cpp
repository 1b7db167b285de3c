// The compiler's host record, its defaults and the internal-failure path.
#include "compiler/compiler_host.h"

#include <cstdio>
#include <cstdlib>

namespace tv::compiler {

namespace {
CompilerHost g_host;
CompileModes g_modes;
}  // namespace

CompilerHost& compiler_host() { return g_host; }
CompileModes& compile_modes() { return g_modes; }

void compiler_sys_fail(std::string_view text) {
  if (g_host.sys_fail) g_host.sys_fail(text);
  std::fprintf(stderr, "*** SYS$FAIL called. %.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace tv::compiler
