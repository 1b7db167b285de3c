// Console text and result lines.
#include "runtime/console_output.h"

#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/std_stream.h"

namespace tv::runtime {

namespace {

struct ResultFile {
  bool batch = false;
  bool tvdev = false;
  std::string name;     // empty: no result file named
  int fd = -1;          // open descriptor, -1 while closed
  bool enabled = true;  // false once opening failed
  uint64_t offset = 0;  // where the next line goes
  bool failed = false;  // a named file exists but a line could not be written
};
ResultFile g_result;
ConsoleSink g_sink = nullptr;

}  // namespace

void set_console_sink(ConsoleSink sink) { g_sink = sink; }
bool console$has_sink() { return g_sink != nullptr; }

void result_line$configure(bool batch, bool tvdev, std::string_view result_file_name) {
  result_line$close();
  g_result.batch = batch;
  g_result.tvdev = tvdev;
  g_result.name.assign(result_file_name);
  g_result.enabled = true;
  g_result.offset = 0;
  g_result.failed = false;
}

namespace {

int stdout_write(std::string_view text) {
  // Messages are composed with the console's CR LF line ends; standard output on
  // Linux ends lines with LF alone, so the CR of each CR LF pair is dropped.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return platform::std_write(platform::kStdOut, out.data(), out.size()) == 0 ? 1 : 0;
}

}  // namespace

int console_write(std::string_view text) {
  if (g_sink != nullptr) {
    g_sink(text);
    return 1;
  }
  return stdout_write(text);
}

int console$write_text(const char* text) {
  if (!text) return 0;
  return console_write(text);
}

int result_line_write(std::string_view text) {
  // The echo is the batch run's build log: standard output, window or not.
  if (g_result.batch && !g_result.tvdev) stdout_write(text);
  if (!g_result.enabled || g_result.name.empty()) return 0;
  if (g_result.fd < 0) {
    // The development environment created the file empty; we never create it
    // (a missing file means "no results wanted"). Emptying it on open keeps a
    // stale file's old lines from being read as this run's.
    int fd = -1;
    const int rc = platform::file_open(g_result.name.c_str(), platform::kFileWrite | platform::kFileTruncate, &fd);
    if (rc != 0) {
      // A missing file means no results are wanted; any other refusal loses
      // lines the development environment waits for.
      g_result.enabled = false;
      if (rc != ENOENT) g_result.failed = true;
      return 0;
    }
    g_result.fd = fd;
    g_result.offset = 0;
  }
  if (platform::file_pwrite(g_result.fd, text.data(), text.size(), g_result.offset) != 0) {
    g_result.failed = true;
    return 0;
  }
  g_result.offset += text.size();
  return 1;
}

int result_line$write(const char* text) {
  if (!text) return 0;
  return result_line_write(text);
}

bool result_line$failed() { return g_result.failed; }

void result_line$close() {
  if (g_result.fd >= 0) platform::file_close(g_result.fd);
  g_result.fd = -1;
}

}  // namespace tv::runtime
