// Process privileges: on Linux the capabilities of the process. The ASK
// statement's privileges item lists them; SET SYSTEM enables them by name.
// Failures are printed on the console (printf_console) with their code, never
// raised. Interpreter thread.
#pragma once

#include <string>

namespace tv::runtime {

// The not-all-assigned code that a privilege the process does not hold reports.
inline constexpr int kPrivilegeNotHeld = 1300;

// privilege$list: the names of the capabilities the process holds (its
// permitted set), in number order, joined by "," without blanks; "" when the
// sets cannot be read.
[[nodiscard]] std::string privilege$list();

// privilege$enable_list: enables each capability named in a comma-separated
// list ("cap_net_raw" or "net_raw", any case). An empty name ends the list; an
// unknown name prints "LookupPrivilegeValue error: 22" and the quoted name and
// ends it; a capability not held prints "AdjustTokenPrivileges failed: 1300";
// a refusal of the system "Access denied" with the name, then the next name.
void privilege$enable_list(const std::string& names);

}  // namespace tv::runtime
