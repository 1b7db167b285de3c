// Capabilities through the raw capget/capset system calls (see capabilities.h).
#include "platform/capabilities.h"

#include <cerrno>
#include <cstdio>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tv::platform {

namespace {

// The kernel's capability names, by number (stored by the kernel's ABI).
constexpr const char* kNames[] = {
    "cap_chown",          "cap_dac_override",   "cap_dac_read_search", "cap_fowner",
    "cap_fsetid",         "cap_kill",           "cap_setgid",          "cap_setuid",
    "cap_setpcap",        "cap_linux_immutable", "cap_net_bind_service", "cap_net_broadcast",
    "cap_net_admin",      "cap_net_raw",        "cap_ipc_lock",        "cap_ipc_owner",
    "cap_sys_module",     "cap_sys_rawio",      "cap_sys_chroot",      "cap_sys_ptrace",
    "cap_sys_pacct",      "cap_sys_admin",      "cap_sys_boot",        "cap_sys_nice",
    "cap_sys_resource",   "cap_sys_time",       "cap_sys_tty_config",  "cap_mknod",
    "cap_lease",          "cap_audit_write",    "cap_audit_control",   "cap_setfcap",
    "cap_mac_override",   "cap_mac_admin",      "cap_syslog",          "cap_wake_alarm",
    "cap_block_suspend",  "cap_audit_read",     "cap_perfmon",         "cap_bpf",
    "cap_checkpoint_restore",
};
constexpr int kKnown = static_cast<int>(sizeof kNames / sizeof kNames[0]);

int read_raw(__user_cap_data_struct data[2]) {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  return ::syscall(SYS_capget, &header, data) == 0 ? 0 : errno;
}

}  // namespace

int capability_last() {
  // The running kernel may know more or fewer than our table.
  int last = kKnown - 1;
  if (FILE* f = std::fopen("/proc/sys/kernel/cap_last_cap", "re")) {
    int v = 0;
    if (std::fscanf(f, "%d", &v) == 1 && v >= 0 && v < 64) last = v;
    std::fclose(f);
  }
  return last;
}

int capabilities_read(CapabilitySets* out) {
  __user_cap_data_struct data[2]{};
  if (int st = read_raw(data); st != 0) return st;
  out->permitted = uint64_t(data[0].permitted) | (uint64_t(data[1].permitted) << 32);
  out->effective = uint64_t(data[0].effective) | (uint64_t(data[1].effective) << 32);
  return 0;
}

int capability_set_effective(int number, bool on) {
  if (number < 0 || number > capability_last()) return EINVAL;
  __user_cap_data_struct data[2]{};
  if (int st = read_raw(data); st != 0) return st;
  const int word = number / 32;
  const uint32_t bit = 1u << (number % 32);
  if (on && (data[word].permitted & bit) == 0) return EPERM;
  if (on) {
    data[word].effective |= bit;
  } else {
    data[word].effective &= ~bit;
  }
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  return ::syscall(SYS_capset, &header, data) == 0 ? 0 : errno;
}

std::string capability_name(int number) {
  if (number < 0 || number > capability_last()) return {};
  if (number < kKnown) return kNames[number];
  return "cap_" + std::to_string(number);
}

int capability_number(std::string_view name) {
  std::string n;
  for (char c : name) n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (n.compare(0, 4, "cap_") != 0) n = "cap_" + n;
  const int last = capability_last();
  for (int i = 0; i <= last; ++i)
    if (capability_name(i) == n) return i;
  return -1;
}

}  // namespace tv::platform
