// Block allocation for the compiler's records and small text helpers shared
// inside compiler/.
#include "compiler/internal.h"

#include <cstring>

#include "runtime/pool.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

void* block_get(int pool, size_t size) {
  void* p = nullptr;
  // 319 is raised by the pool layer itself; a lock time-out or an exhausted
  // process is raised here, so no caller ever sees a null block.
  int st = runtime::pool$get(&p, pool, static_cast<int64_t>(size ? size : 1));
  if (st != 0 || !p) runtime::signal_error_text(st ? st : status::NOMEMORY, "Too much memory was requested");
  std::memset(p, 0, size);
  return p;
}

void block_free(void* block) { runtime::pool$free(&block); }

char* block_strdup(int pool, std::string_view text) {
  char* p = static_cast<char*>(block_get(pool, text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  return p;
}

std::string upper_copy(std::string_view text) {
  std::string s(text);
  for (char& c : s) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string lower_copy(std::string_view text) {
  std::string s(text);
  for (char& c : s) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace tv::compiler
