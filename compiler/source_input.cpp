// Source input: the current line, the input routine, include levels, the
// file-name list and the source kinds.
#include "compiler/source_input.h"

#include <deque>
#include <vector>

#include "compiler/coding_insights.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/compile_error.h"
#include "compiler/pcode.h"
#include "compiler/run_file_include.h"
#include "compiler/script_page.h"
#include "compiler/token.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "runtime/filespec.h"
#include "runtime/safe_mode.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

// A text include read through the platform layer, line by line (the channel
// layer may install its own opener).
class TextIncludeFile final : public IncludeFile {
 public:
  explicit TextIncludeFile(int fd) : fd_(fd) {}
  ~TextIncludeFile() override { platform::file_close(fd_); }
  TextIncludeFile(const TextIncludeFile&) = delete;
  TextIncludeFile& operator=(const TextIncludeFile&) = delete;

  int read_line(std::string& line) override {
    for (;;) {
      size_t lf = buffer_.find('\n', start_);
      if (lf != std::string::npos) {
        line.assign(buffer_, start_, lf - start_);
        start_ = lf + 1;
        return 0;
      }
      if (eof_) {
        if (start_ >= buffer_.size()) return -1;
        line.assign(buffer_, start_, std::string::npos);  // a last line without LF
        start_ = buffer_.size();
        return 0;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      char chunk[65536];
      size_t done = 0;
      if (platform::file_pread(fd_, chunk, sizeof chunk, offset_, &done) != 0) return status::FILEERROR;
      offset_ += done;
      if (done == 0) eof_ = true;
      buffer_.append(chunk, done);
    }
  }

 private:
  int fd_;
  std::string buffer_;
  size_t start_ = 0;
  uint64_t offset_ = 0;
  bool eof_ = false;
};

int default_opener(std::string_view name, bool library, std::unique_ptr<IncludeFile>& file,
                   std::string& opened_spec) {
  std::string spec = runtime::include$file_spec(name, library);
  // "@" names lie in the default folder, as for every other file the
  // program names (and as the safe path check took them).
  if (!spec.empty() && spec[0] == '@') {
    std::string resolved;
    if (runtime::filespec$resolve(spec, std::string_view(), &resolved, nullptr) != 0) return status::FILENOTFOUND;
    spec = std::move(resolved);
  }
  if (library) {
    // A library is a run file.
    if (const int rc = include$open_tvrun(spec, file)) return rc;
    opened_spec = spec;
    return 0;
  }
  int fd = -1;
  if (platform::file_open(spec.c_str(), platform::kFileRead, &fd) != 0) return status::FILENOTFOUND;
  file = std::make_unique<TextIncludeFile>(fd);
  opened_spec = spec;
  return 0;
}

// A file's device and inode, to know the same file under two spellings.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;
  bool operator==(const FileId& o) const { return known && o.known && device == o.device && inode == o.inode; }
};

FileId file_id_of(const std::string& path) {
  FileId id;
  int fd = -1;
  if (path.empty() || platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return id;
  id.known = platform::file_identity(fd, &id.device, &id.inode) == 0;
  platform::file_close(fd);
  return id;
}

struct IncludeLevel {
  std::unique_ptr<IncludeFile> file;
  FileId id;                   // the opened file, for the loop check
  int kind = kIncludeText;
  std::string name;            // opened specification, lower-cased
  int line_number = 0;
  bool saved_page = false;
  bool saved_code = false;
};

struct InputState {
  CurrentLine line;
  InputRoutine routine = nullptr;
  InputRoutine console_routine = nullptr;
  IncludeOpener opener = default_opener;
  std::string level0_name;
  int level0_line = 0;
  std::vector<IncludeLevel> levels;        // open includes, innermost last
  std::vector<std::string> included_names; // as written, for ONCE
  std::deque<std::string> file_names;      // SOURCE_LINE records point here
  bool page_flag = false;
  bool code_flag = false;
  int64_t lines_compiled = 0;
  std::string read_buffer;
};

InputState& st() {
  static InputState s;
  return s;
}

const char* push_file_name(const std::string& name) {
  auto& names = st().file_names;
  if (names.empty() || names.back() != name) names.push_back(name);
  return names.back().c_str();
}

// The name of an opened file as a full path: a relative name is taken from
// the current folder, where it was opened (without a leading "./").
std::string full_path(const std::string& spec) {
  if (spec.empty() || spec[0] == '/') return spec;
  char folder[4096];
  if (platform::current_directory(folder, sizeof folder) != 0) return spec;
  std::string_view rest(spec);
  while (rest.size() > 2 && rest.substr(0, 2) == "./") rest.remove_prefix(2);
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  return out.append(rest);
}

std::string current_name() {
  auto& s = st();
  return s.levels.empty() ? s.level0_name : s.levels.back().name;
}

}  // namespace

