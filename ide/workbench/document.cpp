// The source document without the toolkit (see document.h).
#include "ide/workbench/document.h"

#include <atomic>
#include <cctype>

#include "common/settings_file.h"
#include "ide/workbench/file_versions.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/textfile.h"

namespace tv::ide {

namespace {

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The path's folder (with its "/"), name and extension (without the ".").
struct PathParts {
  std::string folder, name, extension;
};
PathParts split_path(const std::string& path) {
  PathParts p;
  const size_t slash = path.find_last_of('/');
  p.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  p.name = dot == std::string::npos ? file : file.substr(0, dot);
  p.extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  return p;
}

bool begins_program_name(const std::string& path) {
  const PathParts p = split_path(path);
  return (p.name + "." + p.extension).compare(0, 13, "tv4gl_program") == 0;
}

bool exists(const std::string& path) {
  platform::PathInfo info;
  return platform::path_stat(path.c_str(), &info) == 0;
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (platform::current_directory(cwd, sizeof cwd) != 0) return path;
  std::string out = cwd;
  if (out.back() != '/') out += '/';
  return out + path;
}

std::atomic<uint64_t> next_document_id{1};

// The file types of the editor's dialogs, in the Save As filter's order.
constexpr const char* kEditorTypes[] = {"tvsrc", "tvinc", "txt", "log", "ini"};

}  // namespace

FileStatus read_file_status(const std::string& path) {
  FileStatus st;
  platform::PathTimes times;
  if (platform::path_times(path.c_str(), &times) != 0) return st;
  st.written = times.written;
  st.size = times.size;
  st.known = true;
  return st;
}

const char* language_for_path(const std::string& path, bool edit_mode) {
  TVDevEdit probe;
  probe.set_edit_mode(edit_mode);
  probe.SetFileKind(path);
  return probe.is_source_file() || begins_program_name(path) ? "Tarvex" : "NonTV";
}

bool sets_source_folder(const std::string& path) {
  const std::string ext = lower_text(split_path(path).extension);
  return begins_program_name(path) || ext == "int" || ext == "tvsrc";
}

std::string version_base_path(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  const size_t dash = path.rfind('-');
  if (dash == std::string::npos || dash < dot) return path;
  for (size_t i = dash + 1; i < path.size(); ++i)
    if (path[i] < '0' || path[i] > '9') return path;
  return path.substr(0, dash);
}

SourceDocument::SourceDocument(AppState& app, FrameState* frame, MessageBoxes& boxes, EditPrompts& prompts)
    : app_(app), frame_(frame), boxes_(boxes), id_(next_document_id.fetch_add(1)) {
  edit_.set_prompts(&prompts);
  edit_.set_edit_mode(app.edit_mode());
  edit_.set_allow_ascii_binary(app.settings.allow_ascii_binary);
  if (frame_ != nullptr) {
    edit_.set_bookmark_lists(frame_);
    frame_->documents.push_back(this);
  }
}

SourceDocument::~SourceDocument() {
  if (frame_ == nullptr) return;
  std::erase(frame_->documents, this);
  if (frame_->active_document == id_) {
    frame_->active_document = 0;
    frame_->active_controller = nullptr;
  }
}

void SourceDocument::set_path_name(const std::string& path) {
  path_ = absolute(path);
  title_ = path_;
}

bool SourceDocument::open(const std::string& path_in) {
  const std::string path = absolute(path_in);
  edit_.SetFileKind(path);
  (void)edit_.SetLanguage(language_for_path(path, app_.edit_mode()));
  if (SECEditLangConfig* config = edit_.GetLangConfig(); config != nullptr && !config->GetReplaceTabs()) {
    SECEditLangConfig::Contents contents = config->contents();
    contents.replace_tabs = true;
    config->Load(std::move(contents));
  }
  const PathParts parts = split_path(path);
  if (sets_source_folder(path)) {
    app_.source_folder = parts.folder;
    app_.source_folder_from = path;
  }
  if (edit_.ReadFile(path) == 0) return false;
  file_status = read_file_status(path);
  is_temporary = false;
  // RememberOpenPath: the folder the next Open starts in; a temporary file
  // ("tmp", exactly) leaves it alone.
  if (parts.extension != "tmp" && app_.settings.open_path != parts.folder) {
    app_.settings.open_path = parts.folder;
    if (!app_.profile.path().empty())
      (void)common::profile_write_values(app_.profile.path(), {{"files", "open path", parts.folder}});
  }
  set_path_name(path);
  return true;
}

bool SourceDocument::save_to(const std::string& path_in) {
  const std::string path = absolute(path_in);
  const std::string target = version_base_path(path);
  const bool for_run = frame_ != nullptr && frame_->saving_for_run;
  if (for_run && target != path) return true;   // a version file is not written before a run
  // The first save of a file in this run keeps the text on disk as its
  // version 1 (app_.saved_paths is the list of paths versioned so far).
  VersioningChoice choice;
  choice.edit_mode = app_.edit_mode();
  choice.for_run = for_run;
  choice.create_versions = app_.settings.create_versions;
  choice.backup_count = app_.settings.backup_count;
  if (version_before_save(target, choice, &app_.saved_paths) && target != path && frame_ != nullptr) {
    for (SourceDocument* other : frame_->documents) {
      if (other == this || other->path() != target) continue;
      // A base document with edits of its own stays open: closing it
      // without saving would lose them.
      if (other->is_modified()) break;
      base_document_to_close = other->id();
      reopen_path = target;
      break;
    }
  }
  if (edit_.WriteFile(target) == 0) return false;
  delete_if_unsaved = false;
  if (lower_text(target) == lower_text(app_.paths.tarvex_language)) app_.tarvex_file_saved = true;
  if (lower_text(target) == lower_text(app_.paths.nontv_language)) app_.nontv_file_saved = true;
  file_status = read_file_status(target);
  return true;
}

bool SourceDocument::save() { return !path_.empty() && save_to(path_); }

bool SourceDocument::save_as(FileDialogs& dialogs) {
  std::string proposed = path_;
  if (proposed.empty()) {
    // The title up to the first character a file name is not to carry; an
    // untitled document is proposed as "Untitled".
    std::string stem = title_.substr(0, title_.find_first_of(" #%;/\\"));
    if (stem.empty()) stem = "Untitled";
    proposed = stem + ".tvsrc";
  }
  const PathParts parts = split_path(proposed);
  const std::string ext = lower_text(parts.extension);
  FileDialogRequest request;
  request.save = true;
  request.title = kSaveAsTitle;
  request.filter = kSaveAsFilter;
  std::string default_ext = "tvsrc";
  for (size_t i = 0; i < std::size(kEditorTypes); ++i) {
    if (ext == kEditorTypes[i]) {
      request.filter_index = static_cast<int>(i);
      default_ext = ext;
    }
  }
  request.folder = parts.folder;
  request.file_name = parts.extension.empty() ? parts.name : parts.name + "." + parts.extension;
  request.overwrite_prompt = true;
  request.folder_must_exist = true;
  std::vector<std::string> chosen;
  int filter_index = request.filter_index;
  if (!dialogs.run(request, &chosen, &filter_index) || chosen.empty()) return false;
  std::string name = absolute(chosen.front());
  if (split_path(name).extension.empty() && (name.empty() || name.back() != '.')) name += "." + default_ext;
  // Only a file this Save As makes is removed when the save fails: a file
  // the user chose to overwrite keeps its old contents (the save replaces a
  // file whole or not at all).
  const bool existed = exists(name);
  if (!save_to(name)) {
    if (!existed) (void)platform::file_remove(name.c_str());
    return false;
  }
  if (!path_.empty() && app_.source_folder_from == path_) {
    app_.source_folder_from = name;
    app_.source_folder = split_path(name).folder;
  }
  set_path_name(name);
  is_temporary = false;
  return true;
}

bool SourceDocument::save_modified(FileDialogs& dialogs) {
  if (is_temporary) return true;
  if (!edit_.IsModified()) return true;
  auto save_now = [&] { return path_.empty() ? save_as(dialogs) : save(); };
  if (frame_ != nullptr && frame_->save_on_close) return save_now();
  const std::string shown = title_.empty() ? std::string("Untitled") : title_;
  switch (boxes_.message_box("Save changes to " + shown + "?", MessageButtons::kYesNoCancel, MessageIcon::kWarning)) {
    case kIdYes: return save_now();
    case kIdNo: return true;
    default: return false;
  }
}

void SourceDocument::close() {
  if (closed_) return;
  closed_ = true;
  if (frame_ != nullptr && !path_.empty() && frame_->error_mark_file == path_) {
    frame_->error_mark_file.clear();
    frame_->error_mark_line = -1;
  }
  if (!path_.empty() && app_.source_folder_from == path_) {
    app_.source_folder_from.clear();
    app_.source_folder = absolute(".");
    if (app_.source_folder.size() >= 2 && app_.source_folder.compare(app_.source_folder.size() - 2, 2, "/.") == 0)
      app_.source_folder.pop_back();
  }
  if (frame_ != nullptr && frame_->active_document == id_) {
    frame_->active_document = 0;
    frame_->active_controller = nullptr;
  }
  if ((is_temporary || delete_if_unsaved) && !path_.empty()) (void)platform::file_remove(path_.c_str());
}

}  // namespace tv::ide
