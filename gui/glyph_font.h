// A font ready for glyph drawing straight through cairo: its scaled font and
// the glyph of each character, looked up once and kept (shaping text on every
// paint costs more than the drawing itself). The console view and TVDEV's
// editor view draw with it. Window thread only (the lazily filled table of
// characters above U+00FF is not locked).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <unordered_map>

class wxFont;

namespace tv::gui {

struct GlyphFont {
  PangoFont* font = nullptr;  // holds the scaled font
  cairo_scaled_font_t* scaled = nullptr;
  unsigned long glyph[256] = {};  // U+0000..U+00FF (a Latin-1 byte is its own code point); controls as blanks
  cairo_font_extents_t extents{};
  double advance = 0;  // ("M" + "N") / 2, pixels

  // The glyph of a code point: the table below U+0100, else looked up on
  // first use and kept.
  unsigned long glyph_of(uint32_t code_point) const;

 private:
  mutable std::unordered_map<uint32_t, unsigned long> wide_;
};

// The glyph form of `font` at `dpi` dots per inch; scaled is null when the
// font could not be loaded. Release it with glyph_font_release.
[[nodiscard]] GlyphFont make_glyph_font(const wxFont& font, double dpi);
void glyph_font_release(GlyphFont* g);

}  // namespace tv::gui
