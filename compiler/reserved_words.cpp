// The reserved-word table, built once from reserved_words.inc into the
// make-up of a symbol table: records back to back, an index in name order.
#include "compiler/reserved_words.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "compiler/symbol_table.h"

namespace tv::compiler {

namespace {

struct WordDef {
  const char* name;
  int16_t id;
  WordClass word_class;
  uint8_t expr_code;
  uint8_t stmt_flag;
};

constexpr WordDef kWords[] = {
#define TV_RESERVED_WORD(name, id, cls, code, flag) {name, id, cls, code, flag},
#include "compiler/reserved_words.inc"
#undef TV_RESERVED_WORD
};

struct Built {
  std::vector<unsigned char> area;
  std::vector<int32_t> index;
  KeywordTable table{};
};

Built build() {
  Built b;
  std::vector<const WordDef*> sorted;
  for (const auto& w : kWords) sorted.push_back(&w);
  std::sort(sorted.begin(), sorted.end(), [](const WordDef* a, const WordDef* c) {
    return symtab$compare(a->name, c->name) < 0;
  });
  for (const WordDef* w : sorted) {
    size_t len = std::strlen(w->name);
    auto offset = static_cast<int32_t>(b.area.size());
    b.area.resize(b.area.size() + sizeof(KEYWORD_REC) + len, 0);
    auto* rec = reinterpret_cast<KEYWORD_REC*>(b.area.data() + offset);
    rec->id = w->id;
    rec->word_class = w->word_class;
    rec->expr_code = w->expr_code;
    rec->stmt_flag = w->stmt_flag;
    rec->name_length = static_cast<uint8_t>(len);
    std::memcpy(rec->name, w->name, len);
    b.index.push_back(offset);
  }
  b.table.area = b.area.data();
  b.table.used = static_cast<int32_t>(b.area.size());
  b.table.count = static_cast<int32_t>(b.index.size());
  b.table.index = b.index.data();
  return b;
}

const Built& built() {
  static const Built b = build();
  return b;
}

const KEYWORD_REC* at(int32_t offset) {
  return reinterpret_cast<const KEYWORD_REC*>(built().area.data() + offset);
}

}  // namespace

const KeywordTable& keyword_table() { return built().table; }

bool keyword$find(std::string_view text, const KEYWORD_REC** out) {
  const auto& b = built();
  int32_t lo = 0, hi = static_cast<int32_t>(b.index.size()) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const KEYWORD_REC* rec = at(b.index[static_cast<size_t>(mid)]);
    int c = symtab$compare(rec->view(), text);
    if (c == 0) {
      *out = rec;
      return true;
    }
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  *out = nullptr;
  return false;
}

int keyword$name(std::string& out, int index, int& expr_code) {
  const auto& b = built();
  if (index < 0 || index >= static_cast<int>(b.index.size())) return -1;
  const KEYWORD_REC* rec = at(b.index[static_cast<size_t>(index)]);
  out.assign(rec->view());
  expr_code = rec->expr_code;
  return rec->word_class;
}

}  // namespace tv::compiler
