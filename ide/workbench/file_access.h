// File access of TVDEV: names resolved the way the language resolves them
// (logical names, then the current source folder as the default), the file
// dialogs behind an interface the window side fills, and the include
// opener's names. Window thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// CTVStdioFile's and CTVFile's resolution: `name` merged with `def` (the
// application's current source folder for text files) through
// runtime/filespec.h filespec$merge. A name that cannot be resolved (an
// unknown logical device, an over-long name) answers "" .
[[nodiscard]] std::string resolve_file_name(std::string_view name, std::string_view def);

// The whole content of the file at `path` into *out (its capacity reused):
// 0, or the errno value of the open or the read. Any thread.
[[nodiscard]] int read_file_bytes(const std::string& path, std::string* out);

// CTVLogFileDialog's initial name: resolved as above; when the result still
// holds a "name:" prefix (an untranslated logical name), the prefix and the
// separators after it are removed, so the name becomes relative.
[[nodiscard]] std::string log_dialog_initial_name(std::string_view name, std::string_view def);

// One file dialog as the application asks for it.
struct FileDialogRequest {
  bool save = false;               // a save dialog (else open)
  std::string title;
  // "label|pattern|label|pattern|...||", the form the application's texts use.
  std::string filter;
  int filter_index = 0;            // the entry shown first (0-based)
  std::string folder;              // "" for the dialog's own choice
  std::string file_name;           // the proposed name
  bool overwrite_prompt = false;   // ask before overwriting an existing file
  bool folder_must_exist = false;
  bool multiple = false;           // several files may be chosen
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Runs the dialog. True on OK with the chosen full paths (one unless
  // multiple) and the filter entry in use.
  virtual bool run(const FileDialogRequest& request, std::vector<std::string>* chosen, int* filter_index) = 0;
};

// A filter text split into its (label, pattern) pairs.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> split_filter(std::string_view filter);

// The include opener's names: each include file named in the main source,
// resolved against the folder of the main source (the current source
// folder), sorted as its list shows them, without duplicates.
[[nodiscard]] std::vector<std::string> include_opener_names(const std::vector<std::string>& includes,
                                                            std::string_view source_folder);

}  // namespace tv::ide
