// Linked into a test build of tv4gl (tv4gl_killable): before main runs, arms
// the kill of platform/file_fault at the n-th write or sync the process makes,
// n taken from TV_KILL_AT_WRITE. The crash harness kills program writers at
// every write and sync of their run this way.
#include <cstdlib>

#include "platform/file_fault.h"

namespace {

struct ArmFromEnvironment {
  ArmFromEnvironment() {
    const char* s = std::getenv("TV_KILL_AT_WRITE");
    if (s != nullptr) tv::platform::file_fault_kill_nth_write(std::strtoull(s, nullptr, 10));
  }
};
const ArmFromEnvironment g_arm;

}  // namespace
