// Symbols and registry values (see symbols.h).
#include "runtime/symbols.h"

#include <cstdlib>
#include <cstring>

#include "runtime/dns_lookup.h"
#include "runtime/form_fields.h"
#include "runtime/pool.h"
#include "runtime/registry_hooks.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::runtime {

namespace {

constexpr size_t kNameLimit = 511;
constexpr size_t kPathLimit = 8191;
constexpr size_t kFormData = 32768;
constexpr size_t kEnvData = 4096;

std::string g_form_data;  // "&" then the form body, or empty
std::string g_env_data;   // a line end then name=value lines, or empty

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s[0]) <= ' ') s.remove_prefix(1);
  return s;
}

// The first field of buffer (fields separated by any byte of separators) whose
// whole name equals name exactly: its decoded value, at most out_size bytes
// taken from the buffer.
std::string field_value(const std::string& buffer, std::string_view separators, std::string_view name,
                        int32_t out_size) {
  size_t i = 0;
  while (i < buffer.size()) {
    size_t end = buffer.find_first_of(separators, i);
    if (end == std::string::npos) end = buffer.size();
    const std::string_view field(buffer.data() + i, end - i);
    const size_t eq = field.find('=');
    if (eq != std::string_view::npos && field.substr(0, eq) == name) {
      std::string_view v = field.substr(eq + 1);
      if (out_size >= 0 && v.size() > static_cast<size_t>(out_size)) v = v.substr(0, static_cast<size_t>(out_size));
      return form_decode(v);
    }
    i = end + 1;
  }
  return {};
}

std::string registry_text(std::string_view path) {
  std::string out;
  if (registry_hooks().get_text == nullptr || registry_hooks().get_text(path, &out) != 0) out.clear();
  return out;
}

std::string registry_symbol(std::string_view name) {
  std::string path(kSymbolsKey);
  path.append(name);
  return registry_text(path);
}

void request_ready() {
  if (symbol_source_hooks().request_ready != nullptr) symbol_source_hooks().request_ready();
}

std::string web_variable(std::string_view name, int32_t out_size) {
  request_ready();
  const SymbolSourceHooks& h = symbol_source_hooks();
  if (h.handler_channel_open != nullptr && h.handler_channel_open()) {
    std::string out;
    if (name.size() > kNameLimit || h.handler_variable == nullptr || !h.handler_variable(name, &out)) return {};
    return out;
  }
  return cgi$field_in_form(name, out_size);
}

}  // namespace

SymbolSourceHooks& symbol_source_hooks() {
  static SymbolSourceHooks hooks;
  return hooks;
}

std::string symbol$lookup(std::string_view full_name, int cgi_names) {
  constexpr int32_t kOut = 1 << 30;  // the caller's buffer bounds the copy
  full_name = skip_blanks(full_name);
  if (!full_name.empty() && full_name[0] == '\\') return registry_text(full_name.substr(0, kPathLimit));
  const std::string_view name = full_name.substr(0, kNameLimit);
  const SymbolSourceHooks& h = symbol_source_hooks();
  if (!name.empty() && name[0] == '@') {
    std::string out;
    if (h.dde_lookup == nullptr || !h.dde_lookup(name, &out)) return {};
    return out;
  }
  if (name.size() > 4 && starts_with_nocase(name, "dns:") && !(name.size() == 11 && starts_with_nocase(name, "dns:timeout"))) {
    DnsLookupBlock* block = dns$get_block();
    nat_dns_lookup(block, name.substr(4));
    return block->result;
  }
  if (name.find(':') == std::string_view::npos && h.query_string_set != nullptr && h.query_string_set()) {
    std::string out;
    if (h.query_value == nullptr || !h.query_value(name, &out)) return {};
    return out;
  }
  const bool handler = h.handler_channel_open != nullptr && h.handler_channel_open();
  // With a handler channel open an "env:" name is the current request's
  // server variable, asked through the channel like every web-request name.
  if (handler && starts_with_nocase(name, "env:")) return web_variable(name, kOut);
  if (!handler && starts_with_nocase(name, "env:")) {
    request_ready();
    if (starts_with_nocase(name, "env:query_string"))
      return g_form_data.empty() ? std::string() : g_form_data.substr(1);
    return cgi$field_in_env(name.substr(4), kOut);
  }
  if (starts_with_nocase(name, "os:")) {
    const std::string variable(name.substr(3));
    if (variable.empty() || variable.find('\0') != std::string::npos) return {};
    const char* v = std::getenv(variable.c_str());
    return v != nullptr ? std::string(v) : std::string();
  }
  if (starts_with_nocase(name, "tv:")) return registry_symbol(name.substr(3));
  if (cgi_names == 0) {
    if (starts_with_nocase(name, "cgi:")) return web_variable(name.substr(4), kOut);
    return registry_symbol(name);
  }
  return web_variable(name, kOut);
}

