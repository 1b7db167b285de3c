// Shared fixtures of the source tools' tests: a source model with the
// shipped language registered, and the tools state with the defaults.
#pragma once

#include <string>
#include <string_view>

#include "ide/editor/lang_config.h"
#include "ide/editor/tvdev_edit.h"
#include "ide/sourcetools/tools_file.h"

namespace tv::ide::testing {

inline void register_language() {
  static const bool done = [] {
    LanguageRegistry::instance().Register("Tarvex", std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(130).release()));
    return true;
  }();
  (void)done;
}

// A source model holding `text` (LF line ends).
struct SourceModel {
  TVDevEdit model;
  explicit SourceModel(std::string_view text) {
    register_language();
    (void)model.InitModel("Tarvex");
    model.SetText(text);
    model.set_line_ends('\n', 0);
  }
  std::string text() const { return model.GetAllText(); }
};

// The tools state with the default templates as a start writes them.
inline SourceToolsState default_tools() {
  SourceToolsState s;
  std::vector<std::string> subheads;
  s.program_template = DefaultProgramTemplate();
  s.routine_template = DecodeTemplate(EncodeTemplate(DefaultRoutineTemplate()), &s.routine_subheads);
  s.c_routine_template = DecodeTemplate(EncodeTemplate(DefaultCRoutineTemplate()), &subheads);
  s.routine_subhead_titles = s.routine_subheads;
  for (const Abbreviation& a : StandardAbbreviations()) s.abbreviations[a.key] = a.value;
  return s;
}

}  // namespace tv::ide::testing
