// Fuzz target: the menu, screen-form and markup-form parsers on any text.
// The first byte picks the parser (and, for forms, applies the rest after a
// NUL as the defaults); every record the parsers build is walked so that a
// bad index or length is a sanitizer report. A screen form is then edited
// with the same rest as its keys (the input screen's model), and the input
// area's model takes them with the text as its default.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "channels/key_table.h"
#include "console/markup_forms.h"
#include "console/menu_definitions.h"
#include "console/screen_editing.h"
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
        static const bool keys_ready = (tv::channels::keys$init_table(), true);
        (void)keys_ready;
        tv::console::EditWords words;
        tv::console::ScreenEditor editor(chain, 1, 1, words);
        // Even bytes go through the window's first look (navigation), odd
        // ones straight to the focused stub as characters.
        for (size_t i = 0; i + 1 < extra.size() && editor.end() == tv::console::ScreenEditor::End::kNone; i += 2) {
          const int32_t code = static_cast<unsigned char>(extra[i + 1]);
          switch (extra[i] % 6) {
            case 0: editor.handle_key(code); break;
            case 1: editor.enter(); break;
            case 2: editor.escape(); break;
            case 3: editor.click(code % 8, code / 8); break;
            default: editor.process_char(code + (extra[i] & 1 ? 0 : 150)); break;
          }
          sink = sink + editor.take_message().size();
        }
        for (size_t k = 0; k < editor.fields().size(); ++k) sink = sink + editor.echo_text(k).size();
        sink = sink + tv::console::sform$answer(chain).size();
        tv::console::AreaEditor area(text, int32_t(extra.size() % 5), words);
        for (const char c : extra) {
          switch (static_cast<unsigned char>(c) % 9) {
            case 0: area.enter(); break;
            case 1: area.up(); break;
            case 2: area.down(); break;
            case 3: area.left(); break;
            case 4: area.delete_at_caret(); break;
            default: area.key(static_cast<unsigned char>(c)); break;
          }
          if (area.end() != tv::console::AreaEditor::End::kNone) break;
        }
        sink = sink + area.result().size() + size_t(area.caret_column());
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
