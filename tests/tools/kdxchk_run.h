// kdxchk run from a test: the result, and the head of its log when it found
// faults, for the failure message.
#pragma once

#include <cstdio>
#include <string>

#include "tools/checker.h"

namespace tv::tools::testing {

// Checks `path` with kdxchk (its log written beside it and removed after).
// `*log_head` gets the log's first 40 lines when faults were found.
inline kdx::KDX_STATUS run_kdxchk(const std::string& path, KdxChkResult* res, std::string* log_head) {
  const std::string log = path + ".log";
  const kdx::KDX_STATUS st = kdxchk_check_file(path.c_str(), log.c_str(), false, false, res);
  log_head->clear();
  if (res->errors != 0) {
    if (std::FILE* f = std::fopen(log.c_str(), "r")) {
      char line[512];
      for (int i = 0; i < 40 && std::fgets(line, sizeof line, f) != nullptr; ++i) *log_head += line;
      std::fclose(f);
    }
  }
  std::remove(log.c_str());
  return st;
}

}  // namespace tv::tools::testing
