// The structure editor's state without its windows: the structure being
// edited (folder, name, the values of its structure file), its dictionary
// and the classifications, and the steps the "Structure Definition" dialog
// takes: checking a chosen path, reading a structure with its dictionary
// (an old-format dictionary converted after a version is kept), saving, and
// the paths the files are resolved to. Every question goes through
// MessageBoxes. Window thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ide/structure/dictionary.h"
#include "ide/structure/structure_file.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

inline constexpr const char* kEnterStructureNameText = "Please enter a structure name";
inline constexpr const char* kSaveStructureText = "Do you want to save this structure?";
inline constexpr const char* kSaveChangesText = "Do you want to save your changes?";
inline constexpr const char* kDeleteFieldsText = "Are you SURE you want to delete all selected fields?";
inline constexpr const char* kNoDefFileText = "The file does not exist";
inline constexpr const char* kNoFileSpecifiedText = "No file specified!";
inline constexpr const char* kNotDictionaryText = "The file is not a valid dictionary";

// The answers of the dictionary recovery ("Bad Def File"): a path browsed
// for, "Create" (the dialog's code 1313), or cancelled.
enum class DefFileAnswer : uint8_t { kBrowsed, kCreate, kCancelled };
// Asks about the dictionary at `path` that did not load for `reason`; with
// kBrowsed, *chosen is the path chosen.
using DefFileQuestion = std::function<DefFileAnswer(const std::string& path, const char* reason, std::string* chosen)>;
// The reason a dictionary did not load: -2 not a dictionary, -1 a missing
// file or (with an empty path) no file named.
[[nodiscard]] const char* dictionary_failure_text(int load_result, const std::string& path);

// The answer to a chosen path whose extension is not "str": 1 go on (with
// *path the path without its extension + ".str"), 0 choose again, -1 stop.
int check_chosen_structure_path(const std::string& chosen, MessageBoxes& boxes, std::string* path);

class StructureEditor {
 public:
  StructureEditor(MessageBoxes& boxes, std::string source_folder, int32_t backup_count)
      : boxes_(boxes), source_folder_(std::move(source_folder)), backup_count_(backup_count) {}

  // Takes a chosen path: its folder and upper-cased name (".str" dropped).
  // The structure file is NAME.str; where the folder holds none of that
  // exact name but one whose name differs only in case (the examples'
  // orders.str for ORDERS), that file is the structure's, as a file system
  // that ignores case would have it.
  void set_path(const std::string& path);
  // Reads NAME.str in the folder and loads its dictionary: 1 read or new
  // (status "%s is a new structure"), 0 not a structure file (the message
  // shown, the values emptied). *load_result is the dictionary's load
  // result (0, -1, -2; 0 also for a new structure's missing dictionary).
  int read(int* load_result);
  // Loads the dictionary named in values() again (after a changed path).
  int load_dictionary();
  // The dictionary recovery after a load that gave `load_result` (-1, -2):
  // while the dictionary does not load, `ask` is asked. Cancelled: -1, the
  // dictionary empty. Otherwise the path (browsed, or the same) is the
  // dictionary's and the structure file is written (save()); after "Create"
  // the dictionary stays empty until the first field is saved, after a
  // browsed path it is loaded again. 0 when the recovery ended so.
  int recover_dictionary(int load_result, const DefFileQuestion& ask);
  // The data set check and the structure file written: true; false with the
  // message shown.
  bool save();
  // The dictionary written; false with "Can't create" shown.
  bool save_dictionary();

  const std::string& folder() const { return folder_; }
  const std::string& name() const { return name_; }
  std::string structure_path() const { return folder_ + file_name_; }
  std::string dictionary_path() const;
  std::string resolved_data_set() const;
  StructureValues& values() { return values_; }
  Dictionary& dictionary() { return dictionary_; }
  std::vector<DictionaryField>& classifications() { return classifications_; }
  const std::string& status() const { return status_; }
  const std::string& source_folder() const { return source_folder_; }
  MessageBoxes& boxes() { return boxes_; }

 private:
  MessageBoxes& boxes_;
  std::string source_folder_;
  int32_t backup_count_;
  std::string folder_, name_, file_name_, status_;
  StructureValues values_;
  Dictionary dictionary_;
  std::vector<DictionaryField> classifications_;
};

}  // namespace tv::ide
