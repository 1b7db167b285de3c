// dump$all and its parts: the value lines of variables, the variable list and
// the call stack.
#include "interp/debug_dump.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "compiler/compile_options.h"
#include "compiler/pcode.h"
#include "compiler/symbol_table.h"
#include "interp/ask_handlers.h"
#include "interp/command_line.h"
#include "interp/debugger_hooks.h"
#include "interp/dispatch.h"
#include "interp/error_signal.h"
#include "interp/routine_calls.h"
#include "interp/startup_steps.h"
#include "interp/status_table.h"
#include "platform/private_file.h"
#include "platform/std_stream.h"
#include "platform/system_info.h"
#include "runtime/console_output.h"
#include "runtime/descriptor.h"
#include "runtime/fao.h"
#include "runtime/pool.h"
#include "runtime/safe_mode.h"
#include "runtime/secret_texts.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/system_items.h"
#include "runtime/system_results.h"

namespace tv::interp {

namespace {

// The dump's own lines: on the console, or headless on standard error beside
// the error report, so standard output keeps only the program's output.
void dump_message(const std::string& text) {
  if (run_modes().headless) {
    (void)platform::std_write(platform::kStdErr, text.data(), text.size());
  } else {
    (void)runtime::console_write(text);
  }
}

constexpr size_t kDumpTextMax = 255;      // longer texts are cut, with "..." and their length
constexpr size_t kFileNameMax = 4096;     // a longer dump name is refused
constexpr size_t kHostNameMax = 16;       // the header shows at most this much of the host name
constexpr int kCallStackDepth = 20;

DumpHooks g_hooks;

std::string date_text() {
  char d[runtime::kFaoDateLength + 1];
  runtime::fao$date_text(d);
  return std::string(d, runtime::kFaoDateLength);
}

// Internal names (temporaries, FOR blocks, types) hold "@"; they are no
// program variables.
bool is_program_variable(const compiler::SYMBOL_REC* sym) {
  if ((sym->sym_flags & compiler::kSymTemporary) != 0 || sym->temp_mark == -1) return false;
  if (sym->view().find('@') != std::string_view::npos) return false;
  if (sym->value == compiler::kNoStorage || sym->value == nullptr) return false;
  return sym->storage_kind == compiler::kStorageScalar || sym->storage_kind == compiler::kStorageArray;
}

// Maps an open's errno to a run-time error: a missing folder is 309, anything
// else (no access, a link under the name, a name taken) 335.
int open_status(int err) {
  return err == ENOENT || err == ENOTDIR ? status::FILENOTFOUND : status::NOACCESS_OS;
}

// The memory pools in use, each with the size of its extents, and the
// process's private bytes at the last check.
std::string pool_sizes() {
  std::string out = "Private bytes: " + std::to_string(runtime::last_private_bytes.load()) + "\n";
  for (int n = 1; n <= 20; ++n) {
    const runtime::PCB& pcb = runtime::pool_control_block(n);
    const char* name = runtime::pool_name(n);
    if (pcb.extent_head == nullptr || name == nullptr || name[0] == '\0') continue;
    out += "  " + std::string(name) + ": extents of " + std::to_string(pcb.extent_size) + " bytes\n";
  }
  return out;
}

}  // namespace

DumpHooks& dump_hooks() { return g_hooks; }

std::string dump$value_text(int32_t ref, bool hide_secrets) {
  compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(ref);
  if (sym == nullptr || sym->value == compiler::kNoStorage || sym->value == nullptr) return {};
  int dtype = sym->dtype;
  auto* d = static_cast<runtime::DESC_S*>(sym->value);
  if (dtype == compiler::kDynamic) dtype = d->dynamic_type == 0 ? compiler::kString : d->dynamic_type;
  if (dtype == compiler::kString) {
    int32_t n = 0;
    char* p = nullptr;
    runtime::str$text(d, &n, &p);
    const std::string_view all(p == nullptr ? "" : p, p == nullptr ? 0 : static_cast<size_t>(n));
    if (hide_secrets && runtime::secret$appears_in(all)) return std::string(runtime::kSecretMask);
    std::string line = "\"";
    line.append(std::string_view(hide_secrets ? runtime::secret$masked_credentials(all) : std::string(all))
                    .substr(0, kDumpTextMax));
    line += '"';
    if (all.size() > kDumpTextMax) line += "...";
    line += " (" + std::to_string(n) + ")";
    return line;
  }
  runtime::DESC_S text;
  runtime::descriptor_init(&text);
  runtime::str$value_view(&text, dtype, sym->value);
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(&text, &n, &p);
  std::string line(p == nullptr ? "" : p, p == nullptr ? 0 : static_cast<size_t>(n));
  runtime::str$free(&text);
  return line;
}

std::string dump$variable_line(int32_t ref) {
  compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(ref);
  std::string line(sym->view());
  line += " = ";
  if ((sym->debug_marks & compiler::kDebugNoDump) != 0) return line + "(NODUMP)";
  return line + dump$value_text(ref);
}

void dump$variables(std::string& out) {
  if (!compiler::program$exists()) return;
  compiler::NameTable& table = compiler::current_program().symbols;
  char previous_initial = '\0';
  for (int32_t i = 0; i < table.count(); ++i) {
    const int32_t ref = table.index[static_cast<size_t>(i)];
    const compiler::SYMBOL_REC* sym = table.symbol(ref);
    if (!is_program_variable(sym)) continue;
    // Invariant: a NODUMP variable's value never reaches a dump.
    if ((sym->debug_marks & compiler::kDebugNoDump) != 0) continue;
    // A blank line before each new initial letter (the first name's too).
    if (sym->name[0] != previous_initial) out += "\n";
    previous_initial = sym->name[0];
    if (sym->storage_kind == compiler::kStorageArray) {
      out += std::string(sym->view()) + "(" + std::to_string(sym->dimensions) + ") array\n";
      continue;
    }
    out += dump$variable_line(ref) + "\n";
  }
}

std::vector<std::string> dump$routine_locals(const compiler::PCODE_INSTR* instr, std::string_view label) {
  if (instr == nullptr || !compiler::program$exists()) return {};
  if (instr->line_ref < 0) return {"Immediate"};
  compiler::PROGRAM_CTX& ctx = compiler::current_program();
  if (instr->line_ref == 0 || instr->line_ref >= ctx.labels.used()) return {};
  const compiler::LABEL_REC* routine = ctx.labels.label(instr->line_ref);
  if (routine->kind != compiler::kLabelRoutine) return {};
  // The routine's variables sort together: every name that begins with the
  // prefix follows the place where the prefix alone would go.
  const std::string prefix = std::string(routine->view()) + "$";
  compiler::NameTable& table = ctx.symbols;
  int32_t at = 0;
  (void)compiler::symtab$search(table, prefix, at);
  std::vector<std::string> lines;
  for (int32_t i = at; i < table.count(); ++i) {
    const int32_t ref = table.index[static_cast<size_t>(i)];
    const compiler::SYMBOL_REC* sym = table.symbol(ref);
    const std::string_view name = sym->view();
    if (name.substr(0, prefix.size()) != prefix) break;
    if (!is_program_variable(sym) || sym->storage_kind != compiler::kStorageScalar) continue;
    lines.push_back(std::string(label) + dump$variable_line(ref).substr(prefix.size()));
  }
  return lines;
}

std::string dump$base_name(std::string_view program_file) {
  std::string_view base = program_file;
  if (const size_t slash = base.find_last_of("/\\"); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return base.empty() ? std::string("tv4gl") : std::string(base);
}

std::string dump$file_name(std::string_view program_file, std::string_view kind, int64_t unix_seconds) {
  const std::string base = dump$base_name(program_file);
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  std::string name = base;
  name += "_";
  name += kind;
  name += "_";
  name += stamp;
  name += ".txt";
  return name;
}

int dump$all(const char* kind, std::string_view file_name) {
  if (runtime::safe_mode$on()) return status::NOTALLOWED;
  const std::string_view occasion(kind);
  const bool named = !file_name.empty();
  std::string path;
  int fd = -1;
  int err = 0;
  if (named) {
    if (file_name.size() > kFileNameMax) return status::FILENOTFOUND;
    path.assign(file_name);
    err = platform::private_file_open(path.c_str(), true, &fd);
  } else {
    const std::string folder = platform::state_folder() + "/dumps";
    err = platform::private_folder_create(folder.c_str());
    const std::string base = dump$file_name(program$file_text(), occasion, static_cast<int64_t>(std::time(nullptr)));
    // Two dumps in one second: the second gets "_2" (and so on) before ".txt".
    for (int n = 1; err == 0 || (err == EEXIST && n < 100); ++n) {
      path = folder + "/" + (n == 1 ? base : base.substr(0, base.size() - 4) + "_" + std::to_string(n) + ".txt");
      err = platform::private_file_create(path.c_str(), &fd);
      if (err != EEXIST) break;
    }
    if (err == 0 && path.size() > kFileNameMax) {
      platform::private_file_close(fd);
      return status::FILENOTFOUND;
    }
    if (err == 0 && occasion != "show_all")
      dump_message("Writing all debug information to... \n  " + path + " \n");
  }
  if (err != 0) return open_status(err);

  char host[256] = "";
  if (platform::host_name(host, sizeof host) != 0) host[0] = '\0';
  std::string text = "Tarvex ";
  text += kTvVersion;
  text += " ";
  text.append(occasion);
  text += " output on ";
  text.append(host, std::min(std::strlen(host), kHostNameMax));
  text += " " + date_text() + "\n\nFilename: " + program$name() + "\n";
  if (platform::private_file_write(fd, text.data(), text.size()) != 0) {
    platform::private_file_close(fd);
    return 0;  // a header that cannot be written ends the dump quietly
  }
  text = "---\n";
  std::string& detail = error$detail();
  const std::string place = compiler::program$exists() && pcode$current != nullptr
                                ? compiler::routine$line_text(compiler::current_program(), pcode$current)
                                : std::string();
  if (detail.empty()) {
    // The count holds the failed statements too: after a run-time error (the
    // dump-on-error flag) the line names that error, not a compile count.
    const int32_t errors = dump$on_error() ? 0 : build$error_count();
    if (errors > 0) text += "Compile-time errors: " + std::to_string(errors) + "\n";
    else text += std::string(status_text_by_exception(last$exception_number())) + " at " + place + "\n";
  } else {
    text += std::string(status_text_by_exception(last$exception_number())) + ", details: " +
            runtime::secret$masked(detail) + " at " + place + "\n";
    detail.clear();
  }
  text += "\n";
  std::string system_text;
  (void)runtime::system_message_text(remembered_os_error(), 512, &system_text);
  text += "SYSTEXT---> " + system_text + " \n";
  text += "_STRING---> " + runtime::secret$masked(runtime::string_result()) + " \n";
  text += "_INTEGER--> " + std::to_string(static_cast<int32_t>(runtime::integer_word())) + " \n";
  text += "---\n\n";
  const bool whole = !program$from_run_file() || compiler::compile_options().dump;
  if (whole) {
    // The debugger layer's listing, as HALT prints it (absent: no section).
    if (const auto listing = debugger_hooks().call_stack_text) text += listing(kCallStackDepth);
    text += "--- Dump of variables ---\n";
    dump$variables(text);
    text += "\n--- End of variables ---\n\n\n";
    text += "--- Dump of tables ---\n";
    if (g_hooks.data_files) text += g_hooks.data_files();
    text += "\n--- End of tables ---\n\n\n";
    text += "--- Dump of open files ---\n";
    if (g_hooks.open_files) text += g_hooks.open_files();
    text += "\n--- End of open files ---\n\n";
    text += "--- Dump of memory pools ---\n";
    text += pool_sizes();
    text += "--- End of memory pools ---\n\n";
  }
  text += "--- End of output ---\n";
  const int werr = platform::private_file_write(fd, text.data(), text.size());
  platform::private_file_close(fd);
  if (werr != 0) return open_status(werr);
  if (!named && occasion != "show_all") dump_message("Done.\n");
  return 0;
}

}  // namespace tv::interp
