#include "ide/workbench/tv4gl_start.h"

#include "ide/workbench/tv4gl_run.h"
#include "platform/file_times.h"

extern char** environ;

namespace tv::ide {

namespace {

// The value of NAME in the entries; empty when it is not there.
std::string_view value_of(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& e : environment) {
    if (e.size() > name.size() && e[name.size()] == '=' && std::string_view(e).substr(0, name.size()) == name)
      return std::string_view(e).substr(name.size() + 1);
  }
  return {};
}

}  // namespace

RunConsole run_console(std::string_view verb, const std::string& tv4gl_path,
                       const std::vector<std::string>& environment) {
  if (verb != kVerbRun) return RunConsole::kNone;
  const bool display = !value_of(environment, "DISPLAY").empty() || !value_of(environment, "WAYLAND_DISPLAY").empty();
  const size_t slash = tv4gl_path.rfind('/');
  const std::string shell =
      (slash == std::string::npos ? std::string() : tv4gl_path.substr(0, slash + 1)) + std::string(kTv4glWindowShell);
  return display && platform::path_exists(shell.c_str()) ? RunConsole::kOwnWindow : RunConsole::kTerminal;
}

std::string run_terminal(const std::vector<std::string>& environment) {
  const std::string_view terminal = value_of(environment, "TERMINAL");
  return terminal.empty() ? std::string("x-terminal-emulator") : std::string(terminal);
}

std::vector<std::string> process_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

platform::ChildStart tv4gl_start(std::string_view verb, const std::string& tv4gl_path, const std::string& main_source,
                                 const std::string& result_file, std::vector<std::string> environment) {
  platform::ChildStart start;
  start.argv = tv4gl_arguments(tv4gl_path, verb, main_source, result_file);
  if (run_console(verb, tv4gl_path, environment) == RunConsole::kTerminal) {
    // A terminal emulator runs the words after "-e" as the command and its
    // arguments (x-terminal-emulator's rule, which $TERMINALs keep).
    start.argv.insert(start.argv.begin(), {run_terminal(environment), "-e"});
  }
  start.null_stdin = true;
  const size_t slash = main_source.rfind('/');
  start.folder = slash == std::string::npos ? std::string() : main_source.substr(0, slash == 0 ? 1 : slash);
  start.own_environment = true;
  start.environment = std::move(environment);
  return start;
}

}  // namespace tv::ide
