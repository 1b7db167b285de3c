// Descriptor views: a string variable that shows a piece of another variable (its
// base) and follows the base as it changes. Kinds: a fixed window (start, length,
// n-th window), the n-th piece between separators, the n-th stretch between an
// opening and a closing delimiter (optionally nested, optionally trimmed).
// Resolution leaves a value in the language's _INTEGER; element kinds remember
// their last answer and where a walk over elements 1, 2, 3 ... stopped.
// Thread safety: the resolution records are per thread; views are resolved on the
// thread that runs the program. The symbol hooks are installed once at start-up.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::runtime {

// What views need of the compiler's symbol records (installed by the compiler).
struct SymbolAccess {
  DESC_S* (*value)(const void* symbol);                 // the symbol's value storage
  bool (*is_view)(const void* symbol);                  // flag bit with value 4
  void (*mark_view)(void* symbol);                      // sets that bit
  const uint8_t* (*counted_name)(const void* symbol);   // length byte, then the name
};
void set_symbol_access(const SymbolAccess& access);
[[nodiscard]] const SymbolAccess& symbol_access();

// Text address and length of a view (class 6). Also updates the view's length and
// capacity (element kinds), its SIDs and the integer word that _INTEGER reads
// (runtime/system_results.h). A missing element or window resolves to length 0
// (_INTEGER -1).
void str$resolve_view(DESC_S* view, char** text_out, int32_t* length_out);

// The element kinds' searches over base (already resolved); 1 when the element
// exists. Results in this thread's last-resolution record.
int view$find_substring(DESC_S* base, DESC_S* view, DESC_S* separator);
int view$find_separated(DESC_S* base, DESC_S* view, DESC_S* opening, DESC_S* closing);

// Leading white-space bytes skipped; *length_inout loses leading and trailing
// white space (blank, TAB, LF, VT, FF, CR).
int32_t view$trim(int32_t* length_inout, const char* text);

// The base descriptor of a view (a view-of-view base is resolved into this
// thread's view-of-view descriptor). Null when the view has no base.
DESC_S* view_base(DESC_S* view);

// A view definition as the interpreter's handler receives it.
enum : uint8_t { kViewWindow = 0, kViewSplit = 1, kViewBetween = 2 };
struct ViewDefinition {
  int64_t start = 1;           // 0 becomes 1
  int64_t length = 0;          // window length; negative becomes 0
  int32_t element = 1;         // below 1 becomes 1
  uint8_t kind = kViewWindow;
  bool trim = false;
  bool nested = false;
  DESC_S* separator = nullptr;  // separator (split) or opening delimiter (between)
  DESC_S* closer = nullptr;     // closing delimiter (between)
};

// The view definition's handler, the only maker of views: marks the view symbol,
// frees any owned text of its descriptor and fills the view fields.
void view$define(void* view_symbol, void* base_symbol, const ViewDefinition& def);

// Releases a view's private separator and closer copies (when a view variable's
// storage is discarded).
void view$release(DESC_S* view);

}  // namespace tv::runtime
