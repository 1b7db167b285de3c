// A form layout host without a display: fixed-width fake fonts (every
// character of a font as wide as its average width), pictures as large as
// their WIDTH and HEIGHT attributes, a fixed frame and work area; it records
// what the layout asks of the window (scroll bars, the dialog's place, the
// windows created and moved, sort markers, debug lines).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "console/markup_forms.h"
#include "gui/control_entry.h"
#include "gui/form_layout.h"

namespace tv::gui::testing {

class FakeHost : public FormLayoutHost {
 public:
  // Font sizes: index 0 (and 7, the entry font) 7 x 16; bold 8 x 16; the
  // heading H1 12 x 30; FONT SIZE +1 (index -4) 9 x 20; the fixed font 8 x 16.
  FontMetrics font_metrics(const FontKey& f) override {
    FontMetrics m{7, 16};
    if (f.fixed) return FontMetrics{8, 16};
    if (f.index == 1) m = FontMetrics{12, 30};
    else if (f.index == -4) m = FontMetrics{9, 20};
    if (f.bold && f.index != 1) m.avg_char_width += 1;
    return m;
  }
  TextSize text_extent(const FontKey& f, std::string_view text) override {
    const FontMetrics m = font_metrics(f);
    return TextSize{int32_t(text.size()) * m.avg_char_width, m.char_height};
  }
  TextSize default_text_extent(std::string_view text) override { return TextSize{int32_t(text.size()) * 6, 14}; }
  TextSize picture_size(ControlEntry& e) override {
    if (e.control && e.control->kind == ControlKind::sort_marker) return TextSize{10, 10};
    if (e.type() == DB_SUBMIT || e.type() == DB_RESET) return TextSize{40, 20};
    return TextSize{e.elem->p[1], e.elem->p[3]};
  }
  SystemMetrics system_metrics() override { return SystemMetrics{}; }
  std::unique_ptr<FormControl> make_control(const ControlEntry&, ControlKind kind, bool in_link) override {
    auto c = std::make_unique<FormControl>(kind);
    c->in_link = in_link;
    return c;
  }
  void create_window(FormControls&, ControlEntry& e, const FontKey& font) override {
    created.push_back(&e);
    created_fonts.push_back(font);
  }
  void create_colour_block(ControlEntry& e, const Rect32& r) override { blocks.emplace_back(&e, r); }
  FramePlacement frame_placement() override { return frame; }
  void set_scroll_bars(const ScrollGeometry& g) override { scroll = g; }
  void place_dialog(const Rect32& r, bool top) override {
    placed = r;
    on_top = top;
  }
  void set_sort_marker(ControlEntry& e, SortMarker m) override { markers[&e] = m; }
  std::string window_text(const ControlEntry& e) override { return e.elem->text; }
  void begin_moves(int32_t) override { ++batches; }
  void move_window(ControlEntry& e, const Rect32& r) override { moves.emplace_back(&e, r); }
  void end_moves() override {}
  void debug_print(std::string_view text) override { debug.emplace_back(text); }

  FramePlacement frame{0, Rect32{100, 100, 900, 700}, Rect32{0, 0, 1280, 1024}};
  ScrollGeometry scroll;
  Rect32 placed;
  bool on_top = false;
  std::vector<ControlEntry*> created;
  std::vector<FontKey> created_fonts;
  std::vector<std::pair<ControlEntry*, Rect32>> blocks;
  std::map<ControlEntry*, SortMarker> markers;
  std::vector<std::pair<ControlEntry*, Rect32>> moves;
  std::vector<std::string> debug;
  int batches = 0;
};

// A parsed form laid out in a dialog of the given client size.
struct LaidOutForm {
  console::FormHead form;
  FakeHost host;
  FormControls controls;
  FormLayout layout{host, controls};

  LaidOutForm(std::string_view markup, int32_t width, int32_t height, int32_t fit_to_content = 0) {
    console::markup$parse_form(form, markup);
    controls.form = &form;
    LayoutSetup setup;
    setup.client_width = width;
    setup.dialog_height = height;
    setup.text_colour = 0x000000;
    setup.anchor_colour = 0xFF0000;
    setup.background = form.background_colour;
    setup.fit_to_content = fit_to_content;
    layout.Reset(setup);
    layout.CreateControlList();
    layout.Layout();
  }

  // The entries of a type, in list order.
  std::vector<ControlEntry*> of_type(int32_t type) {
    std::vector<ControlEntry*> out;
    for (auto& p : controls.controls)
      if (p->type() == type) out.push_back(p.get());
    return out;
  }
  // The static texts (segments included) with their rectangles, in list order.
  std::vector<std::pair<std::string, Rect32>> texts() {
    std::vector<std::pair<std::string, Rect32>> out;
    for (ControlEntry* e : of_type(DB_STATIC)) out.emplace_back(e->text, e->rect);
    return out;
  }
  ControlEntry* named(const std::string& name) {
    for (auto& p : controls.controls)
      if (p->elem && p->elem->name == name) return p.get();
    return nullptr;
  }
  std::string dump() {
    std::string s;
    for (auto& p : controls.controls) {
      const ControlEntry& e = *p;
      char line[200];
      std::snprintf(line, sizeof line, "%2d id=%d line=%d seg=%d align=%d (%d,%d,%d,%d) '%s'\n", e.type(), e.id,
                    e.line_number, e.segment, e.align, e.rect.left, e.rect.top, e.rect.right, e.rect.bottom,
                    e.text.c_str());
      s += line;
    }
    return s;
  }
};

}  // namespace tv::gui::testing
