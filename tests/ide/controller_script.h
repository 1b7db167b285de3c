// A script of window events decoded from bytes and sent to an edit
// controller over the fake window (tests/ide/controller_fixture.h): keys of
// the accelerator table, typed characters (UTF-8 among them), mouse clicks,
// drags, double clicks, lost captures, timer ticks, focus changes, the
// clipboard and drag and drop. After every event the cursor and the
// selection lie in the text and there is one attribute slot and one colour
// slot per line; at the end, undoing everything gives the first text. Used by
// fuzz/controller_script_fuzz.cpp and tests/ide/controller_script_test.cpp.
// Returns "" or a description of the first broken rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/ide/controller_fixture.h"

namespace tv::ide::testing {

class ControllerScript {
 public:
  // At most this many events: every event logs at most three undo records,
  // so the 256-record history still reaches the first text.
  static constexpr size_t kMaxEvents = 80;

  ControllerScript(std::string_view initial, std::string_view language) : rig_(initial, language), initial_(initial) {}

  std::string run(const uint8_t* data, size_t size) {
    size_t i = 0;
    auto next = [&]() -> uint32_t { return i < size ? data[i++] : 0; };
    const auto keys = edit_accelerators();
    for (size_t events = 0; i < size && events < kMaxEvents; ++events) {
      const uint32_t op = next() % 16;
      SECEditController& c = rig_.c();
      const EditPoint p{static_cast<int32_t>(next() * 4) - 40, static_cast<int32_t>(next() * 2) - 16};
      const uint32_t mods = next() % 8;
      switch (op) {
        case 0:
        case 1:
        case 2: {
          const EditAccelerator& a = keys[next() % keys.size()];
          (void)c.OnKeyDown(a.key, a.modifiers);
          break;
        }
        case 3:
        case 4: {
          static const char* const kTyped[] = {"a", "b", " ", "+", "(", ")", ",", "\"", "\xC3\xA9", "\xE2\x82\xAC", "\t", "1"};
          c.OnChar(kTyped[next() % 12]);
          break;
        }
        case 5: c.OnLButtonDown(p, mods); break;
        case 6: c.OnMouseMove(p, mods); break;
        case 7: c.OnLButtonUp(p, mods); break;
        case 8: c.OnLButtonDblClk(p, mods); break;
        case 9:
          rig_.view.capture = false;
          c.OnCaptureLost();
          break;
        case 10:
          rig_.view.mouse = p;
          c.OnTimer(SECEditController::kAutoScrollTimer);
          break;
        case 11:
          if (next() & 1) c.OnKillFocus(); else c.OnSetFocus();
          break;
        case 12: {
          static const char* const kClips[] = {"x", "ab\ncd\n", "1\n2\n3\n", "\xC3\xA9\r\nz", "tail\n"};
          rig_.clip.data = {kClips[next() % 5], (next() & 1) != 0};
          break;
        }
        case 13:
          rig_.drag.target = (next() & 1) ? rig_.controller.get() : nullptr;
          rig_.drag.point = {static_cast<int32_t>(next() * 4), static_cast<int32_t>(next() * 2)};
          rig_.drag.modifiers = next() & kModCtrl;
          rig_.drag.outside = static_cast<DropEffect>(next() % 3);
          break;
        case 14: c.OnMouseWheel(static_cast<int32_t>(next() % 7) - 3); break;
        default: rig_.run_posted(); break;
      }
      if (std::string e = check(); !e.empty()) return "event " + std::to_string(events) + ": " + e;
    }
    rig_.c().OnCaptureLost();
    rig_.c().OnKillFocus();
    while (rig_.model.Undo()) {
    }
    if (rig_.text() != initial_) return "undoing everything gave \"" + rig_.text() + "\"";
    return check();
  }

 private:
  std::string check() const {
    const SECEdit& m = rig_.model;
    const SECEditController& c = *rig_.controller;
    const int32_t n = m.GetLineCount();
    if (m.attribute_slot_count() != static_cast<size_t>(n) || m.color_slot_count() != static_cast<size_t>(n))
      return "slots differ from the line count";
    const SECEditLineCol cur = c.GetCaretPos();
    if (cur.line < 0 || cur.line >= n || cur.col < 0) return "cursor outside the text";
    const std::string_view t = m.line_text(cur.line);
    if (static_cast<size_t>(cur.col) < t.size() && utf8_char_start(t, static_cast<size_t>(cur.col)) != static_cast<size_t>(cur.col))
      return "cursor inside a character";
    const SECEditSelection& s = c.selection();
    for (const SECEditLineCol& e : {s.start, s.end})
      if (e.line < 0 || e.line >= n || e.col < 0) return "selection outside the text";
    if (s.mode() < kSelStream || s.mode() > kSelColumnDrag) return "bad selection mode";
    if (!c.IsMouseSelecting() && rig_.view.capture) return "capture kept after the selection ended";
    return {};
  }

  ControllerRig rig_;
  std::string initial_;
};

}  // namespace tv::ide::testing
