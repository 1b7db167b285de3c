// Process privileges as Linux has them: the capabilities of the calling thread
// (capget/capset, no library). Numbers are the kernel's (0 cap_chown ...), names
// its lower-case "cap_..." names. Callers: the runtime's privilege services.
// Each call works on the calling thread's sets; returns 0 or an errno value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::platform {

// The permitted and effective sets, one bit per capability number (0..63).
struct CapabilitySets {
  uint64_t permitted = 0;
  uint64_t effective = 0;
};
[[nodiscard]] int capabilities_read(CapabilitySets* out);

// Sets or clears the capability in the effective set. EPERM when the
// capability is not permitted (it cannot be raised); EINVAL for a number the
// kernel does not know.
[[nodiscard]] int capability_set_effective(int number, bool on);

// The name of a capability number ("cap_sys_time"), or "" for an unknown one.
[[nodiscard]] std::string capability_name(int number);
// The number of a capability name (any case, with or without the "cap_"
// prefix), or -1 when no capability has that name.
[[nodiscard]] int capability_number(std::string_view name);
// The highest capability number this system knows.
[[nodiscard]] int capability_last();

}  // namespace tv::platform
