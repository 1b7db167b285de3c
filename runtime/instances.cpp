// Other instances and the command key (see instances.h).
#include "runtime/instances.h"

#include <cstdio>

#include "platform/process.h"
#include "platform/std_stream.h"
#include "platform/system_info.h"

namespace tv::runtime {

namespace {
InstanceStoreSetter g_setter = nullptr;
constexpr size_t kKeyLimit = 127;
constexpr size_t kValueLimit = 2047;
}  // namespace

void set_instance_store_setter(InstanceStoreSetter setter) { g_setter = setter; }

bool is_tv4gl_process(int32_t pid) {
  if (pid <= 0) return false;
  std::string exe;
  if (platform::process_executable(static_cast<uint32_t>(pid), &exe) != 0) return false;
  // A replaced program file reads "/path (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    exe.resize(exe.size() - kDeleted.size());
  const size_t slash = exe.rfind('/');
  std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  for (char& c : base)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return base == "tv4gl" || base == "tv4gl.exe";
}

bool show_instance_by_pid(int32_t pid) {
  if (is_tv4gl_process(pid)) {
    const std::string key = "cmd_" + pid_text(pid);
    return g_setter != nullptr && g_setter(key.c_str(), "$show all");
  }
  static constexpr char kLine[] = "?? No tv4gl.exe process is running with that PID\n";
  (void)platform::std_write(platform::kStdOut, kLine, sizeof kLine - 1);
  return false;
}

int instance$send_command(std::string_view key, std::string_view value) {
  if (key.empty() || value.empty() || g_setter == nullptr) return -1;
  if (key.size() > kKeyLimit || value.size() > kValueLimit) return -1;
  const std::string k(key), v(value);
  return g_setter(k.c_str(), v.c_str()) ? 0 : -1;
}

std::string pid_text(int32_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", pid);
  return text;
}

std::string pid_text() { return pid_text(static_cast<int32_t>(platform::current_pid())); }

}  // namespace tv::runtime