void symbol_lookup_text(int32_t* out_length, int32_t out_size, char* out, std::string_view name, int cgi_names) {
  const std::string value = symbol$lookup(name, cgi_names);
  size_t n = value.size();
  if (out_size < 0) out_size = 0;
  if (n > static_cast<size_t>(out_size)) n = static_cast<size_t>(out_size);
  if (n > 0) std::memcpy(out, value.data(), n);
  if (out_length != nullptr) *out_length = static_cast<int32_t>(n);
}

void registry$set_text(std::string_view path, std::string_view value, int volatile_key) {
  if (path.size() > kPathLimit) path = path.substr(0, kPathLimit);
  if (value.size() > kPathLimit) value = value.substr(0, kPathLimit);
  int error = 0;
  const int st = registry_hooks().set_value != nullptr ? registry_hooks().set_value(path, value, volatile_key, &error) : -1;
  last_system_error.store(error);
  if (st == -1) signal_error(status::REGCREATERROR);
  if (st != 0) signal_error(status::REGSETVALUERROR);
}

int symbol$set(std::string_view full_name, std::string_view value) {
  std::string_view name = full_name.substr(0, kNameLimit);
  const std::string_view first = skip_blanks(name);
  if (!first.empty() && first[0] == '\\') {
    registry$set_text(first, value, 0);
    return 0;
  }
  if (!first.empty() && first[0] == '@') {
    if (symbol_source_hooks().dde_set != nullptr) symbol_source_hooks().dde_set(first, value);
    return 0;
  }
  std::string path(kSymbolsKey);
  path.append(name);
  if (value.empty()) {
    if (registry_hooks().delete_value != nullptr) (void)registry_hooks().delete_value(path);
  } else {
    registry$set_text(path, value, 1);
  }
  return 0;
}

std::string logical$registry_path(std::string_view name) {
  std::string path(kLogicalsKey);
  path.append(name.substr(0, 8192));
  if (path.size() > kPathLimit) path.resize(kPathLimit);
  return path;
}

int logical$define(std::string_view name, const std::string_view* value, std::string* work) {
  if (value == nullptr) return -1;
  const std::string path = logical$registry_path(name);
  if (value->empty()) {
    if (registry_hooks().delete_value != nullptr) (void)registry_hooks().delete_value(path);
    return 0;
  }
  if (work != nullptr) *work = path;
  registry$set_text(path, *value, 0);
  return 0;
}

void cgi$set_request_data(std::string_view form, std::string_view environment) {
  g_form_data.assign(form.substr(0, kFormData));
  g_env_data.assign(environment.substr(0, kEnvData));
}

std::string cgi$field_in_form(std::string_view name, int32_t out_size) {
  if (name.size() >= 17 && starts_with_nocase(name, "cgi_all_form_data")) {
    std::string all = g_form_data;
    if (out_size >= 0 && all.size() > static_cast<size_t>(out_size)) all.resize(static_cast<size_t>(out_size));
    return all;
  }
  if (starts_with_nocase(name, "query:")) name.remove_prefix(6);
  return field_value(g_form_data, "&", name, out_size);
}

std::string cgi$field_in_env(std::string_view name, int32_t out_size) {
  if (name.size() >= 16 && starts_with_nocase(name, "cgi_all_env_data")) {
    std::string all = g_env_data;
    if (out_size >= 0 && all.size() > static_cast<size_t>(out_size)) all.resize(static_cast<size_t>(out_size));
    return all;
  }
  return field_value(g_env_data, "\r\n", name, out_size);
}

}  // namespace tv::runtime
