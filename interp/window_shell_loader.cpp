// The window shell's shared object, found beside tv4gl and loaded on demand.
#include "interp/window_shell_loader.h"

#include <cstdio>
#include <string>

#include "platform/shared_library.h"

#if defined(__SANITIZE_ADDRESS__)
#define TV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_LEAK_CHECKED 1
#endif
#endif
#ifdef TV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#endif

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
    if (auto entry = reinterpret_cast<Entry>(platform::library_symbol(library, kWindowShellEntry))) {
#ifdef TV_LEAK_CHECKED
      // The sanitizer build's leak check runs before the toolkit's own static
      // destructors, as it does when the toolkit is loaded at start: they
      // free the lists that keep its once-made objects (its modules, image
      // handlers) reachable, and the check would report those objects.
      (void)std::atexit([] { __lsan_do_leak_check(); });
#endif
      return entry();
    }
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
