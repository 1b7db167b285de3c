// Process privileges over the platform's capabilities (see privileges.h).
#include "runtime/privileges.h"

#include <cerrno>

#include "platform/capabilities.h"
#include "runtime/message_output.h"

namespace tv::runtime {

std::string privilege$list() {
  platform::CapabilitySets sets;
  if (int st = platform::capabilities_read(&sets); st != 0) {
    if (st != ENOSYS) (void)printf_console("OpenProcessToken() failed.  Error %d\n", st);
    return {};
  }
  std::string out;
  const int last = platform::capability_last();
  for (int i = 0; i <= last && i < 64; ++i) {
    if ((sets.permitted >> i & 1) == 0) continue;
    if (!out.empty()) out += ',';
    out += platform::capability_name(i);
  }
  return out;
}

void privilege$enable_list(const std::string& names) {
  size_t i = 0;
  while (i < names.size()) {
    size_t end = names.find(',', i);
    if (end == std::string::npos) end = names.size();
    // The name buffer holds 255 characters; a longer name is no capability.
    const std::string name = names.substr(i, end - i);
    i = end + 1;
    if (name.empty()) break;
    const int number = name.size() > 255 ? -1 : platform::capability_number(name);
    if (number < 0) {
      (void)printf_console("LookupPrivilegeValue error: %ld\n", static_cast<long>(EINVAL));
      (void)printf_console("\"%s\"\n", name.c_str());
      break;
    }
    (void)platform::capability_set_effective(number, false);
    const int st = platform::capability_set_effective(number, true);
    if (st == EPERM) {
      (void)printf_console("AdjustTokenPrivileges failed: %ld\n", static_cast<long>(kPrivilegeNotHeld));
    } else if (st == EACCES) {
      (void)printf_console("Access denied: \"%s\"\n", name.c_str());
    } else if (st != 0) {
      (void)printf_console("AdjustTokenPrivileges failed: %ld\n", static_cast<long>(st));
    }
  }
}

}  // namespace tv::runtime
