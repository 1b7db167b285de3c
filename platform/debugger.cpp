// Tracer detection from /proc/self/status; abnormal end through abort().
#include "platform/debugger.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::platform {

bool debugger_attached() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return false;
  char line[256];
  long tracer = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      tracer = std::strtol(line + 10, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return tracer != 0;
}

void debugger_output(std::string_view text) {
  if (!debugger_attached()) return;
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

void debugger_break() {
  if (debugger_attached()) raise(SIGTRAP);
}

void abort_process() { std::abort(); }

}  // namespace tv::platform
