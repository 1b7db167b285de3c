// The rows of the two maintenance dialogs, "Maintain User Abbreviations"
// and "Maintain User Expansions", and what their buttons do to them: the
// list is read from the whole section of the file being edited, edited by
// Add, Change and Delete, and written back whole on OK, after which the map
// it feeds is rebuilt. The dialogs themselves are the window side's.
// Window thread only.
#pragma once

#include <string>
#include <vector>

#include "ide/sourcetools/tools_file.h"

namespace tv::ide {

inline constexpr const char* kSaveExpansionListText =
    "Do you want to save the changes you made to the %s expansion list?";

class SubstMapModel {
 public:
  // `abbreviations`: CAbbreviations (fields "abbreviation", "expansion"),
  // else CExpansions ("code", "expansion").
  explicit SubstMapModel(bool abbreviations) : abbreviations_(abbreviations) {}

  const char* section() const { return abbreviations_ ? kUserAbbreviations : kUserExpansions; }
  const char* key_field() const { return abbreviations_ ? "abbreviation" : "code"; }
  const char* value_field() const { return "expansion"; }

  // FillFromSection over the whole section of `path`: no row selected, not
  // modified.
  void Load(const std::string& path);
  // A click on row `i` (-1: none).
  void Select(int i) { selected_ = i >= 0 && static_cast<size_t>(i) < rows_.size() ? i : -1; }

  // What a button answers: the message to show ("" for none) and the edit
  // that gets the focus (0 the key, 1 the value).
  struct Check {
    std::string message;
    int focus = -1;
  };
  // Add and Change: the edits checked; a row appended, or the selected row
  // set. Nothing happens when neither differs from the selected row.
  Check Add(const std::string& key, const std::string& value);
  Check Change(const std::string& key, const std::string& value);
  void Delete();

  // OK: when modified, the rows as the section of `path`. 0 or an errno
  // value (0 when there was nothing to write).
  int Save(const std::string& path);

  // Project and System of the expansions dialog. The question asked before
  // a list with unsaved changes is left ("" when there are none);
  // `leaving_folder`: the project list is left ("user"), else the system
  // list ("system").
  std::string LeaveQuestion(bool leaving_folder) const;
  enum class LeaveAnswer { kSave, kDrop, kKeep };
  // The answer applied (kSave: the rows saved to `from` as OK does; kDrop:
  // the changes forgotten; kKeep, a Cancel: the modified flag stays), then
  // the list of `to` loaded. Answers Save's result (0 unless kSave failed).
  int SwitchList(const std::string& from, const std::string& to, LeaveAnswer answer);

  const std::vector<SubstRow>& rows() const { return rows_; }
  int selected() const { return selected_; }
  bool modified() const { return modified_; }
  void set_modified(bool on) { modified_ = on; }

 private:
  bool check(const std::string& key, const std::string& value, Check* out) const;
  bool same_as_selected(const std::string& key, const std::string& value) const;
  void after_edit();

  bool abbreviations_;
  std::vector<SubstRow> rows_;
  int selected_ = -1;
  bool modified_ = false;
};

// After OK with changes: the map rebuilt from the files, in start-up order.
void ReloadAbbreviations(SourceToolsState* state);
// `folder_file`: the project list (the folder map), else the system one.
void ReloadExpansions(SourceToolsState* state, bool folder_file);

}  // namespace tv::ide
