// kdxx_service: the record-file service of one node. Usage:
//   kdxx_service [--config FILE]
// The settings file (default: the one KDXX_CONFIG names) is described in
// docs/record_service.md; the engine inside the service reads the same file,
// so its own opens join the cluster block as this node. Stops at SIGINT or SIGTERM.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kdx/service_node.h"
#include "kdx/service_settings.h"
#include "platform/environment.h"

namespace {
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }
}  // namespace

int main(int argc, char** argv) {
  tv::kdx::KdxxSettings s;
  std::string config;
  if (const char* env = std::getenv("KDXX_CONFIG")) config = env;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      config = argv[++i];
    } else {
      std::fprintf(stderr, "usage: kdxx_service [--config FILE]\n");
      return 2;
    }
  }
  std::string error;
  if (!config.empty()) {
    if (!tv::kdx::kdxx_settings_load(config, &s, &error)) {
      std::fprintf(stderr, "kdxx_service: %s\n", error.c_str());
      return 2;
    }
    if (tv::platform::environment_set("KDXX_CONFIG", config) != 0) return 2;
  }
  tv::kdx::kdxx_settings_defaults(&s);
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  return tv::kdx::kdxx_service_run(s, &g_stop);
}
