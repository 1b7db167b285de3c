// The file-backed registry: a key is a folder, a value is a file in it. Three
// trees: the current user's ($XDG_CONFIG_HOME/tarvex/registry, else
// ~/.config/tarvex/registry), the user's volatile keys ($XDG_RUNTIME_DIR/
// tarvex/registry, else the per-user temporary folder; gone at logout or
// restart) and the machine's (/etc/tarvex/registry, read by everyone, written
// only by whoever may write there). Key and value names are case-folded and
// %-encoded, so no "/", "." or ".." of a name reaches a path.
// Writers of one key take an exclusive flock on its folder and replace a value
// by writing a temporary file beside it, fsync, rename and fsync of the folder:
// a failed write or a killed writer leaves the old value whole. Volatile
// values, which end with the session, skip the two syncs (the rename still
// keeps readers from a half-written value).
// Thread- and process-safe; every call returns 0 or an errno value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::platform {

enum class RegistryTree {
  kCurrentUser,  // persistent per-user values
  kVolatile,     // per-user values that end with the session
  kMachine,      // machine-wide values
};

// The folder of a tree (no trailing "/"); empty when the tree has no place
// (no home folder).
[[nodiscard]] std::string registry_tree_folder(RegistryTree tree);

// A key path's components are separated by "\" (a "/" is part of a name);
// empty components are skipped. The value name "" is the key's default (unnamed) value.
//
// Reads the value's bytes. ENOENT when the key or value does not exist;
// A name whose encoded form is long is stored under a hashed name, so names of
// any length work; ENAMETOOLONG only when the whole path passes the system's limit.
[[nodiscard]] int registry_read(RegistryTree tree, std::string_view key, std::string_view value_name,
                                std::string* out);
// True when the key exists in the tree.
[[nodiscard]] bool registry_key_exists(RegistryTree tree, std::string_view key);
// Creates the key's folders (mode 0700). 0 or errno.
[[nodiscard]] int registry_create_key(RegistryTree tree, std::string_view key);
// Replaces the value. 0 or errno: ENOENT (or ENOTDIR) when the key's folder
// does not exist (registry_create_key makes it); on failure the old value (or
// its absence) is unchanged.
[[nodiscard]] int registry_write(RegistryTree tree, std::string_view key, std::string_view value_name,
                                 std::string_view data);
// Removes the value; 0 also when there was none.
[[nodiscard]] int registry_delete(RegistryTree tree, std::string_view key, std::string_view value_name);

// The encoded form of one name component: "A".."Z" folded to lower case, bytes
// other than a-z 0-9 "_" "-" and a "." that is not the first byte written as
// "%XX" (upper-case hex). Exposed for tests.
[[nodiscard]] std::string registry_encode_name(std::string_view name);

}  // namespace tv::platform
