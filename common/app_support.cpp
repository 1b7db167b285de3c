// The work folder, settings files, user name, version texts and system
// information; temporary file names; the run-password filter; dialog text
// lines; the ODBC option splitters.
#include "common/app_support.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <ctime>

#include "platform/file.h"
#include "platform/installation_key.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "platform/std_stream.h"
#include "platform/system_info.h"
#include "platform/textfile.h"

namespace tv::common {
namespace {

// Tries "_1" .. "_kMaxClashes" after the plain name before giving up.
constexpr int kMaxClashes = 1000;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

int make_temp_file_name(const std::string& stem, std::string& out, std::string_view program) {
  std::string folder;
  if (platform::user_temp_folder(&folder) != 0) return 0;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  char tid[16];
  std::snprintf(tid, sizeof tid, "_%08X", platform::current_tid());
  const std::string base = folder + std::string(program) + "_" + stem + tid;
  for (int n = 0; n <= kMaxClashes; ++n) {
    const std::string name = n == 0 ? base + ".tmp" : base + "_" + std::to_string(n) + ".tmp";
    int fd = -1;
    const int err = platform::file_open(
        name.c_str(), platform::kFileWrite | platform::kFileCreate | platform::kFileExclusive | platform::kFilePrivate,
        &fd);
    if (err == 0) {
      platform::file_close(fd);
      out = name;
      return 1;
    }
    if (err != EEXIST) return 0;
  }
  return 0;
}

int make_numbered_temp_file(const std::string& stem, std::string& out, int32_t number, std::string_view program) {
  return make_temp_file_name(stem + std::to_string(number), out, program) == 1 ? 1 : -1;
}

int make_next_temp_file(const std::string& stem, std::string& out) {
  static std::atomic<int32_t> counter{0};
  return make_numbered_temp_file(stem, out, counter.fetch_add(1, std::memory_order_relaxed));
}

void password_dialog_filter(char* text, int32_t& length) {
  int32_t kept = 0;
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == 26) break;  // CTRL/Z ends the typed text
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) text[kept++] = c;
  }
  if (kept < length) text[kept] = '\0';
  length = kept;
}

void odbc$split_word(std::string& word, std::string& text) {
  size_t end = 0;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
  word = trimmed(text.substr(0, end));
  if (end < text.size()) ++end;  // one leading blank or tab goes
  text.erase(0, end);
}

void odbc$split_quoted_arg(std::string& word, std::string& text) {
  if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
    if (text.size() < 2) return;
    const size_t close = text.find(text[0], 1);
    if (close == std::string::npos) return;
    word = text.substr(0, close + 1);
    size_t rest = close + 1;
    while (rest < text.size() && is_space(text[rest])) ++rest;
    text.erase(0, rest);
    return;
  }
  odbc$split_word(word, text);
}

int is_dot_entry(const char* name) {
  return name != nullptr && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) ? 1 : 0;
}

