// Settings of a node of the record-file service, read from a text file of
// "key = value" lines ('#' starts a comment). The service and the programs of
// one node read the same file: the environment variable KDXX_CONFIG names it,
// so a program picks its node by that variable; without it a program uses the
// machine's own name and address and the default memory name.
// Keys: node (default the host name), listen (address, default 127.0.0.1),
// port (default 29876), peers (addresses, comma-separated: the only nodes
// served), key_file (the shared secret; needed for any address that is not
// loopback), data (folders, comma-separated: files opened only under them),
// memory (the memory name, default "KdxX_GBLMEM").
// Callers: kdxx_service, the engine's cluster join and service requests.
// Thread-safety: kdxx_node_settings() is read once per process (guarded).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::kdx {

inline constexpr uint16_t kKdxxDefaultPort = 29876;

struct KdxxSettings {
  std::string node;                  // node name, at most 60 characters
  std::string listen = "127.0.0.1";  // dotted IPv4 address of this node
  uint16_t port = kKdxxDefaultPort;
  std::vector<std::string> peers;    // dotted IPv4 addresses of the other nodes
  std::string key_file;
  std::string key;                   // the key file's content (never logged)
  std::vector<std::string> data;     // folders (real paths)
  std::string memory = "KdxX_GBLMEM";
  bool from_file = false;            // read from a settings file
};

// Reads a settings file into *s. False with *error on a bad line, a missing
// file, an unreadable or group/world-readable key file, a non-loopback address
// without a key, or a data folder that does not exist.
[[nodiscard]] bool kdxx_settings_load(const std::string& path, KdxxSettings* s, std::string* error);
// Fills the defaults that depend on the machine (node = host name).
void kdxx_settings_defaults(KdxxSettings* s);
// This process's node: the file named by KDXX_CONFIG, else the defaults.
// Null when KDXX_CONFIG names a file that does not load (the error is printed once).
[[nodiscard]] const KdxxSettings* kdxx_node_settings();
// Whether this process belongs to a named node: KDXX_CONFIG names a settings
// file that loaded. Such a process writes a shared file as one node of a
// cluster (cluster_sync.h).
[[nodiscard]] bool kdxx_node_named();
// The prefix that keeps this node's engine objects (cache, lock table,
// operation lock, journal) apart from other nodes' on the same machine: empty
// for the machine's own memory ("KdxX_GBLMEM") or no named node, else "N"
// and eight hex digits of a hash of the memory name.
[[nodiscard]] const char* kdxx_node_tag();
// True for an address in 127.0.0.0/8.
[[nodiscard]] bool kdxx_is_loopback(const std::string& address);
// "%03d.%03d.%03d.%03d" of a dotted address; false when it is not one.
[[nodiscard]] bool kdxx_address_text(const std::string& address, char out[40]);
// True when path is whole (begins with '/') and its real location is under one
// of the folders.
[[nodiscard]] bool kdxx_path_allowed(const KdxxSettings& s, const char* path);

}  // namespace tv::kdx
