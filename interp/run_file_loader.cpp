// The run-file opener, its input routine and the headless password form.
#include "interp/run_file_loader.h"

#include <memory>
#include <string>

#include "compiler/compiler_host.h"
#include "compiler/run_file.h"
#include "compiler/run_file_lines.h"
#include "interp/startup_steps.h"
#include "platform/file.h"
#include "platform/secret_input.h"
#include "platform/std_stream.h"
#include "runtime/program_exit.h"
#include "runtime/secret_texts.h"
#include "runtime/services.h"
#include "runtime/status_codes.h"

namespace tv::interp {

namespace {

// The program's run file, read line by line as the compile asks for them,
// and its context.
struct LoadedRunFile {
  compiler::RunFileLines lines;
  compiler::TVRUN_CTX ctx;
};
std::unique_ptr<LoadedRunFile> g_file;

PasswordForm g_form = nullptr;

// The headless form: "Password: " on standard output, the answer from
// standard input without echo; the end of the input is the form's Exit.
int headless_form(std::string& typed) {
  static constexpr char kPrompt[] = "Password: ";
  (void)platform::std_write(platform::kStdOut, kPrompt, sizeof kPrompt - 1);
  const int rc = platform::read_secret_line(typed);
  (void)platform::std_write(platform::kStdOut, "\n", 1);
  if (rc == 0) return 0;
  return 1;  // end of input or the break key: leave
}

}  // namespace

void set_password_form(PasswordForm form) { g_form = form; }

int run_password$ask(std::string& password) {
  std::string typed;
  const int rc = (g_form ? g_form : headless_form)(typed);
  if (rc < 0) return -1;
  if (rc == 1) {
    runtime::program$exit(1);
    return -1;
  }
  password = compiler::password_dialog_filter(typed);
  runtime::secret$remember(typed);  // never in a dump or trace
  runtime::secret$remember(password);
  return 0;
}

void tvrun$format_invalid() {
  g_file.reset();
  compiler::compile_modes().from_run_file = false;
  runtime::display_message(status::BADFORMAT, "");
  ++build_counters().reported_errors;
  // The window's 3-second pause lets a reader see the message before the
  // window closes; headless, the message stays on standard error.
  exit$program();
  runtime::program$exit(1);
  __builtin_unreachable();
}

int tvrun$open_program(std::string_view path) {
  auto file = std::make_unique<LoadedRunFile>();
  if (file->lines.open(std::string(path)) != 0) return -1;
  compiler::TVRUN_CTX& ctx = file->ctx;
  compiler::tvrun$alloc(ctx, compiler::kReaderHeaderSize);
  LoadedRunFile* f = file.get();
  ctx.read_line = [f](std::string& line) { return f->lines.next(line); };
  if (compiler::tvrun$open_read(ctx) != compiler::kTvrunOk) return -1;
  std::string scratch;
  while (ctx.state == compiler::kTvInRequired) {
    const int rc = compiler::tvrun$check_header(ctx, scratch);
    if (rc == compiler::kTvrunEndRequired) break;
    if (rc != compiler::kTvrunOk) return -1;
  }
  if (compiler::tvrun$read_block(ctx) != compiler::kTvrunOk) return -1;
  if (ctx.state == compiler::kTvInCodeText && compiler::tvrun$header_keyed(ctx)) {
    // Every keyed header asks, also one whose check value is 0: a file
    // written with such a password could never be decoded otherwise.
    uint32_t check = 0;
    (void)compiler::tvrun$check_value(ctx, check);
    compiler::PasswordKeys keys;
    for (;;) {
      std::string typed;
      if (run_password$ask(typed) != 0) return -1;
      keys = compiler::deploy$password_keys(typed);
      if (!typed.empty() && (keys.check & 0x3FF) == (check & 0x3FF)) break;
    }
    compiler::tvrun$set_keys(ctx, keys.key1, keys.key2);
  } else {
    compiler::tvrun$set_keys(ctx, 0, 0);
  }
  g_file = std::move(file);
  compiler::compile_modes().from_run_file = true;
  return 0;
}

int tvrun$get_line(std::string& line) {
  if (!g_file) return 0;
  std::string item;
  const int rc = compiler::tvrun$get_item(g_file->ctx, compiler::kTvrunMaxItem, item);
  if (rc == compiler::kTvrunEndCode) {
    g_file.reset();
    compiler::compile_modes().from_run_file = false;
    return 0;
  }
  if (rc != compiler::kTvrunOk) tvrun$format_invalid();
  line = std::move(item);
  return 1;
}

}  // namespace tv::interp
