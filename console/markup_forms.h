// Markup forms: the HTML-like text of INPUT DIALOGBOX ("<FORM>Name <INPUT
// NAME=who></FORM>") scanned tag by tag into a form record and its element
// list (text runs, inputs, lists with their options, text areas, tables,
// images, links...), the caller's defaults applied to the elements. The form
// dialog window reads these records. Malformed markup is skipped, never
// refused. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::console {

struct FormOption {
  int32_t enabled = 1;
  int32_t selected = 0;
  std::string text;
  std::string value;
};

struct FormElem {
  int32_t type = 0;
  std::string name, text, src, valid, call, message;
  uint32_t attribute_bits = 0;
  uint32_t state_bits = 0;  // 1 error, 2 read-only, 4 focus
  int32_t p[12] = {};       // p1 ... p12
  std::vector<FormOption> options;  // lists (types 3 and 4)
};

struct FormHead {
  int32_t width = -1, height = -1, autosubmit = -1;
  int32_t width_is_percent = 0, height_is_percent = 0;
  int32_t autoscale = 0, attached = 0, persist = 0, inactive = 0;
  int32_t has_colour = 0, focus_wanted = 0, has_link = 0, on_top = 0, no_resize = 0;
  int32_t background_colour = 0;
  std::string title;
  int32_t dialog_kind = 0;  // 0 form, 1 open file, 2 save as, 3 select files
  std::string filter, initial_path, background, order;
  std::vector<FormElem> elements;  // in list order
};

// The dialog background colour used when the root tag gives none.
inline constexpr int32_t kMarkupDefaultBackground = 0xC0C0C0;

// The longest unfinished token kept between two pieces of text; the rest of
// a longer one is dropped.
inline constexpr size_t kMarkupCarryMax = 3072;

// The longest attribute value kept; the rest of a longer one is dropped.
inline constexpr size_t kMarkupValueMax = 65536;

// Included files nest at most this deep; a deeper root tag is refused.
inline constexpr int kMarkupIncludeDepth = 8;

// Containers (TABLE, FONT, B, I, DIV, lists, ...) nest at most this deep; a
// deeper form fails with 327, so that no window draws an unbounded nesting.
inline constexpr int kMarkupNestingMax = 64;

// A form holds at most this many elements (and a list this many options);
// a larger one fails with 327.
inline constexpr size_t kMarkupElementMax = 20000;

// An entity name ("&name;") is at most this long; an "&" followed by more
// before its ";" is text.
inline constexpr size_t kMarkupEntityMax = 10;

// Fetches the file named by the root tag's SRC or HREF as lines; false when
// it cannot. Without a fetcher, such a root tag is refused.
using MarkupFetch = bool (*)(const std::string& url, std::vector<std::string>& lines);
void set_markup_fetch(MarkupFetch fetch);

// markup$parse_form: 0 (malformed markup is skipped), or 327 (BADDIALOG) for
// a form nested deeper than kMarkupNestingMax or with more than
// kMarkupElementMax elements.
int markup$parse_form(FormHead& form, std::string_view markup, int32_t background_colour = kMarkupDefaultBackground);

// markup$apply_defaults: entries name=value separated by character 26;
// "%order", "%error", "%focus", "%readonly" set form and element state.
void markup$apply_defaults(FormHead& form, std::string_view defaults);

// markup$decode_entities: lt, gt, amp, quot, nbsp and #n replaced; other
// names of at most kMarkupEntityMax characters removed.
std::string markup$decode_entities(std::string_view text);

// The colour value of "#RRGGBB", "RRGGBB" or one of the 18 colour names;
// false for anything else.
bool markup$colour(std::string_view text, int32_t& colour);

}  // namespace tv::console
