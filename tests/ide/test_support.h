// Helpers of the editor tests: prompts that record what the model showed,
// scratch files, and the model's runs as (group, length) pairs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ide/editor/editor.h"

namespace tv::ide::testing {

class RecordingPrompts final : public EditPrompts {
 public:
  void show_message(const std::string& text) override { messages.push_back(text); }
  void report_file_error(std::string_view action, const std::string& path, int error) override {
    errors.push_back(std::string(action) + " " + path + " " + std::to_string(error));
  }
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

// A scratch folder removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/tv_ide_test_XXXXXX";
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

// The runs of a line as (group, length) pairs.
inline std::vector<std::pair<int, int>> runs_of(SECEdit& model, int32_t line) {
  std::vector<std::pair<int, int>> out;
  if (const SECEditLineColor* c = model.GetLineColor(line))
    for (SECEditTextColor r : c->runs) out.emplace_back(run_group(r), static_cast<int>(run_length(r)));
  return out;
}

// The shipped languages registered as the application registers them.
inline void register_shipped_languages() {
  auto& reg = LanguageRegistry::instance();
  reg.Register("Tarvex", std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(130)));
  reg.Register("NonTV", std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(151)));
  reg.Register("outbar", std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(173)));
}

}  // namespace tv::ide::testing
