// The main frame's texts from the profile (TVDEV's [settings] "window
// placement" and the saved bar layout of [TVDevBarState-Summary]) and the
// menu texts' shortcuts, on any text. A placement read is written and read
// back the same (flags 0) and has an area; clamped to any of a few screen
// sets it lies wholly on one screen, never larger than it; the layout check
// answers without reading past the text; a shortcut key read is written in
// a form that reads back as the same key.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "ide/workbench/frame_bars.h"
#include "ide/workbench/window_placement.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "frame profile: %s\n", what);
  std::abort();
}

bool inside(const tv::ide::PlacementRect& r, const tv::ide::PlacementRect& s) {
  return r.left >= s.left && r.top >= s.top && r.right <= s.right && r.bottom <= s.bottom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto placement = parse_window_placement(text)) {
    if (placement->normal.right <= placement->normal.left || placement->normal.bottom <= placement->normal.top)
      fail("a placement without an area");
    WindowPlacement written = *placement;
    written.flags = 0;
    if (parse_window_placement(format_window_placement(*placement)) != written) fail("placement round trip");
    const std::vector<std::vector<PlacementRect>> screen_sets = {
        {{0, 0, 1280, 1024}},
        {{0, 0, 1920, 1080}, {1920, -200, 3200, 824}},
        {{-1600, 0, 0, 900}, {0, 0, 640, 480}, {640, 0, 4480, 2160}},
    };
    for (const auto& screens : screen_sets) {
      const PlacementRect r = clamp_to_screens(placement->normal, screens);
      bool on_one = false;
      for (const PlacementRect& s : screens) on_one = on_one || inside(r, s);
      if (!on_one || r.width() <= 0 || r.height() <= 0) fail("a clamped placement off the screens");
    }
  }
  (void)bar_layout_text_ok(text);
  const std::string item = "x\t" + std::string(text);
  const KeyChord key = menu_text_key(item);
  if (!key.key.empty() && menu_text_key("x\t" + key_chord_text(key)) != key) fail("shortcut round trip");
  return 0;
}
