// NEW, OLD, SAVE, REPLACE, UNSAVE, RUN, RUNNH, RENUMBER and COMPILE, and the
// run-file write at the end of a build.
#include "interp/program_management.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/pcode.h"
#include "compiler/program_operands.h"
#include "compiler/run_file.h"
#include "compiler/run_file_include.h"
#include "compiler/run_file_writer.h"
#include "compiler/symbol_table.h"
#include "interp/command_line.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/program_control.h"
#include "interp/run_file_loader.h"
#include "interp/run_prepare.h"
#include "interp/run_state.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "platform/file.h"
#include "platform/file_replace.h"
#include "platform/system_info.h"
#include "platform/textfile.h"
#include "runtime/channel_block.h"
#include "runtime/clock_dates.h"
#include "runtime/console_output.h"
#include "runtime/logical_names.h"
#include "runtime/safe_mode.h"
#include "runtime/services.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

constexpr std::string_view kSafeRefusal = "This file specification is not allowed in SAFE mode";

template <typename Ops>
Ops operands_of(const compiler::PCODE_INSTR* instr) {
  Ops ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  return ops;
}

std::string name_of(int32_t ref) { return ref < 0 ? std::string() : std::string(string$value(ref)); }

// The name passes the SAFE-mode path check (a given name only).
void check_safe_path(std::string_view name) {
  if (name.empty()) return;
  if (const int st = runtime::safe_mode$check_path(name); st != 0) runtime::signal_error_text(st, kSafeRefusal);
}

// Under the development environment's control the source is changed there.
bool under_development_environment() {
  const RunModes& m = run_modes();
  return m.tvdev || m.build || m.merge;
}

std::string with_default_type(std::string_view name, std::string_view type) {
  const size_t slash = name.find_last_of("/\\:");
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string out(name);
  if (!file.empty() && file.find('.') == std::string_view::npos) out += type;
  return out;
}

// errno of a file operation as a status and its text.
[[noreturn]] void raise_file_error(int err, std::string_view name) {
  const int st = err == ENOENT || err == ENOTDIR ? status::FILENOTFOUND
                 : err == EACCES || err == EPERM ? status::NOACCESS_OS
                                                 : status::FILEERROR;
  char why[128];
  platform::error_text(err, why, sizeof why);
  runtime::signal_error_text(st, std::string(name) + ": " + why);
}

// The program in memory is dropped and the named file becomes the program
// being compiled; the run loop ends with the loader's event.
void load_program(std::string_view name, int kind) {
  const std::string kept(name);  // the name's text lives in the program about to go
  start$kind = kind;
  run$continue_point() = nullptr;
  pcode$current = nullptr;
  compiler::program$ctx_table_free();
  compiler::program$ctx_table_new();
  // The errors counted so far were the dropped program's or a typed line's:
  // the new program's build counts its own, so a line that failed to compile
  // at the prompt does not stop the next RUN.
  compiler::compile$error_count() = 0;
  build_counters().build_start_cs = runtime::elapsed_centiseconds();
  const int event = start$program_file(kept);
  stop_run(event);
}

bool contains_run_type(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower.find(".tvrun") != std::string::npos;
}

// The deployment password: the logical name "DEPLOY$PASSWORD" (which the
// development environment's dialog sets), else the environment variable of
// that name (builds from a shell or a build script); upper case, letters and
// digits, at most 255 characters.
std::string deploy_password() {
  static constexpr char kName[] = "DEPLOY$PASSWORD";
  char buffer[256];
  int32_t length = 0;
  std::string_view value;
  if (runtime::lnm$translate(&length, 255, buffer, sizeof kName - 1, kName) == 0) {
    value = std::string_view(buffer, static_cast<size_t>(length));
  } else if (const char* v = std::getenv(kName)) {
    value = std::string_view(v).substr(0, 255);
  }
  return compiler::password_dialog_filter(value);
}

compiler::RunFileResult write_program(std::string_view name, bool container) {
  const RunModes& m = run_modes();
  compiler::RunFileWrite req;
  req.name = name;
  const std::string program = program$name();
  req.program_name = program;
  req.merge = m.merge != 0;
  req.build = container && !req.merge;
  req.validate = m.validate != 0;
  const std::string password = deploy_password();
  req.password = password;
  return compiler::tvrun$write_program(req);
}

}  // namespace

int save$program(std::string_view given, bool replace, std::string* text) {
  (void)replace;  // Linux keeps no file versions: SAVE and REPLACE both write over
  const std::string name = with_default_type(given, ".tvsrc");
  std::string image;
  if (compiler::program$exists()) {
    compiler::QueueLinks* head = &compiler::current_program().sources;
    for (void* e = compiler::queue_first(head); e; e = compiler::queue_next(head, e)) {
      const auto* line = static_cast<const compiler::SOURCE_LINE*>(e);
      if (line->flags & (compiler::kLineSentinel | compiler::kLineIncludeMore)) continue;
      // Each line is written as a printed line (new-line end mode): its text
      // and CR LF, the last line's too.
      image.append(line->text, static_cast<size_t>(line->text_length));
      image += "\r\n";
    }
  }
  const int rc = platform::file_replace_contents(name.c_str(), image.data(), image.size());
  if (rc != 0) {
    char why[128];
    platform::error_text(rc, why, sizeof why);
    *text = "Could not write " + name + ": " + why;
    return rc == ENOENT || rc == ENOTDIR ? status::FILENOTFOUND
           : rc == EACCES || rc == EPERM ? status::NOACCESS_OS
                                         : status::FILEERROR;
  }
  set$program$name(name);
  return 0;
}

