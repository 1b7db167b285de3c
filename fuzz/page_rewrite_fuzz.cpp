// Fuzz target: the rewriting of web-page lines into program lines. The first
// input byte chooses the starting state (page or program, code or text, angle
// style allowed, development environment, raw lines, no handler link); every
// further line of the input goes through the rewriter. A generated line must
// stay within the page limit (or the line is refused and empty), and a crash
// or a sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/compiler_host.h"
#include "compiler/script_page.h"
#include "compiler/source_input.h"
#include "fuzz/fuzz_target.h"

namespace tc = tv::compiler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  tc::page_state$reset();
  tc::page_state().first_line_seen = (mode & 0x01) != 0;
  tc::page_state().angle_allowed = (mode & 0x02) == 0;
  tc::source$page_flag() = (mode & 0x04) != 0;
  tc::source$code_flag() = (mode & 0x08) != 0;
  tc::compile_modes() = tc::CompileModes{};
  tc::compile_modes().tvdev = (mode & 0x10) != 0;
  tc::compile_modes().handler_link = (mode & 0x40) == 0;
  const bool raw = (mode & 0x20) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string out = tc::page$process_line(text.substr(start, end - start), raw);
    const bool persist = out.find("cgi__check_new_code") != std::string::npos;
    if (out.size() > tc::kPagePieceMax && !persist) {
      std::fprintf(stderr, "generated line of %zu characters\n", out.size());
      std::abort();
    }
    tc::page_state().too_long = false;
    tc::page_state().pending_handler = false;
    start = end + 1;
  }
  return 0;
}