void CurrentLine::set(std::string_view text) {
  buffer.assign(text);
  buffer.push_back(kCR);
  buffer.push_back('\0');
  length = static_cast<int32_t>(text.size());
  position = 0;
}

CurrentLine& current_line() { return st().line; }
void set_include_opener(IncludeOpener opener) { st().opener = opener ? opener : default_opener; }

void set$input$routine(InputRoutine routine) {
  auto& s = st();
  s.routine = routine;
  auto& host = compiler_host();
  s.level0_name = host.program_name ? host.program_name() : std::string();
  push_file_name(s.level0_name);
  s.level0_line = 0;
}

InputRoutine input$routine() { return st().routine; }
void set_console_input_routine(InputRoutine routine) { st().console_routine = routine; }
bool input$is_console() { return st().routine && st().routine == st().console_routine; }

void compile$set_source_text(std::string_view text) {
  auto& s = st();
  s.line.set(text);
  // As for source lines: a NUL in the text is a blank, not an end of input.
  for (int32_t i = 0; i < s.line.length; ++i)
    if (s.line.buffer[static_cast<size_t>(i)] == '\0') s.line.buffer[static_cast<size_t>(i)] = ' ';
  s.line.pending_text = !text.empty();
}

void script_page$reset() {
  scan$set_state(state_value(0));
  wrap_script_page(0);
}

void wrap_script_page(int raw) {
  auto& s = st();
  auto& modes = compile_modes();
  if (!s.page_flag) s.page_flag = modes.script;
  s.line.position = 0;
  macro$reset_call_count();
  if (s.line.pending_text) {
    s.line.pending_text = false;
    return;
  }
  PageState& page = page_state();
  if (page.pending_handler) {
    // The persist marker's second line: the header of the routine that the
    // rest of the page becomes.
    page.pending_handler = false;
    s.code_flag = true;
    s.line.set("routine cgi__user_code");
    return;
  }
  if (page.restore_text) {
    page.restore_text = false;
    s.code_flag = false;
  }
  std::string& text = s.read_buffer;
  if (source$read_line(text) != 0) {
    s.line.set(std::string_view("\x1a", 1));
    s.line.length = 0;
    return;
  }
  // Only control characters are cut from the end; trailing blanks stay.
  size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 31) --n;
  text.resize(n);
  // A NUL inside a line would read as the end of the input and end the
  // compile early without a word; it counts as a blank instead.
  for (char& c : text)
    if (c == '\0') c = ' ';
  if ((modes.build || modes.merge) && !text.empty()) {
    for (size_t i = 0; i + 1 < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) text[i] = ' ';
  }
  const std::string page_line = page$process_line(text, raw != 0);
  s.line.set(page_line);
  // The SOURCE_LINE of the line, queued in the pending line.
  bool keep_text = true;
  bool from_library = !s.levels.empty() && s.levels.back().kind == kIncludeLibrary;
  if (from_library && modes.from_run_file) keep_text = false;
  if (!modes.tvdev && (modes.script || modes.handler || modes.start_mode == 2 || modes.start_mode == 4))
    keep_text = false;
  const char* file = push_file_name(current_name());
  int line_no = s.levels.empty() ? s.level0_line : s.levels.back().line_number;
  SOURCE_LINE* rec = source_line_new(text.data(), keep_text ? static_cast<int32_t>(text.size()) : 0,
                                     line_no, file);
  queue_append(&pending_line().sources, rec);
  compile_position().source_line = rec;
  if (page.too_long) {
    page.too_long = false;
    compile$error_text(status::LITERALTOOLONG, 0, "Page pieces are limited to 16383 characters");
  }
}

