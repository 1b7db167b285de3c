// Handlers of the built-ins over comma lists, pieces and tokens: ITEM, MATCH
// (in search_functions), ELEMENTS, ELEMENT$, PIECES and PIECE$ on the
// primitives of string_search, and PARSE$ on the compiler's text tokenizer.
#include <memory>
#include <string>
#include <vector>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "builtins/string_search.h"
#include "compiler/token.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

// Default separators: constant descriptors, so their SIDs never change and
// the split and resume caches keep matching them.
runtime::DESC_S* comma_separator() {
  static runtime::DESC_S d = [] {
    runtime::DESC_S x{};
    runtime::desc$init_text(&x, ",", 1);
    return x;
  }();
  return &d;
}

runtime::DESC_S* line_separator() {
  static runtime::DESC_S d = [] {
    runtime::DESC_S x{};
    runtime::desc$init_text(&x, "\r\n", 2);
    return x;
  }();
  return &d;
}

uint8_t* count_pieces(int plain, runtime::DESC_S* default_sep) {
  IntrinsicFrame f;
  runtime::DESC_S* sep = f.has(2) ? f.string(2) : default_sep;
  f.store_integer(list$split(f.string(1), sep, plain));
  return f.finish();
}

uint8_t* take_piece(int trimmed, runtime::DESC_S* default_sep) {
  IntrinsicFrame f;
  runtime::DESC_S* sep = f.has(3) ? f.string(3) : default_sep;
  IntrinsicFrame::check(list$piece(static_cast<runtime::DESC_S*>(f.result()), f.string(1), f.integer(2), sep, trimmed));
  return f.finish();
}

// PARSE$'s token store: the tokens of the text last tokenized.
struct TokenStore {
  std::vector<std::string> texts;
  std::vector<int> kinds;  // token classes
  size_t next = 0;         // the next token to hand out
};

TokenStore& parse_store() {
  static TokenStore store;
  return store;
}

constexpr int32_t kParseTextMax = 1024;

}  // namespace

// PARSE$([s]): with s, its tokens joined by single blanks (_INTEGER the
// count); without, the next token of the text last given (_INTEGER its kind
// + 1), the empty string after the last.
uint8_t* fn$parse$() {
  IntrinsicFrame f;
  TokenStore& store = parse_store();
  std::string out;
  if (f.has(1)) {
    const ArgText s = arg_text(f.string(1));
    store = TokenStore{};
    if (s.n > kParseTextMax) runtime::signal_error(status::STROVF);
    std::string text(s.p, size_t(s.n));
    text += compiler::kCR;
    auto token = std::make_unique<compiler::TOKEN_REC>();
    int state = -1, position = 0;
    while (true) {
      compiler::scan$token(state, position, *token, int(text.size()), text.data());
      if (token->length == 0) break;
      store.texts.emplace_back(token->view());
      store.kinds.push_back(token->cls);
      if (!out.empty()) out += ' ';
      out += token->view();
    }
    side_result() = int64_t(store.texts.size());
  } else if (store.next < store.texts.size()) {
    out = store.texts[store.next];
    side_result() = store.kinds[store.next] + 1;
    ++store.next;
  }
  IntrinsicFrame::check(runtime::str$copy_text(f.result_string(), int32_t(out.size()), out.data()));
  return f.finish();
}

// ITEM(list, text): the element of the comma list that text abbreviates.
uint8_t* fn$item() {
  IntrinsicFrame f;
  f.store_integer(list$match_abbrev(f.string(1), f.string(2)));
  return f.finish();
}

// ELEMENTS(s [, separator = ","]): element count.
uint8_t* fn$elements() { return count_pieces(0, comma_separator()); }
// ELEMENT$(s, n [, separator = ","]): element n, trimmed; _INTEGER its start.
uint8_t* fn$element$() { return take_piece(1, comma_separator()); }
// PIECES(s [, separator = CR LF]): exact piece count.
uint8_t* fn$pieces() { return count_pieces(1, line_separator()); }
// PIECE$(s, n [, separator = CR LF]): piece n exactly; _INTEGER its start.
uint8_t* fn$piece$() { return take_piece(0, line_separator()); }

}  // namespace tv::builtins
