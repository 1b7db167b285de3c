// Symbols: named text values outside the program. Plain names are registry
// symbols of the user (volatile: they end with the session), shared by every
// program of the user; prefixes reach other sources: "\" a registry path, "@"
// the window thread's DDE link, "dns:" a host lookup, "os:" the process
// environment, "env:" and "cgi:" the web request's variables, "tv:" the
// registry symbol. SET SYSTEM, ASK SYSTEM, GETSYMBOL$ and start-up settings
// read and write them here. Interpreter thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

// The registry key of the symbols and of the logical names.
inline constexpr std::string_view kSymbolsKey = "hkey_current_user\\software\\tv4gl\\symbols\\";
inline constexpr std::string_view kLogicalsKey = "hkey_current_user\\software\\tv4gl\\logicals\\";

// Sources of symbol values that later layers own. A missing hook gives an
// empty value (a set is ignored).
struct SymbolSourceHooks {
  // "@" names: the window thread's DDE request (7100 for "@" alone, 7097).
  bool (*dde_lookup)(std::string_view name, std::string* out) = nullptr;
  // "@" names set: the DDE set request (7098).
  void (*dde_set)(std::string_view name, std::string_view value) = nullptr;
  // The program's query string (channel layer): non-empty when set.
  bool (*query_string_set)() = nullptr;
  // The value of a name in the query string.
  bool (*query_value)(std::string_view name, std::string* out) = nullptr;
  // True while a web-server handler channel is open.
  bool (*handler_channel_open)() = nullptr;
  // The current request's variable through the handler channel.
  bool (*handler_variable)(std::string_view name, std::string* out) = nullptr;
  // Makes sure the console's CGI open has read the request (the console opens
  // at its first use) before a web-request name is looked up.
  void (*request_ready)() = nullptr;
};
SymbolSourceHooks& symbol_source_hooks();

// symbol_lookup_text: the value of a symbol name (cut to its first 511
// characters, a registry path to 8191; leading characters up to blank
// skipped). cgi_names 1 makes a plain name a web-request variable. Reads never
// raise: anything missing is an empty value.
[[nodiscard]] std::string symbol$lookup(std::string_view name, int cgi_names);
// The same into a caller's buffer of out_size bytes; *out_length is the length
// written (at most out_size).
void symbol_lookup_text(int32_t* out_length, int32_t out_size, char* out, std::string_view name, int cgi_names);

// symbol$set: sets a symbol (an empty value deletes it); a registry-path name
// is written non-volatile. Raises 358 (key not created) or 357 (value not
// written). Returns 0.
int symbol$set(std::string_view name, std::string_view value);

// The registry path of a logical name: the logicals key and the name (at most
// 8,192 characters), the whole cut to the 8,191 characters a registry write
// keeps. Defining and looking up both go through it, so every name that can
// be defined can be found again.
std::string logical$registry_path(std::string_view name);

// logical$define: defines a logical name (an empty value deletes it); work
// receives the registry path. -1 when value is null, else 0; raises 358 or 357.
int logical$define(std::string_view name, const std::string_view* value, std::string* work);

// registry$set_text: writes a value (each text up to 8191 characters), the
// key volatile when volatile_key is 1; the errno value is kept as the last
// system error; raises 358 or 357 on failure.
void registry$set_text(std::string_view path, std::string_view value, int volatile_key);

// The CGI request buffers, filled by the console's CGI open: the form data
// ("&" then name=value pairs joined by "&", at most 32768 bytes) and the
// environment data (lines of name=value, at most 4096 bytes).
void cgi$set_request_data(std::string_view form, std::string_view environment);
// cgi$field_in_form / cgi$field_in_env: a decoded variable of the buffers
// ("CGI_ALL_FORM_DATA" / "CGI_ALL_ENV_DATA": the whole buffer); at most out_size
// bytes; "" when missing.
[[nodiscard]] std::string cgi$field_in_form(std::string_view name, int32_t out_size);
[[nodiscard]] std::string cgi$field_in_env(std::string_view name, int32_t out_size);

}  // namespace tv::runtime
