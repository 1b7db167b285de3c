// The structure editor's state and steps.
#include "ide/structure/structure_editor.h"

#include "common/debug_log.h"

namespace tv::ide {

int check_chosen_structure_path(const std::string& chosen, MessageBoxes& boxes, std::string* path) {
  const std::string base = has_str_extension(chosen) ? chosen.substr(0, chosen.size() - 4) : without_extension(chosen);
  *path = base + ".str";
  if (has_str_extension(chosen)) return 1;
  switch (boxes.message_box(fill_message(kStrExtensionText, base), MessageButtons::kYesNoCancel,
                            MessageIcon::kQuestion)) {
    case kIdYes: return 1;
    case kIdNo: return 0;
    default: return -1;
  }
}

const char* dictionary_failure_text(int load_result, const std::string& path) {
  if (load_result == -2) return kNotDictionaryText;
  return path.empty() ? kNoFileSpecifiedText : kNoDefFileText;
}

int StructureEditor::recover_dictionary(int load_result, const DefFileQuestion& ask) {
  while (load_result != 0) {
    const std::string path = dictionary_path();
    std::string chosen;
    const DefFileAnswer answer = ask(path, dictionary_failure_text(load_result, path), &chosen);
    if (answer == DefFileAnswer::kCancelled) {
      dictionary_ = Dictionary{};
      return -1;
    }
    if (answer == DefFileAnswer::kBrowsed) values_.dictionary = dictionary_text_as_stored(chosen);
    (void)save();
    if (answer == DefFileAnswer::kCreate) {
      dictionary_ = Dictionary{};
      return 0;
    }
    load_result = load_dictionary();
  }
  return 0;
}

void StructureEditor::set_path(const std::string& path) {
  split_structure_path(path, &folder_, &name_);
  file_name_ = name_ + ".str";
  if (const auto list = common::list_files_sorted(folder_.empty() ? "." : folder_, "*", 2)) {
    bool exact = false;
    std::string other;
    for (const common::FileListEntry& e : list->entries) {
      if (e.name == file_name_) exact = true;
      else if (other.empty() && equal_ignoring_case(e.name, file_name_)) other = e.name;
    }
    if (!exact && !other.empty()) file_name_ = other;
  }
  values_ = StructureValues{};
  dictionary_ = Dictionary{};
  status_.clear();
}

std::string StructureEditor::dictionary_path() const {
  return resolve_structure_name(values_.dictionary, folder_, source_folder_);
}

std::string StructureEditor::resolved_data_set() const {
  return resolve_structure_name(values_.data_set, folder_, source_folder_);
}

int StructureEditor::read(int* load_result) {
  *load_result = 0;
  dictionary_ = Dictionary{};
  std::string error;
  switch (read_structure_file(structure_path(), name_, &values_, &error)) {
    case StructureRead::kNew: {
      status_ = fill_message(kNewStructureText, name_);
      const int rc = load_dictionary();
      *load_result = rc == -1 ? 0 : rc;   // a new structure's dictionary need not exist yet
      return 1;
    }
    case StructureRead::kRead:
      status_.clear();
      if (!equal_ignoring_case(values_.engine, "ODBC")) *load_result = load_dictionary();
      return 1;
    case StructureRead::kNotStructure:
      (void)boxes_.message_box(fill_message(kNotStructureText, name_), MessageButtons::kOk, MessageIcon::kError);
      return 0;
    case StructureRead::kError:
      (void)boxes_.message_box(error, MessageButtons::kOk, MessageIcon::kError);
      return 0;
  }
  return 0;
}

int StructureEditor::load_dictionary() {
  const std::string path = dictionary_path();
  if (path.empty() || equal_ignoring_case(path, "NONE")) {
    dictionary_ = Dictionary{};
    return path.empty() ? -1 : 0;
  }
  bool converted = false;
  std::string error;
  const int rc = open_dictionary(path, backup_count_, &dictionary_, &converted, &error);
  if (!error.empty()) {
    common::debug_log_printf("%s\n", error.c_str());
    (void)boxes_.message_box(error, MessageButtons::kOk, MessageIcon::kWarning);
  }
  classifications_ = load_classifications(dictionary_.format, source_folder_);
  return rc;
}

bool StructureEditor::save() {
  if (const char* problem = data_set_problem(values_.engine, values_.data_set)) {
    (void)boxes_.message_box(problem, MessageButtons::kOk, MessageIcon::kWarning);
    return false;
  }
  std::string error;
  if (!write_structure_file(structure_path(), values_, &error)) {
    common::debug_log_printf("%s\n", error.c_str());
    (void)boxes_.message_box(error, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  return true;
}

bool StructureEditor::save_dictionary() {
  std::string error;
  if (!dictionary_.write(dictionary_path(), &error)) {
    (void)boxes_.message_box(error, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  dictionary_.recompute_record_end();
  return true;
}

}  // namespace tv::ide
