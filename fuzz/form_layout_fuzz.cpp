// Fuzz target: the form layout on any markup. The first two bytes pick the
// dialog's client width and height, the rest is parsed as a dialog form, built,
// placed, aligned and created against a host of fixed-width fonts; then every
// sort marker is clicked twice. A bad index, an overflow or a pass that never
// ends is a sanitizer report or a time-out.
#include <memory>
#include <string>
#include <string_view>

#include "console/markup_forms.h"
#include "fuzz/fuzz_target.h"
#include "gui/form_layout.h"

namespace {

using namespace tv::gui;

class Host : public FormLayoutHost {
 public:
  FontMetrics font_metrics(const FontKey& f) override {
    const int32_t h = f.index > 0 && f.index < 7 ? 30 - 3 * f.index : f.index < 0 ? 12 - f.index : 16;
    return FontMetrics{7 + f.bold + f.fixed, h};
  }
  TextSize text_extent(const FontKey& f, std::string_view t) override {
    const FontMetrics m = font_metrics(f);
    return TextSize{int32_t(t.size()) * m.avg_char_width, m.char_height};
  }
  TextSize default_text_extent(std::string_view t) override { return TextSize{int32_t(t.size()) * 6, 14}; }
  TextSize picture_size(ControlEntry& e) override {
    if (!e.elem || e.type() == DB_SUBMIT || e.type() == DB_RESET || e.owns_element) return TextSize{10, 10};
    return TextSize{e.elem->p[1] % 4096, e.elem->p[3] % 4096};
  }
  SystemMetrics system_metrics() override { return SystemMetrics{}; }
  std::unique_ptr<FormControl> make_control(const ControlEntry&, ControlKind kind, bool) override {
    return std::make_unique<FormControl>(kind);
  }
  void create_window(FormControls&, ControlEntry& e, const FontKey&) override { sink += e.rect.width(); }
  void create_colour_block(ControlEntry&, const Rect32& r) override { sink += r.height(); }
  FramePlacement frame_placement() override { return FramePlacement{0, {0, 0, 800, 600}, {0, 0, 1024, 768}}; }
  void set_scroll_bars(const ScrollGeometry& g) override { sink += g.content_height; }
  void place_dialog(const Rect32& r, bool) override { sink += r.left; }
  void set_sort_marker(ControlEntry&, SortMarker m) override { sink += int(m); }
  std::string window_text(const ControlEntry& e) override { return e.elem ? e.elem->text : std::string(); }
  void begin_moves(int32_t n) override { sink += n; }
  void move_window(ControlEntry&, const Rect32& r) override { sink += r.top; }
  void end_moves() override {}
  void debug_print(std::string_view t) override { sink += t.size(); }
  size_t sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  const std::string_view markup(reinterpret_cast<const char*>(data + 2), size - 2);
  tv::console::FormHead form;
  tv::console::markup$parse_form(form, markup);
  Host host;
  FormControls controls;
  controls.form = &form;
  FormLayout layout(host, controls);
  LayoutSetup setup;
  setup.client_width = 20 + data[0] * 3;
  setup.dialog_height = 20 + data[1] * 3;
  layout.Reset(setup);
  layout.CreateControlList();
  layout.Layout();
  std::vector<ControlEntry*> markers;
  for (auto& p : controls.controls)
    if (p->owns_element && p->type() == DB_CUSTOM) markers.push_back(p.get());
  for (ControlEntry* m : markers) {
    layout.OnSortColumn(m);
    layout.OnSortColumn(m);
  }
  volatile size_t sink = host.sink;
  (void)sink;
  return 0;
}