void pcode$new() {
  compiler::PCODE_INSTR* instr = pcode$current;
  if (under_development_environment()) runtime::signal_error(status::TVDEVACTIVE);
  if (start$mode == 6) {
    runtime::display_message(status::TVDEVACTIVE, "Not allowed within development environment");
    pcode$current = next_instruction(instr);
    return;
  }
  if (program$edited()) {
    program$edited() = false;
    runtime::display_message(status::SOURCECHANGED, "");
    pcode$current = next_instruction(instr);
    return;
  }
  int32_t length = 0;
  std::memcpy(&length, instr->operands, 4);
  const std::string name(reinterpret_cast<const char*>(instr->operands) + sizeof(compiler::NewOperands),
                         static_cast<size_t>(length));
  set$program$name(name);
  run$continue_point() = nullptr;
  pcode$current = nullptr;
  compiler::program$ctx_table_free();
  compiler::program$ctx_table_new();
  run$reset();
  stop_run(4);
}

void pcode$old() {
  compiler::PCODE_INSTR* instr = pcode$current;
  build_counters().build_start_cs = runtime::elapsed_centiseconds();
  if (program$edited()) {
    program$edited() = false;
    runtime::signal_error(status::SOURCECHANGED);
  }
  if (under_development_environment()) runtime::signal_error(status::TVDEVACTIVE);
  const auto ops = operands_of<compiler::FileNameOperands>(instr);
  const std::string name = name_of(ops.name);
  check_safe_path(name);
  if (start$mode == 6 && !name.empty()) {
    runtime::display_message(status::TVDEVACTIVE, "Not allowed within development environment");
    pcode$current = next_instruction(instr);
    return;
  }
  if (contains_run_type(name)) runtime::signal_error_text(status::BADFILENAME, "Cannot BUILD a TVRUN file");
  load_program(name.empty() ? program$name() : name, 0);
}

namespace {
void save_or_replace(bool replace) {
  compiler::PCODE_INSTR* instr = pcode$current;
  const int32_t ref = replace ? operands_of<compiler::FileNameOperands>(instr).name
                              : operands_of<compiler::RunOperands>(instr).name;
  std::string name = name_of(ref);
  check_safe_path(name);
  if (name.empty()) name = program$name();
  std::string text;
  const int st = save$program(name, replace, &text);
  if (st != 0) runtime::signal_error_text(st, text);
  program$edited() = false;
  pcode$current = next_instruction(instr);
}
}  // namespace

void pcode$save() { save_or_replace(false); }
void pcode$replace() { save_or_replace(true); }

void pcode$unsave() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const std::string given = name_of(operands_of<compiler::RunOperands>(instr).name);
  check_safe_path(given);
  const std::string name = with_default_type(given.empty() ? program$name() : given, ".tvsrc");
  const int rc = platform::file_remove(name.c_str());
  if (rc != 0) raise_file_error(rc, name);
  pcode$current = next_instruction(instr);
}

namespace {
void run_handler(int kind) {
  compiler::PCODE_INSTR* instr = pcode$current;
  const std::string name = name_of(operands_of<compiler::RunOperands>(instr).name);
  if (name.empty()) {
    const int event = run$prepare(kind);
    stop_run(event == 7 ? 3 : 4);
    return;
  }
  check_safe_path(name);
  load_program(name, kind);
}
}  // namespace

void pcode$run() { run_handler(14); }
void pcode$rnh() { run_handler(13); }

void pcode$renumber() {
  // The program goes through a scratch file and is compiled again from it;
  // it keeps its own name, so a later SAVE writes the program's file.
  const std::string name = program$name();
  std::string folder;
  if (platform::user_temp_folder(&folder) != 0) folder = "/tmp/";
  if (!folder.empty() && folder.back() != '/') folder += '/';
  size_t slash = name.find_last_of("/\\:");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  const std::string scratch = folder + base + ".tmp";
  std::string text;
  const int st = save$program(scratch, true, &text);
  set$program$name(name);
  if (st != 0) runtime::signal_error_text(st, text);
  run$continue_point() = nullptr;
  pcode$current = nullptr;
  compiler::program$ctx_table_free();
  compiler::program$ctx_table_new();
  start$kind = 0;
  const int event = start$program_file(scratch);
  (void)platform::file_remove(scratch.c_str());  // the loader holds the lines already
  set$program$name(name);
  program$edited() = true;
  stop_run(event);
}

void pcode$compile() {
  compiler::PCODE_INSTR* instr = pcode$current;
  const auto ops = operands_of<compiler::CompileOperands>(instr);
  const std::string name = name_of(ops.name);
  check_safe_path(name);
  // The run-file container only in build mode; otherwise the plain text of
  // the program's lines (and 0 bytes counted).
  const compiler::RunFileResult r = write_program(name, run_modes().build != 0);
  if (r.status != 0) runtime::signal_error_text(r.status, r.text);
  if (!run_modes().merge) {
    runtime::console_write("Compiled... Bytes output: " + std::to_string((r.bytes + 512) / 1024) + "KB\r\n");
  }
  pcode$current = next_instruction(instr);
}

int64_t build$write_run_file() {
  const compiler::RunFileResult r = write_program(std::string_view(), true);
  if (r.status == 0) return r.bytes;
  // A failed write is a failed build: reported, counted, never "Clean build".
  std::string msg(status_text(r.status));
  if (!r.text.empty()) msg += " -- " + r.text;
  runtime::result_line_write("$project_error |Fatal build error:  " + msg + "\n");
  if (!run_modes().tvdev) std::fprintf(stderr, "%s\n", msg.c_str());
  return -1;
}

void install_program_management() {
  run_hooks().write_run_file = build$write_run_file;
  compiler::set_run_password_ask(run_password$ask);
}

}  // namespace tv::interp
