// New, Open, Scratchpad and OpenDocumentFile (see file_commands.h).
#include "ide/workbench/file_commands.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "common/rcutl_text.h"
#include "common/app_support.h"
#include "common/settings_file.h"
#include "ide/workbench/file_versions.h"
#include "platform/dir.h"
#include "platform/file.h"

namespace tv::ide {

namespace {

bool exists(const std::string& path) {
  platform::PathInfo info;
  return platform::path_stat(path.c_str(), &info) == 0;
}

// The name part of a path (after the last "/").
std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of a path's name (after its last "."), "" for none.
std::string extension_of(const std::string& path) {
  const std::string name = file_name_of(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}


}  // namespace

int is_editor_file_type(std::string_view extension) {
  static constexpr std::string_view kTypes[] = {"tvsrc", "tvinc", "txt", "log"};
  for (size_t i = 0; i < std::size(kTypes); ++i)
    if (extension == kTypes[i]) return static_cast<int>(i) + 1;
  return -1;
}

std::string open_filter(bool show_versions) {
  // Every document template with a filter of its own would stand between
  // these two; TVDEV's has none.
  return std::string(show_versions ? kOpenFilterWithVersions : kOpenFilterPlain) + kOpenFilterAll;
}

std::string create_failed_text(const std::string& path, int error) {
  char text[64];
  std::snprintf(text, sizeof text, "%d", error);
  std::string out = kCreateFailedText;
  out.replace(out.find("%d"), 2, text);
  out.replace(out.find("%s"), 2, path);
  return out;
}

int create_empty_file(const std::string& path, bool replace) {
  int fd = -1;
  const uint32_t flags = platform::kFileWrite | platform::kFileCreate |
                         (replace ? platform::kFileTruncate : platform::kFileExclusive);
  const int error = platform::file_open(path.c_str(), flags, &fd);
  if (error != 0) return error;
  platform::file_close(fd);
  return 0;
}

SourceDocument* FileCommands::open_document_file(std::string_view name) {
  const std::string path = resolve_file_name(name, app_.source_folder);
  if (path.empty()) return nullptr;
  // The on-open macro ([settings] "on open do") runs here once keystroke
  // macros exist.
  return host_.open_document(path);
}

SourceDocument* FileCommands::file_new() {
  std::string path;
  for (;;) {
    FileDialogRequest request;
    request.save = true;
    request.title = kNewFileTitle;
    request.filter = kNewFileFilter;
    request.folder = app_.settings.open_path;
    request.folder_must_exist = true;
    std::vector<std::string> chosen;
    int filter_index = 0;
    if (!dialogs_.run(request, &chosen, &filter_index) || chosen.empty()) return nullptr;
    path = resolve_file_name(chosen.front(), app_.source_folder);
    if (path.empty()) return nullptr;
    if (extension_of(path).empty() && path.back() != '.') path += ".tvsrc";   // the default extension
    if (!exists(path)) break;
    std::string question = kReplaceFileText;
    question.replace(question.find("%s"), 2, path);
    if (boxes_.message_box(question, MessageButtons::kYesNo, MessageIcon::kQuestion) == kIdYes) {
      shift_file_versions(path, app_.settings.backup_count);
      break;
    }
  }
  if (const int error = create_empty_file(path, true); error != 0) {
    (void)boxes_.message_box(create_failed_text(path, error), MessageButtons::kOk, MessageIcon::kError);
    return nullptr;
  }
  SourceDocument* doc = host_.open_document(path);
  if (doc == nullptr) return nullptr;
  doc->delete_if_unsaved = true;
  if (common::equal_nocase(extension_of(path), "tvsrc") && !app_.settings.suppress_program_headers) {
    newFileTitle_ = file_name_of(path);
    host_.insert_program_template(*doc, newFileTitle_);
    newFileTitle_.clear();
  }
  return doc;
}

std::vector<SourceDocument*> FileCommands::file_open() {
  std::vector<SourceDocument*> opened;
  FileDialogRequest request;
  request.title = kOpenTitle;
  request.filter = open_filter(app_.settings.show_versions);
  const auto entries = static_cast<int>(split_filter(request.filter).size());
  // The remembered type counts from 1, the dialog's entries from 0.
  request.filter_index = std::clamp(app_.settings.open_file_type - 1, 0, entries - 1);
  request.folder = app_.settings.open_path;
  request.multiple = true;
  std::vector<std::string> chosen;
  int filter_index = request.filter_index;
  if (!dialogs_.run(request, &chosen, &filter_index)) return opened;
  app_.settings.open_file_type = filter_index + 1;
  if (!app_.profile.path().empty())
    (void)app_.profile.write("files", "open file type", std::to_string(app_.settings.open_file_type));
  for (const std::string& name : chosen) {
    const std::string path = resolve_file_name(name, app_.source_folder);
    if (path.empty()) break;
    if (!exists(path)) {
      // A file that is gone is made again; one that cannot be stops the rest.
      if (const int error = create_empty_file(path, false); error != 0) {
        (void)boxes_.message_box(create_failed_text(path, error), MessageButtons::kOk, MessageIcon::kError);
        break;
      }
    }
    if (SourceDocument* doc = host_.open_document(path)) opened.push_back(doc);
  }
  return opened;
}

SourceDocument* FileCommands::scratchpad() {
  char text[32];
  std::snprintf(text, sizeof text, kScratchpadFormat, scratchpad_counter_++);
  // The name is made and the file created in one step, exclusively, in the
  // per-user temporary folder; a name an earlier run left behind gets a
  // suffix instead of being reused.
  std::string path;
  if (common::make_numbered_temp_file(text, path, ++numbered_names_, "tvdev") != 1) return nullptr;
  SourceDocument* doc = host_.open_document(path);
  if (doc == nullptr) {
    (void)platform::file_remove(path.c_str());
    return nullptr;
  }
  doc->is_temporary = true;
  return doc;
}

}  // namespace tv::ide
