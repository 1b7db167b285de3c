// The compiler's host record, its defaults and the internal-failure path.
#include "compiler/compiler_host.h"

#include <cstdlib>
#include <string>

#include "runtime/program_exit.h"
#include "runtime/sys_fail.h"

namespace tv::compiler {

namespace {
CompilerHost g_host;
CompileModes g_modes;

struct StatusText {
  int error;
  const char* text;
};
constexpr StatusText kStatusTexts[] = {
#define TV_STATUS(row, name, mnemonic, os, exception, error, flags, message) {error, message},
#include "runtime/status_list.inc"
};
}  // namespace

std::string compiler_message_text(int status) {
  if (g_host.message_text) return g_host.message_text(status);
  for (const auto& s : kStatusTexts)
    if (s.error == status) return s.text;
  return "error " + std::to_string(status);
}

CompilerHost& compiler_host() { return g_host; }
CompileModes& compile_modes() { return g_modes; }

void compiler_sys_fail(std::string_view text) {
  if (g_host.sys_fail) g_host.sys_fail(text);
  runtime::fail_with_message(std::string(text) + "\n");
}

void compiler_exit(int status) {
  if (g_host.program_exit) g_host.program_exit(status);
  runtime::program$exit(status);
  std::_Exit(status);  // program$exit came back: an exit is already under way elsewhere
}

}  // namespace tv::compiler
