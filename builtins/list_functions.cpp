// Handlers of the built-ins over comma lists and pieces: ITEM, ELEMENTS,
// ELEMENT$, PIECES and PIECE$, all on the primitives of string_search.
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/string_search.h"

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

}  // namespace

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
