// External routines over platform/shared_library.
#include "runtime/external_routines.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/shared_library.h"
#include "runtime/descriptor.h"
#include "runtime/message_output.h"
#include "runtime/string_ops.h"

namespace tv::runtime {

namespace {

constexpr size_t kNameLimit = 511;

ExternalResult g_result;
std::atomic<DllMessageFilter> g_filter{nullptr};
std::atomic<DllIdleRoutine> g_idle{nullptr};

using InitExport = void (*)(void (*)(DESC_S*, const char*, int32_t));

}  // namespace

int xroutine$load_library(std::string_view library_name, std::string_view routine_name, void** entry_out,
                          std::string_view directory_prefix) {
  if (library_name.empty() || library_name.size() > kNameLimit || routine_name.size() > kNameLimit ||
      directory_prefix.size() > kNameLimit)
    return 0;
  std::string file = std::string(directory_prefix) + std::string(library_name);
  if (file.size() > kNameLimit) return 0;
  std::string error;
  void* library = platform::library_load(file, &error);
  if (library == nullptr) {
    printf_console("error loading library '%s'\n", file.c_str());
    return 0;
  }
  if (void* init = platform::library_symbol(library, "TarvexInit"))
    reinterpret_cast<InitExport>(init)(&xroutine$callback_set_string);
  const std::string routine(routine_name);
  void* entry = platform::library_symbol(library, routine.c_str());
  if (entry == nullptr) return 0;
  *entry_out = entry;
  if (text_ends_with_nocase(library_name, "quilmex.dll") || text_ends_with_nocase(library_name, "quilmex.so")) {
    g_filter.store(reinterpret_cast<DllMessageFilter>(platform::library_symbol(library, "FilterDllMsg")));
    g_idle.store(reinterpret_cast<DllIdleRoutine>(platform::library_symbol(library, "ProcessDllIdle")));
  }
  return 1;
}

void xroutine$callback_set_string(DESC_S* target, const char* text, int32_t length) {
  if (target == nullptr) return;
  if (text == nullptr || length <= 0) {
    (void)str$copy_text(target, 0, "");
    return;
  }
  size_t n = strnlen(text, static_cast<size_t>(length));
  (void)str$copy_text(target, static_cast<int32_t>(n), text);
}

ExternalResult& last_external_result() { return g_result; }
DllMessageFilter dll_message_filter() { return g_filter.load(); }
DllIdleRoutine dll_idle_routine() { return g_idle.load(); }

}  // namespace tv::runtime
