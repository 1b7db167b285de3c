// The main window's placement as the profile keeps it ([settings] "window
// placement"): ten numbers "flags,show,min x,min y,max x,max y,left,top,
// right,bottom", read at the frame's creation and written at its close, and
// the rule that keeps a stored rectangle on the screens there are now (a
// placement saved on a monitor since unplugged, or edited by hand, would
// otherwise open the window where nobody sees it). Pure functions: any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::ide {

// The show commands a placement holds.
inline constexpr uint32_t kShowNormal = 1;
inline constexpr uint32_t kShowMinimized = 2;
inline constexpr uint32_t kShowMaximized = 3;

struct PlacementRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;   // pixels; right and bottom exclusive
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const PlacementRect&) const = default;
};

struct WindowPlacement {
  uint32_t flags = 0;
  uint32_t show = kShowNormal;
  int32_t min_x = -1, min_y = -1;   // the minimised position (-1: none)
  int32_t max_x = -1, max_y = -1;   // the maximised position (-1: none)
  PlacementRect normal;             // the window's rectangle when neither
  bool operator==(const WindowPlacement&) const = default;
};

// The placement of a profile text: exactly ten decimal numbers between
// commas (blanks around each allowed), the first two not negative, a normal
// rectangle of positive width and height. Anything else (nine numbers, a
// word, trailing text, a number out of range) gives nothing: the text is
// ignored.
[[nodiscard]] std::optional<WindowPlacement> parse_window_placement(std::string_view text);
// The text written at close: the flags as 0, the nine other numbers as held.
[[nodiscard]] std::string format_window_placement(const WindowPlacement& placement);

// `rect` moved, and cut when larger, so that it lies wholly on one screen:
// the screen it overlaps most, else (lying on none) the one nearest to its
// centre. A rectangle already on a screen is unchanged; with no screens
// known it is returned as it is.
[[nodiscard]] PlacementRect clamp_to_screens(const PlacementRect& rect, std::span<const PlacementRect> screens);

}  // namespace tv::ide
