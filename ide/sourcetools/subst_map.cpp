// The maintenance dialogs' rows (see subst_map.h).
#include "ide/sourcetools/subst_map.h"

#include "common/settings_file.h"

namespace tv::ide {

void SubstMapModel::Load(const std::string& path) {
  rows_ = ReadSubstRows(path, section(), abbreviations_);
  selected_ = -1;
  modified_ = false;
}

bool SubstMapModel::check(const std::string& key, const std::string& value, Check* out) const {
  if (key.empty()) {
    *out = {PleaseEnterText(key_field()), 0};
    return false;
  }
  if (value.empty()) {
    *out = {PleaseEnterText(value_field()), 1};
    return false;
  }
  return true;
}

bool SubstMapModel::same_as_selected(const std::string& key, const std::string& value) const {
  if (selected_ < 0) return false;
  const SubstRow& r = rows_[static_cast<size_t>(selected_)];
  return r.key == key && r.value == value;
}

void SubstMapModel::after_edit() {
  selected_ = -1;
  modified_ = true;
}

SubstMapModel::Check SubstMapModel::Add(const std::string& key, const std::string& value) {
  Check out;
  if (!check(key, value, &out) || same_as_selected(key, value)) return out;
  rows_.push_back({key, value});
  after_edit();
  return out;
}

SubstMapModel::Check SubstMapModel::Change(const std::string& key, const std::string& value) {
  Check out;
  if (!check(key, value, &out) || same_as_selected(key, value) || selected_ < 0) return out;
  rows_[static_cast<size_t>(selected_)] = {key, value};
  after_edit();
  return out;
}

void SubstMapModel::Delete() {
  if (selected_ < 0) return;
  rows_.erase(rows_.begin() + selected_);
  after_edit();
}

int SubstMapModel::Save(const std::string& path) {
  if (!modified_) return 0;
  const int rc = common::profile_write_section_lines(path, section(), BuildSectionText(rows_));
  if (rc == 0) modified_ = false;
  return rc;
}

std::string SubstMapModel::LeaveQuestion(bool leaving_folder) const {
  if (!modified_) return {};
  std::string question = kSaveExpansionListText;
  question.replace(question.find("%s"), 2, leaving_folder ? "user" : "system");
  return question;
}

int SubstMapModel::SwitchList(const std::string& from, const std::string& to, LeaveAnswer answer) {
  int rc = 0;
  if (answer == LeaveAnswer::kSave) rc = Save(from);
  else if (answer == LeaveAnswer::kDrop) modified_ = false;
  const bool modified = modified_;
  Load(to);
  modified_ = modified;
  return rc;
}

void ReloadAbbreviations(SourceToolsState* state) { LoadAllAbbreviations(state); }

void ReloadExpansions(SourceToolsState* state, bool folder_file) {
  if (folder_file) {
    state->folder_expansions.clear();
    LoadExpansions(&state->folder_expansions, kStandardExpansions, state->folder_tools);
    LoadExpansions(&state->folder_expansions, kUserExpansions, state->folder_tools);
  } else {
    LoadGlobalExpansions(state);
  }
}

}  // namespace tv::ide
