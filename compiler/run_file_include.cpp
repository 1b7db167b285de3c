// Library run files as include levels.
#include "compiler/run_file_include.h"

#include <memory>
#include <string>

#include "compiler/run_file.h"
#include "compiler/run_file_lines.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

RunPasswordAsk g_ask = nullptr;

class RunFileInclude final : public IncludeFile {
 public:
  RunFileInclude() {
    tvrun$alloc(ctx_, kReaderHeaderSize);
    ctx_.read_line = [this](std::string& l) { return lines_.next(l); };
  }
  RunFileInclude(const RunFileInclude&) = delete;
  RunFileInclude& operator=(const RunFileInclude&) = delete;

  // The opener's steps; 0, 309 when the file cannot be opened, or 336.
  int open(const std::string& path) {
    if (const int rc = lines_.open(path)) return rc;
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
  RunFileLines lines_;
  TVRUN_CTX ctx_;
  bool done_ = false;
};

}  // namespace

void set_run_password_ask(RunPasswordAsk ask) { g_ask = ask; }

int include$open_tvrun(const std::string& path, std::unique_ptr<IncludeFile>& file) {
  auto include = std::make_unique<RunFileInclude>();
  if (const int rc = include->open(path)) return rc;
  file = std::move(include);
  return 0;
}

}  // namespace tv::compiler
