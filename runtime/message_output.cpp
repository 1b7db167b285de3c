// The FAO front ends: print buffer, console printf, debug window, the "log" file
// and the hex dump. Work buffers are allocated per thread on first use.
#include "runtime/message_output.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/private_file.h"
#include "runtime/descriptor.h"
#include "runtime/program_exit.h"
#include "runtime/services.h"

namespace tv::runtime {
namespace {

// Default LUN printer until the channel layer installs its own: every LUN is the
// standard output stream.
int print_to_stdout(int, const DESC_S* text, int end_mode) {
  if (text != nullptr && text->text != nullptr && text->length > 0) {
    std::fwrite(text->text, 1, size_t(uint32_t(text->length)), stdout);
  }
  if (end_mode == 2) std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

ChannelOutputHooks channel_hooks{print_to_stdout, nullptr, nullptr};
std::atomic<bool (*)()> break_reader{nullptr};
std::atomic<int> output_lun{0};

// The calling thread's print buffer and the scratch buffer of the newline
// expansion, each kPrintBufferSize bytes.
char* print_buffer() {
  thread_local std::unique_ptr<char[]> buf;
  if (!buf) {
    buf.reset(new char[kPrintBufferSize]);
    buf[0] = '\0';
  }
  return buf.get();
}

char* expand_scratch() {
  thread_local std::unique_ptr<char[]> buf;
  if (!buf) buf.reset(new char[kPrintBufferSize]);
  return buf.get();
}

// Prints n bytes of the print buffer on lun, without an end of line; a failing
// print is fatal.
void print_buffer_text(int lun, const char* text, size_t n) {
  DESC_S d;
  descriptor_init(&d);
  str$set_text(&d, int32_t(n), text);
  int status = channel_hooks.print_text(lun, &d, 0);
  if (status != 0) sys$fail_status(status);
}

std::string_view control_text(const DESC_S* control) {
  if (control == nullptr || control->text == nullptr || control->length <= 0) return {};
  return std::string_view(control->text, size_t(uint32_t(control->length)));
}

void print_control(std::string_view control, const FaoArg* args, size_t arg_count) {
  char* buf = print_buffer();
  size_t n = fao_format_buffer(control, buf, kPrintBufferSize, args, arg_count);
  print_buffer_text(current_output_lun(), buf, n);
}

template <class... A>
void print_fao(std::string_view control, A... args) {
  const FaoArg slots[sizeof...(A) + 1] = {fao_arg(args)..., 0};
  print_control(control, slots, sizeof...(A));
}

// The "log" file: opened once per process, written under the mutex.
std::mutex log_mutex;
int log_fd = -1;
bool log_open_tried = false;

}  // namespace

void set_channel_output_hooks(const ChannelOutputHooks& hooks) {
  channel_hooks = hooks;
  if (channel_hooks.print_text == nullptr) channel_hooks.print_text = print_to_stdout;
}

void set_break_flag_reader(bool (*reader)()) { break_reader.store(reader); }

bool break_pending() {
  bool (*reader)() = break_reader.load();
  return reader != nullptr && reader();
}

int current_output_lun() { return output_lun.load(std::memory_order_relaxed); }
void set_current_output_lun(int lun) { output_lun.store(lun, std::memory_order_relaxed); }

void fao_print_list(const DESC_S* control, const FaoArg* args, size_t arg_count) {
  print_control(control_text(control), args, arg_count);
}

void debug_window_print_list(const DESC_S* control, const FaoArg* args, size_t arg_count) {
  char buf[kDebugWindowBufferSize];
  size_t n = fao_format_buffer(control_text(control), buf, sizeof buf, args, arg_count);
  debug_window_write(std::string_view(buf, n));
}

void print_buffer$expand_newlines() {
  char* buf = print_buffer();
  char* out = expand_scratch();
  const size_t limit = kPrintBufferSize - 1;
  size_t o = 0;
  for (size_t i = 0; buf[i] != '\0' && o < limit; i++) {
    char c = buf[i];
    if (c == '\r' && buf[i + 1] == '\n') {
      out[o++] = '\r';
      if (o < limit) out[o++] = '\n';
      i++;
    } else if (c == '\n') {
      out[o++] = '\r';
      if (o < limit) out[o++] = '\n';
    } else {
      out[o++] = c;
    }
  }
  out[o] = '\0';
  std::memcpy(buf, out, o + 1);
}

int printf_console(const char* format, ...) {
  char* buf = print_buffer();
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, kPrintBufferSize, format, ap);
  va_end(ap);
  if (n < 0) buf[0] = '\0';
  print_buffer$expand_newlines();
  print_buffer_text(0, buf, std::strlen(buf));
  return 0;
}

int printf_console_lines(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  int status = 0;
  const char* p = text;
  while (*p != '\0') {
    const char* e = p;
    while (*e != '\0' && *e != '\r' && *e != '\n') e++;
    int body = int(e - p);
    if (*e == '\r' && e[1] == '\n') {
      status = printf_console("%.*s\r\n", body, p);
      p = e + 2;
    } else if (*e == '\r') {
      status = printf_console("%.*s\r", body, p);
      p = e + 1;
    } else if (*e == '\n') {
      status = printf_console("%.*s\r\n", body, p);
      p = e + 1;
    } else {
      status = printf_console("%.*s", body, p);
      p = e;
    }
  }
  return status;
}

void log_file_printf(const char* format, ...) {
  thread_local std::unique_ptr<char[]> buf;
  if (!buf) buf.reset(new char[kLogBufferSize]);
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf.get(), kLogBufferSize, format, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = std::min(size_t(n), kLogBufferSize - 1);

  std::lock_guard<std::mutex> hold(log_mutex);
  if (!log_open_tried) {
    log_open_tried = true;
    int fd = -1;
    int err = platform::private_file_open("log", /*truncate=*/true, &fd);
    if (err != 0) {
      char note[128];
      int m = std::snprintf(note, sizeof note, "Cannot open the file \"log\": %s\n", std::strerror(err));
      debug_window_write(std::string_view(note, size_t(m)));
      return;
    }
    log_fd = fd;
  }
  if (log_fd < 0) return;
  (void)platform::private_file_write(log_fd, buf.get(), len);
}

int hex_dump(int32_t length, const void* address) {
  const auto* base = static_cast<const unsigned char*>(address);
  bool truncated = length > kHexDumpMaxBytes;
  int32_t total = length < 0 ? 0 : (truncated ? kHexDumpMaxBytes : length);
  if (base == nullptr) total = 0;
  unsigned char previous[16];
  int32_t previous_length = 0;
  int state = 0;  // 0 print, 1 announce a repeat, 2 silent
  for (int32_t offset = 0; offset < total; offset += 16) {
    if (break_pending()) break;
    const unsigned char* line = base + offset;
    int32_t n = std::min<int32_t>(16, total - offset);
    bool repeat = n == 16 && previous_length == 16 && std::memcmp(line, previous, 16) == 0;
    if (!repeat) {
      std::memcpy(previous, line, size_t(n));
      previous_length = n;
      state = 0;
    }
    if (state == 0) {
      print_fao("!XL ", uint32_t(reinterpret_cast<uintptr_t>(line)));
      for (int32_t i = 0; i < n; i++) print_fao("!XB ", line[i]);
      if (channel_hooks.tab != nullptr) {
        // The text column goes to the LUN the dump prints on (the console's
        // LUN is user channel 0's), never to another channel.
        int lun = current_output_lun();
        if (lun == 0 && channel_hooks.user_channel_zero_lun != nullptr) lun = channel_hooks.user_channel_zero_lun();
        if (lun >= 0) (void)channel_hooks.tab(lun, kHexDumpTextColumn);
      }
      print_fao("!16AF!/", n, line);
      state = 1;
    } else if (state == 1) {
      print_fao("--------  Above line repeats!/");
      state = 2;
    }
  }
  if (truncated) print_fao("--- Truncated ---!/");
  return 0;
}

}  // namespace tv::runtime
