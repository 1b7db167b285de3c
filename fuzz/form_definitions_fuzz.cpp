// Fuzz target: the menu, screen-form and markup-form parsers on any text.
// The first byte picks the parser (and, for forms, applies the rest after a
// NUL as the defaults); every record the parsers build is walked so that a
// bad index or length is a sanitizer report.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/markup_forms.h"
#include "console/menu_definitions.h"
#include "console/screen_forms.h"
#include "fuzz/fuzz_target.h"

namespace {

size_t walk(const tv::console::MenuDef& m) {
  size_t n = m.title.size();
  for (const auto& it : m.items) n += it.text.size() + (it.submenu ? walk(*it.submenu) : 0);
  for (const auto& c : m.columns) n += size_t(c.item_count);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = all.find('\0');
  const std::string_view text = all.substr(0, nul);
  const std::string_view extra = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
  volatile size_t sink = 0;
  switch (data[0] % 3) {
    case 0: {
      std::unique_ptr<tv::console::MenuDef> tree;
      if (tv::console::menu$parse(tree, text) == 0) {
        sink = walk(*tree);
        tv::console::menu$apply_path(*tree, extra);
        sink = tv::console::menu$selection_path(*tree).size();
      }
      break;
    }
    case 1: {
      tv::console::SformChain chain;
      if (tv::console::sform$parse(chain, text) == 0) {
        tv::console::sform$apply_defaults(chain, extra);
        sink = tv::console::sform$answer(chain).size();
      }
      break;
    }
    default: {
      tv::console::FormHead form;
      tv::console::markup$parse_form(form, text);
      tv::console::markup$apply_defaults(form, extra);
      for (const auto& e : form.elements) sink = sink + e.text.size() + e.options.size();
      break;
    }
  }
  (void)sink;
  return 0;
}
