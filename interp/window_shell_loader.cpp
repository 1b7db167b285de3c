// The window shell's shared object, found beside tv4gl and loaded on demand.
#include "interp/window_shell_loader.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "platform/std_stream.h"

namespace tv::interp {

namespace {

// The places looked at, in order: the executable's own folder (the build's
// apps/ folder, or wherever tv4gl and the shell were copied together), then
// the build tree's apps/ folder for executables built elsewhere in the tree.
std::vector<std::string> candidates() {
  std::vector<std::string> out;
  const std::string exe = platform::executable_path();
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) out.push_back(exe.substr(0, slash + 1) + kWindowShellFile);
#ifdef TV_WINDOW_SHELL_BUILT
  if (out.empty() || out.front() != TV_WINDOW_SHELL_BUILT) out.emplace_back(TV_WINDOW_SHELL_BUILT);
#endif
  return out;
}

WindowBridge* load() {
  std::string first_error;
  for (const std::string& path : candidates()) {
    std::string error;
    void* library = platform::library_load(path, &error);
    if (library == nullptr) {
      if (first_error.empty()) first_error = error;
      continue;
    }
    using Entry = WindowBridge* (*)();
    auto entry = reinterpret_cast<Entry>(platform::library_symbol(library, kWindowShellEntry));
    if (entry == nullptr) {
      first_error = path + " has no " + kWindowShellEntry;
      continue;
    }
    return entry();
  }
  if (first_error.empty()) first_error = std::string(kWindowShellFile) + " was not found";
  std::fprintf(stderr, "tv4gl: the window shell cannot be loaded (%s); running without a window\n",
               first_error.c_str());
  return nullptr;
}

}  // namespace

WindowBridge* load_window_shell() {
  static WindowBridge* const bridge = load();
  return bridge;
}

}  // namespace tv::interp
