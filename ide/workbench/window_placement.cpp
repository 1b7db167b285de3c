// The window placement text and the clamp to the screens.
#include "ide/workbench/window_placement.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace tv::ide {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_number(std::string_view s, int64_t* out) {
  s = trim(s);
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return error == std::errc() && end == s.data() + s.size();
}

int64_t overlap(const PlacementRect& a, const PlacementRect& b) {
  const int64_t w = std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left);
  const int64_t h = std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::optional<WindowPlacement> parse_window_placement(std::string_view text) {
  int64_t n[10];
  size_t count = 0;
  for (;;) {
    const size_t comma = text.find(',');
    if (count == 10 || !parse_number(text.substr(0, comma), &n[count])) return std::nullopt;
    ++count;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (count != 10) return std::nullopt;
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (n[0] < 0 || n[0] > std::numeric_limits<uint32_t>::max() || n[1] < 0 ||
      n[1] > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  for (size_t i = 2; i < 10; ++i)
    if (n[i] < kMin || n[i] > kMax) return std::nullopt;
  WindowPlacement p;
  p.flags = static_cast<uint32_t>(n[0]);
  p.show = static_cast<uint32_t>(n[1]);
  p.min_x = static_cast<int32_t>(n[2]);
  p.min_y = static_cast<int32_t>(n[3]);
  p.max_x = static_cast<int32_t>(n[4]);
  p.max_y = static_cast<int32_t>(n[5]);
  p.normal = {static_cast<int32_t>(n[6]), static_cast<int32_t>(n[7]), static_cast<int32_t>(n[8]),
              static_cast<int32_t>(n[9])};
  if (static_cast<int64_t>(p.normal.right) - p.normal.left <= 0 ||
      static_cast<int64_t>(p.normal.bottom) - p.normal.top <= 0)
    return std::nullopt;
  return p;
}

std::string format_window_placement(const WindowPlacement& p) {
  char text[160];
  std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", 0u, p.show, p.min_x, p.min_y, p.max_x, p.max_y,
                p.normal.left, p.normal.top, p.normal.right, p.normal.bottom);
  return text;
}

PlacementRect clamp_to_screens(const PlacementRect& rect, std::span<const PlacementRect> screens) {
  if (screens.empty()) return rect;
  const PlacementRect* best = nullptr;
  int64_t best_overlap = 0;
  for (const PlacementRect& s : screens) {
    const int64_t o = overlap(rect, s);
    if (o > best_overlap) {
      best_overlap = o;
      best = &s;
    }
  }
  if (best == nullptr) {
    // On no screen: the nearest by the distance of the centres.
    const int64_t cx = (static_cast<int64_t>(rect.left) + rect.right) / 2;
    const int64_t cy = (static_cast<int64_t>(rect.top) + rect.bottom) / 2;
    int64_t best_distance = std::numeric_limits<int64_t>::max();
    for (const PlacementRect& s : screens) {
      const int64_t dx = cx - (static_cast<int64_t>(s.left) + s.right) / 2;
      const int64_t dy = cy - (static_cast<int64_t>(s.top) + s.bottom) / 2;
      const int64_t d = dx * dx + dy * dy;
      if (d < best_distance) {
        best_distance = d;
        best = &s;
      }
    }
  }
  const PlacementRect& s = *best;
  const int32_t width =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(rect.right) - rect.left, s.width()));
  const int32_t height =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(rect.bottom) - rect.top, s.height()));
  const int32_t left = std::clamp(rect.left, s.left, s.right - width);
  const int32_t top = std::clamp(rect.top, s.top, s.bottom - height);
  return {left, top, left + width, top + height};
}

}  // namespace tv::ide
