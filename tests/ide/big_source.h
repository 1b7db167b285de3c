// Large sources for the round-trip tests and the benchmark: n lines drawn
// from the non-blank lines of the project's examples in a fixed order (line
// i is corpus[(i * 7919) % size], tabs as two blanks, a marker comment every
// 997 lines), joined by the chosen line end. The same recipe as the IDE
// plan's data generator, so the figures compare with its peers.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tv::ide::testing {

inline std::vector<std::string> example_corpus(const std::string& examples) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(examples))
    if (e.path().extension() == ".tvsrc") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> corpus;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string out;
      for (char c : line) out += c == '\t' ? std::string("  ") : std::string(1, c);
      if (out.find_first_not_of(" \t") != std::string::npos) corpus.push_back(out);
    }
  }
  if (corpus.empty()) corpus.push_back("10 print \"hello\"  ! a line");
  return corpus;
}

inline std::string big_source(const std::string& examples, size_t lines, const char* line_end = "\r\n") {
  const std::vector<std::string> corpus = example_corpus(examples);
  std::string out;
  out.reserve(lines * 40);
  for (size_t i = 0; i < lines; ++i) {
    out += corpus[(i * 7919) % corpus.size()];
    if (i % 997 == 0) out += "  ! marker_a";
    out += line_end;
  }
  return out;
}

}  // namespace tv::ide::testing
