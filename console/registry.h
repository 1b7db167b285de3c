// Registry values and logical names over the file-backed registry of
// platform/registry_store.h: registry path texts (root, key path, value name),
// reading, writing and deleting values, the logical-name lookup, the copy of
// the ini file's "[logicals]" into the registry, and the command interpreter's
// path. The runtime reaches these through its registry hooks
// (runtime/registry_hooks.h), which install_registry_services fills.
// Thread safety: the operations keep no state of their own; the store is
// process- and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::console {

// The roots of registry path texts, in the order they are tried.
enum class RegistryRoot {
  kLocalMachine,
  kClassesRoot,
  kDynData,
  kCurrentUser,
  kCurrentConfig,
  kUsers,
  kPerformanceData,
};

// A registry path text taken apart. A text without a root (no backslash after
// its first segment, or a first segment that names no root) is taken under the
// current user for reading, writing and deleting alike.
struct RegistryPath {
  RegistryRoot root = RegistryRoot::kCurrentUser;
  std::string key;        // key path below the root ("" the root itself)
  std::string value;      // value name ("" the default value)
  std::string remainder;  // everything after the root (the fallback key)
};
[[nodiscard]] RegistryPath registry$resolve_path(std::string_view text);

// The limit of a registry path and of a value read, in bytes.
inline constexpr int32_t kRegistryBuffer = 8200;

// registry$get_value: reads the value the path names (falling back to the
// default value of the key the whole remainder names); 0 with the text in the
// buffer (at most buffer_length and 8200 bytes, the rest of the buffer NUL) and
// its length in *out_length, or the errno value of the failed read (ENOENT for
// a missing key or value). A number stored by the desktop system does not
// exist here: every value is text.
[[nodiscard]] int registry$get_value(int32_t* out_length, char* buffer, int32_t buffer_length, std::string_view path);
// The same into a string (at most 8200 bytes).
[[nodiscard]] int registry_get_text(std::string_view path, std::string* out);

// set_registry_internal: creates the key (volatile when key_option is 1) and
// writes the value. 0; -1 when the key cannot be created, -2 when the value
// cannot be written; the errno value in *error (0 on success).
[[nodiscard]] int set_registry_internal(std::string_view path, std::string_view value, int key_option, int* error);

// registry$delete_value: removes the value; always 0.
int registry$delete_value(std::string_view path);

// logical$registry_lookup: the logical name's value under
// "hkey_current_user\software\tv4gl\logicals\". 0 with the translation; -1 for a
// missing buffer or name, a zero length, or a name of 8193 bytes or more; else
// the errno value of the read.
[[nodiscard]] int logical$registry_lookup(int32_t* out_length, int32_t buffer_length, char* buffer,
                                          int32_t name_length, const char* name);

// logicals$sync_ini: defines the default logical names ("tarvex", "tarvex_image",
// "kmx_run", "tvtools", "tvdoc", "tvkdx" from the program's folder) and copies
// the "[logicals]" section of "tv4gl.ini" beside the program into the registry
// when the file changed since the last copy. 0 or the errno value of the first
// failed write. program_path: the program file's full path ("" for the running
// executable).
[[nodiscard]] int logicals$sync_ini(std::string_view program_path = {});

// comspec$complete: the command interpreter's path. An empty buffer becomes
// "/bin/sh"; a text starting with "%NAME%" has the environment variable's value
// put in place of that part. Cut to buffer_length - 1 bytes and NUL-padded.
void comspec$complete(char* buffer, int32_t buffer_length);

// str$copy_bounded: copies the source up to its NUL, the destination length or
// maximum, whichever comes first, NUL-pads the destination; the count copied.
int32_t str$copy_bounded(char* destination, int32_t destination_length, const char* source, int32_t maximum);

// Fills the runtime's registry hooks and its logical-name translator.
void install_registry_services();

}  // namespace tv::console
