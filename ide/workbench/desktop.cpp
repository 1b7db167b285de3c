// The frame's launch commands and the desktop's opener (see desktop.h).
#include "ide/workbench/desktop.h"

#include <cerrno>
#include <cstdlib>

#include "ide/workbench/file_access.h"
#include "ide/workbench/tv4gl_run.h"
#include "ide/workbench/update_check.h"
#include "platform/child_process.h"
#include "platform/dir.h"
#include "platform/std_stream.h"

namespace tv::ide {

std::string home_page_address() { return std::string(kMakerSite) + "/"; }

std::string ordering_page_address() { return std::string(kMakerSite) + kOrderingPath; }

int start_detached(const std::vector<std::string>& argv, const std::string& folder) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  platform::ChildStart start;
  start.argv = argv;
  start.null_stdin = true;
  start.own_session = true;
  start.folder = folder;
  int32_t pid = 0;
  const int rc = platform::child_spawn(start, &pid);
  if (rc != 0) return rc;
  platform::child_release(pid);
  return 0;
}

int launch_tvdev(const std::string& folder) {
  const std::string self = platform::executable_path();
  if (self.empty()) return ENOENT;
  return start_detached({self}, folder);
}

int launch_tv4gl(const std::string& folder) {
  const std::string tv4gl = tv4gl_path();
  if (tv4gl.empty()) return ENOENT;
  return start_detached({tv4gl}, folder);
}

std::string terminal_program() {
  const char* terminal = std::getenv("TERMINAL");
  return terminal != nullptr && *terminal != '\0' ? std::string(terminal) : std::string("x-terminal-emulator");
}

int launch_terminal(const std::string& folder) { return start_detached({terminal_program()}, folder); }

int open_document(const std::string& path) {
  if (path.empty()) return ENOENT;
  platform::PathInfo info;
  if (const int rc = platform::path_stat(path.c_str(), &info); rc != 0) return rc;
  // "--" is not passed: xdg-open takes one argument, and a full path never
  // begins with "-".
  return start_detached({kDesktopOpener, path}, std::string());
}

int open_address(const std::string& address) {
  if (!openable_address(address)) return EINVAL;
  return start_detached({kDesktopOpener, address}, std::string());
}

std::string help_page_path(std::string_view source_folder) {
  std::string path = resolve_file_name(kHelpPage, source_folder);
  return path.empty() ? std::string(kHelpPage) : path;
}

}  // namespace tv::ide
