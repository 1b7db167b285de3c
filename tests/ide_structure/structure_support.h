// Helpers of the structure editor's tests: a scratch folder, whole-file
// reads and writes, message boxes that record what was shown and answer from
// a list, the harness fixtures, and other programs run with their output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ide/structure/dictionary.h"
#include "ide/workbench/prompts.h"

namespace tv::ide::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/tv_structure_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixture file of tests/ide_structure/data (the harness's CUST.str,
// CUST.DEF, CUST.fdl and structure_check.tvsrc).
inline std::string fixture_path(const std::string& name) {
  const char* dir = std::getenv("TV_TEST_DATA");
  return std::string(dir == nullptr ? "tests/ide_structure/data" : dir) + "/" + name;
}
inline std::string fixture(const std::string& name) { return read_bytes(fixture_path(name)); }

class RecordingBoxes final : public MessageBoxes {
 public:
  int message_box(const std::string& text, MessageButtons, MessageIcon) override {
    shown.push_back(text);
    if (answers.empty()) return kIdOk;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  int later_version(const std::string&) override { return kLaterNo; }
  std::vector<std::string> shown;
  std::deque<int> answers;
};

// The two fields of the harness's customer dictionary.
inline std::vector<DictionaryField> customer_fields() {
  DictionaryField custno;
  custno.name = "CUSTNO";
  custno.description = custno.prompt = "Customer number";
  custno.heading = "CUSTNO";
  custno.first = 1;
  custno.length = 6;
  custno.type = "CH";
  DictionaryField balance;
  balance.name = "BALANCE";
  balance.description = balance.prompt = "Balance";
  balance.heading = "BALANCE";
  balance.first = 7;
  balance.length = 4;
  balance.type = "IN";
  balance.numeric = balance.rj = true;
  return {custno, balance};
}

// A message pointer as text ("" for none): message constants are compared by
// their text, not their address.
inline std::string text_of(const char* message) { return message == nullptr ? std::string() : message; }

// Runs a shell command in `folder`; its standard output and error, and the
// exit status in *status.
inline std::string run_in(const std::string& folder, const std::string& command, int* status) {
  const std::string full = "cd '" + folder + "' && " + command + " 2>&1";
  FILE* p = ::popen(full.c_str(), "r");
  std::string out;
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace tv::ide::testing
