// Logical names: first use and translation (see logical_names.h).
#include "runtime/logical_names.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/registry_hooks.h"

namespace tv::runtime {

namespace {
std::atomic<bool> g_registry_logicals_loaded{false};
}  // namespace

RegistryHooks& registry_hooks() {
  static RegistryHooks hooks;
  return hooks;
}

void lnm$init_directories() {
  if (g_registry_logicals_loaded.exchange(true)) return;
  if (registry_hooks().sync_ini != nullptr) (void)registry_hooks().sync_ini();
}

int lnm$translate(int32_t* length_out, int32_t capacity, char* buffer, int32_t name_length, const char* name) {
  if (length_out == nullptr) return -1;
  if (buffer == nullptr || capacity <= 0 || name == nullptr || name_length <= 0 || name_length >= 8193) return -1;
  lnm$init_directories();
  if (registry_hooks().logical_lookup == nullptr) return ENOENT;
  std::string value;
  const int st = registry_hooks().logical_lookup(std::string_view(name, static_cast<size_t>(name_length)), &value);
  if (st != 0) return st;
  const size_t n = value.size() < static_cast<size_t>(capacity) ? value.size() : static_cast<size_t>(capacity);
  std::memcpy(buffer, value.data(), n);
  std::memset(buffer + n, 0, static_cast<size_t>(capacity) - n);
  *length_out = static_cast<int32_t>(n);
  return 0;
}

}  // namespace tv::runtime
