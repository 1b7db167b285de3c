// Library run files as include levels.
#include "compiler/run_file_include.h"

#include <vector>

#include "compiler/run_file.h"
#include "platform/file.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

RunPasswordAsk g_ask = nullptr;

class RunFileInclude final : public IncludeFile {
 public:
  explicit RunFileInclude(std::vector<std::string> lines) : lines_(std::move(lines)) {
    tvrun$alloc(ctx_, kReaderHeaderSize);
    ctx_.read_line = [this](std::string& l) {
      if (next_ >= lines_.size()) return 245;
      l = lines_[next_++];
      return 0;
    };
  }
  RunFileInclude(const RunFileInclude&) = delete;
  RunFileInclude& operator=(const RunFileInclude&) = delete;

  // The opener's steps; 0 or 336.
  int open() {
    if (tvrun$open_read(ctx_) != kTvrunOk) return status::BADFORMAT;
    std::string scratch;
    for (;;) {
      const int rc = tvrun$check_header(ctx_, scratch);
      if (rc == kTvrunEndRequired) break;
      if (rc != kTvrunOk) return status::BADFORMAT;
    }
    if (tvrun$read_block(ctx_) != kTvrunOk) return status::BADFORMAT;
    if (tvrun$header_keyed(ctx_)) {
      uint32_t check = 0;
      (void)tvrun$check_value(ctx_, check);
      PasswordKeys keys;
      for (;;) {
        std::string typed;
        if (!g_ask || g_ask(typed) != 0) return status::BADFORMAT;
        keys = deploy$password_keys(typed);
        if (!typed.empty() && (keys.check & 0x3FF) == (check & 0x3FF)) break;
      }
      tvrun$set_keys(ctx_, keys.key1, keys.key2);
    }
    return 0;
  }

  // The next item; -1 at the end of the code text; 336 when the file is
  // damaged (the include ends, the compile reports what is missing).
  int read_line(std::string& line) override {
    if (done_) return -1;
    const int rc = tvrun$get_item(ctx_, kTvrunMaxItem, line);
    if (rc == kTvrunOk) return 0;
    done_ = true;
    return rc == kTvrunEndCode ? -1 : status::BADFORMAT;
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
  TVRUN_CTX ctx_;
  bool done_ = false;
};

}  // namespace

void set_run_password_ask(RunPasswordAsk ask) { g_ask = ask; }

int include$open_tvrun(const std::string& path, std::unique_ptr<IncludeFile>& file) {
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return status::FILENOTFOUND;
  uint64_t size = 0;
  std::string text;
  bool ok = platform::file_size(fd, &size) == 0;
  if (ok) {
    text.resize(size);
    size_t got = 0;
    ok = size == 0 || (platform::file_pread(fd, text.data(), size, 0, &got) == 0 && got == size);
  }
  platform::file_close(fd);
  if (!ok) return status::FILEERROR;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  auto include = std::make_unique<RunFileInclude>(std::move(lines));
  if (const int rc = include->open()) return rc;
  file = std::move(include);
  return 0;
}

}  // namespace tv::compiler
