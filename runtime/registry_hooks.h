// The registry as the runtime sees it: the console runtime owns registry path
// texts and the store behind them and fills this hook table at start-up
// (console::install_registry_services). Without the hooks every value reads as
// missing and every write fails as a key that cannot be created.
// Install before other threads start; the table is read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

struct RegistryHooks {
  // The value a registry path text names: 0 and the text, or an errno value.
  int (*get_text)(std::string_view path, std::string* out) = nullptr;
  // Writes a value (key_option 1: volatile key): 0, -1 (key not created) or -2
  // (value not written), the errno value in *error.
  int (*set_value)(std::string_view path, std::string_view value, int key_option, int* error) = nullptr;
  // Removes a value; 0.
  int (*delete_value)(std::string_view path) = nullptr;
  // A logical name's translation: 0 and the text, or an errno value.
  int (*logical_lookup)(std::string_view name, std::string* out) = nullptr;
  // Copies the ini file's logicals into the registry: 0 or an errno value.
  int (*sync_ini)() = nullptr;
};
RegistryHooks& registry_hooks();

}  // namespace tv::runtime
