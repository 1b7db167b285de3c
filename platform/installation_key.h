// The installation key: 32 random bytes kept in a file of mode 0600 under the
// per-user configuration folder ($XDG_CONFIG_HOME/tarvex/, else
// ~/.config/tarvex/), made on first use. Used to salt password hashes, so it
// never leaves the process. Thread-safe (the file is created with O_EXCL).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tv::platform {

inline constexpr size_t kInstallationKeySize = 32;

// The per-user configuration folder: $XDG_CONFIG_HOME/tarvex when that is an
// absolute path, else ~/.config/tarvex. Not created here.
std::string user_config_folder();

// The key file's path.
std::string installation_key_path();

// Reads the key, making the file (and its folder, mode 0700) when it does not
// exist. false when it can't be read or made, or has another size than 32.
[[nodiscard]] bool installation_key(std::array<uint8_t, kInstallationKeySize>& key);

}  // namespace tv::platform