size_t text_length_or_zero(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

// ---- Process-wide texts ------------------------------------------------------------

AppTexts& app_texts() {
  static AppTexts texts = [] {
    AppTexts t;
    t.product_name_text = "Tarvex";
    t.product_version_text = "11.0 build 024.01";
    t.special_build_text = "1";
    t.copyright_text = "Copyright (c) the Tarvex developers";
    return t;
  }();
  return texts;
}

void get_program_path(std::string_view line, std::string& out) {
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    out.assign(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return;
  }
  out.assign(line.substr(0, line.find(' ')));
}

namespace {

// The write test: a file made and removed in the folder.
bool folder_writable(const std::string& folder) {
  const std::string probe = folder + "tvtest.tmp";
  int fd = -1;
  if (platform::file_open(probe.c_str(),
                          platform::kFileWrite | platform::kFileCreate | platform::kFileExclusive | platform::kFilePrivate,
                          &fd) != 0) {
    return false;
  }
  platform::file_close(fd);
  (void)platform::file_remove(probe.c_str());
  return true;
}

std::string with_slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

int find_work_folder(std::string& out) {
  AppTexts& t = app_texts();
  t.program_path_text = platform::executable_path();
  std::string folder = with_slash(platform::user_config_folder());
  t.work_folder_text = folder;
  if (!folder.empty() && (platform::private_folder_create(folder.c_str()) != 0 || !folder_writable(folder))) folder.clear();
  if (folder.empty()) {
    if (platform::user_temp_folder(&folder) != 0) {
      out.clear();
      return 0;
    }
  }
  out = with_slash(folder);
  return 1;
}

void get_user_name() {
  static const bool once = [] {
    std::string name;
    if (platform::user_name(&name) != 0 || name.empty()) name = "UNKNOWN";
    if (name.size() > 95) name.resize(95);
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    app_texts().current_user_name = name;
    return true;
  }();
  (void)once;
}

void get_user_name_into(char* buffer, uint32_t& size) {
  std::string name;
  if (platform::user_name(&name) != 0 || name.empty() || name.size() + 1 > size) {
    if (size >= 8) std::memcpy(buffer, "UNKNOWN", 8);
    size = 7;
    return;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  size = static_cast<uint32_t>(name.size());
}

void append_user_name(std::string& text) {
  get_user_name();
  if (app_texts().current_user_name != "unknown") text += app_texts().current_user_name;
}

void append_user_to_ini_base() { append_user_name(app_texts().user_settings_path); }

int prepare_user_ini() {
  AppTexts& t = app_texts();
  std::string folder;
  (void)find_work_folder(folder);
  const std::string base = folder + "tv4gl";
  t.settings_path = base + ".ini";
  t.user_settings_path = base + "_";
  append_user_to_ini_base();
  t.user_settings_path += ".ini";
  int result = 0;
  if (platform::file_readable(t.user_settings_path.c_str())) {
    result = 1;
  } else if (platform::file_readable(t.settings_path.c_str())) {
    // A failed copy is ignored: the settings are then read with their defaults.
    (void)platform::private_file_copy(t.settings_path.c_str(), t.user_settings_path.c_str());
    result = 1;
  }
  t.settings_path = t.user_settings_path;
  return result;
}

int is_folder(const std::string& path) { return platform::is_folder(path.c_str()) ? 1 : 0; }

int read_version_block() {
  AppTexts& t = app_texts();
  // The program's own version block: what this build was made as.
  t.product_name_text = "Tarvex";
  t.product_version_text = "11.0";
  t.special_build_text = "024.10";
  t.copyright_text = "Copyright (c) the Tarvex developers";
  return 1;
}

std::string describe_platform() { return platform::os_description(); }

void write_system_info_file(std::string_view run_mode, std::string_view program) {
  std::string folder;
  if (find_work_folder(folder) == 0) return;
  const std::string path = folder + std::string(program) + "_system_info.txt";
  int fd = -1;
  if (platform::private_file_open(path.c_str(), true, &fd) != 0) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char created[64];
  std::strftime(created, sizeof created, "%b %d, %Y %H:%M", &local);
  std::string text = "//" + std::string(program) + " system information\n";
  text += "// created: " + std::string(created) + "\n";
  text += "// build: " + app_texts().special_build_text + "\n";
  text += "// platform: " + describe_platform() + "\n";
  text += "// run mode: " + std::string(run_mode) + "\n";
  const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
  text += "// kb layout=" + std::string(layout != nullptr ? layout : "unknown") + "\n";
  (void)platform::private_file_write(fd, text.data(), text.size());
  platform::private_file_close(fd);
}

// ---- Dialog texts ------------------------------------------------------------------

int split_lines(std::vector<std::string>& lines, std::string_view text) {
  if (text.empty()) {
    lines.emplace_back(" ");
    return 1;
  }
  int added = 0;
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      if (!piece.empty() && piece.back() == '\\') continue;  // joined: the backslash stays
      lines.push_back(piece);
      piece.clear();
      ++added;
      continue;
    }
    piece += c;
  }
  if (!piece.empty()) {
    lines.push_back(piece);
    ++added;
  }
  return added;
}

bool measure_text_block(std::vector<std::string>& lines, int32_t& count, size_t index, int32_t& extent,
                        int32_t limit, const std::function<int32_t(std::string_view)>& measure) {
  if (index >= lines.size()) return false;
  const std::string line = lines[index];
  const std::string head = line.substr(0, 255);
  const std::string held = line.size() > 255 ? line.substr(255) : std::string();
  extent = measure(head);
  if (extent < limit) {
    if (!held.empty()) {
      lines[index] = head;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, held);
      ++count;
    }
    return true;
  }
  if (head.size() < 2) return false;
  for (size_t i = head.size() - 1; i >= 1; --i) {
    std::string first, rest;
    if (head[i] == ' ') {
      first = line.substr(0, i);
      rest = line.substr(i + 1);
    } else if (head[i] == '-') {
      first = line.substr(0, i + 1);
      rest = line.substr(i + 1);
    } else {
      continue;
    }
    const int32_t w = measure(first);
    if (w < limit) {
      extent = w;
      lines[index] = first;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, rest);
      ++count;
      return true;
    }
  }
  return false;
}

}  // namespace tv::common