void source$next_line(int raw) {
  wrap_script_page(raw);
  auto& line = st().line;
  const char* d = line.data();
  int p = 0;
  while (p < line.length && (d[p] == ' ' || d[p] == '\t')) ++p;
  if (p < line.length && d[p] == '&') ++p;
  line.position = p;
  --compile_position().line_count;
}

void scan$reset_position() { st().line.position = 0; }

int source$read_line(std::string& line) {
  auto& s = st();
  // A text compiled at run time (EXECUTE, EVAL) is complete in itself: a
  // statement or expression left open at its end reads no further line.
  if (compile_position().line_ref == -2) return -1;
  int rc = include$read_line(line);
  if (rc != 0) {
    if (!s.routine) return -1;
    line.clear();
    if ((s.routine(line) & 1) == 0) return -1;
    ++s.level0_line;
  } else {
    ++s.levels.back().line_number;
  }
  auto& pos = compile_position();
  ++pos.group_line_count;
  ++pos.line_count;
  ++s.lines_compiled;
  return 0;
}

int include$open(std::string_view name, bool library) {
  auto& s = st();
  // Include files are files a program reads: the safe environment's path check.
  if (int rc = runtime::safe_mode$check_path(name)) return rc;
  std::unique_ptr<IncludeFile> file;
  std::string spec;
  if (int rc = s.opener(name, library, file, spec)) return rc;
  // A file that is already open at an enclosing level (or is the program)
  // would include itself again and again: each level holds a channel slot,
  // so the loop is refused as the slots running out would refuse it.
  const FileId id = file_id_of(spec);
  if (id.known) {
    if (id == file_id_of(s.level0_name)) return status::TOOMANYFILES;
    for (const IncludeLevel& l : s.levels)
      if (id == l.id) return status::TOOMANYFILES;
  }
  s.included_names.emplace_back(name);
  insights$item(kInsightInclude, spec);  // at the INCLUDE statement's place
  IncludeLevel level;
  level.file = std::move(file);
  level.id = id;
  level.kind = library ? kIncludeLibrary : kIncludeText;
  level.saved_page = s.page_flag;
  level.saved_code = s.code_flag;
  // The kind is decided on a lower-cased copy; the level keeps the file's
  // name as it was opened, made a full path, so the lines and the errors
  // that name it (result files, error reports, the debugger) name a file
  // that can be opened again from any folder, in its own case.
  std::string kind = spec;
  source$classify_name(kind);
  level.name = full_path(spec);
  const std::string opened = level.name;
  s.levels.push_back(std::move(level));
  push_file_name(opened);
  return 0;
}

bool include$was_included(std::string_view name) {
  for (const auto& n : st().included_names)
    if (equal_nocase(n, name)) return true;
  return false;
}

int include$read_line(std::string& line) {
  auto& s = st();
  while (!s.levels.empty()) {
    line.clear();
    int rc = s.levels.back().file->read_line(line);
    if (rc == 0) return 0;
    // Its end (or a read failure, which ends the include the same way).
    s.page_flag = s.levels.back().saved_page;
    s.code_flag = s.levels.back().saved_code;
    s.levels.pop_back();
    s.file_names.push_back(current_name());
  }
  return -1;
}

void include$close_all() {
  auto& s = st();
  s.levels.clear();
  s.included_names.clear();
}

int include$depth() { return static_cast<int>(st().levels.size()); }

void source$classify_name(std::string& name) {
  name = lower_copy(name);
  auto& s = st();
  static const char* const kCodeTypes[] = {".tvinc", ".tvsrc", ".tvlib", ".tvrun", ".int", ".inc"};
  for (const char* t : kCodeTypes) {
    if (name.find(t) != std::string::npos) {
      s.code_flag = true;
      return;
    }
  }
  s.page_flag = true;
  s.code_flag = false;
}

bool& source$page_flag() { return st().page_flag; }
bool& source$code_flag() { return st().code_flag; }

const char* source$current_file() {
  return push_file_name(current_name());
}

int source$current_line_number() {
  auto& s = st();
  return s.levels.empty() ? s.level0_line : s.levels.back().line_number;
}

int64_t& source$lines_compiled() { return st().lines_compiled; }

void source_input_reset() {
  auto& s = st();
  s.levels.clear();
  s.included_names.clear();
  s.page_flag = s.code_flag = false;
  s.line.set("");
  s.line.pending_text = false;
  s.level0_line = 0;
}

}  // namespace tv::compiler
