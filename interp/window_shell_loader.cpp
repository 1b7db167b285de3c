// The window shell's shared object, found beside tv4gl and loaded on demand.
#include "interp/window_shell_loader.h"

#include <cstdio>
#include <string>

#include "platform/shared_library.h"

namespace tv::interp {

namespace {

WindowBridge* load() {
#ifdef TV_WINDOW_SHELL_BUILT
  const std::string built = TV_WINDOW_SHELL_BUILT;  // for executables built elsewhere in the tree
#else
  const std::string built;
#endif
  std::string error;
  void* library = platform::library_load_beside_executable(kWindowShellFile, built, &error);
  if (library != nullptr) {
    using Entry = WindowBridge* (*)();
    if (auto entry = reinterpret_cast<Entry>(platform::library_symbol(library, kWindowShellEntry))) return entry();
    error = std::string(kWindowShellFile) + " has no " + kWindowShellEntry;
  }
  std::fprintf(stderr, "tv4gl: the window shell cannot be loaded (%s); running without a window\n", error.c_str());
  return nullptr;
}

}  // namespace

WindowBridge* load_window_shell() {
  static WindowBridge* const bridge = load();
  return bridge;
}

}  // namespace tv::interp
