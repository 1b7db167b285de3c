// TVDEV's structure editor's readers (ide/structure) on any text; the first
// byte picks the reader. A structure file read is written and read back to
// the same values and the same bytes, every name in its 64 columns. A data
// dictionary's lines each give a field that writes as one 514-byte line and
// reads back the same (the new format), or keeps its name and description
// (an old-format line written as the converted file holds it); the file
// written reads back to the same fields. A field's semantic string and rule
// text, when they parse, build a text that parses to the same values.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "ide/structure/dictionary.h"
#include "ide/structure/semantics.h"
#include "ide/structure/structure_file.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "structure files: %s\n", what);
  std::abort();
}

void check_structure(std::string_view text) {
  using namespace tv::ide;
  StructureValues v;
  if (!parse_structure_text(text, &v)) {
    if (!v.engine.empty() || !v.data_set.empty() || !v.dictionary.empty()) fail("a refused file left values");
    return;
  }
  std::string error;
  const std::string written = structure_file_text(v, &error);
  if (written.empty()) {
    if (v.data_set.size() <= 64 && v.dictionary.size() <= 64) fail("names that fit were refused");
    return;
  }
  if (written.size() != 9 + 83 + 83) fail("lines of other lengths");
  StructureValues back;
  if (!parse_structure_text(written, &back)) fail("a written file does not read");
  std::string again = structure_file_text(back, &error);
  if (again != written) fail("a written file reads back to other bytes");
  if (back.data_set != v.data_set || back.engine != v.engine.substr(0, 10) || back.dictionary != v.dictionary)
    fail("a written file reads back to other names");
}

void check_rules(const tv::ide::DictionaryField& f) {
  using namespace tv::ide;
  for (const bool new_format : {true, false}) {
    SemanticValues s;
    if (parse_semantic_string(f.rules, new_format, &s)) {
      SemanticValues t;
      if (!parse_semantic_string(build_semantic_string(s), new_format, &t) || !(t == s)) fail("a semantic string");
    }
  }
  ValidationValues v;
  if (parse_validation_string(f.rules, &v)) {
    ValidationValues w;
    if (!parse_validation_string(build_validation_string(v), &w) || !(w == v)) fail("a rule text");
  }
}

void check_dictionary(std::string_view text) {
  using namespace tv::ide;
  const DictionaryFormat format = format_of(text);
  Dictionary d;
  d.format = format;
  for (const std::string& line : split_dictionary_lines(text)) {
    if (line.size() > static_cast<size_t>(kDictionaryLineRead)) fail("a line over 515 characters");
    const DictionaryField f = parse_dictionary_line(line, format);
    if (f.occurs < 1) fail("occurs below 1");
    const std::string out = format_dictionary_line(f, format);
    if (out.size() != 514 || out.compare(512, 2, "\r\n") != 0 || out.compare(0, 15, kNewFormatMark) != 0)
      fail("a line of another form");
    const DictionaryField back = parse_dictionary_line(out, DictionaryFormat::kNew);
    if (format == DictionaryFormat::kNew && !(back == f)) fail("a field reads back changed");
    if (format == DictionaryFormat::kOld && (back.name != f.name || back.description != f.description))
      fail("a converted field lost its name");
    check_rules(f);
    d.fields.push_back(f);
  }
  std::string all;
  d.sort_by_position();
  for (const DictionaryField& f : d.fields) all += format_dictionary_line(f, format);
  const std::vector<std::string> lines = split_dictionary_lines(all);
  if (lines.size() != d.fields.size()) fail("the file written has another number of lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) check_dictionary(text);
  else check_structure(text);
  return 0;
}
