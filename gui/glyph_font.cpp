// Glyph fonts: a wxFont's pango font loaded for cairo, with its glyph table.
#include "gui/glyph_font.h"

#include <wx/font.h>
#include <wx/fontutil.h>

namespace tv::gui {

namespace {

// The glyph cairo gives the first character of UTF-8 `utf8`, or 0.
unsigned long lookup_glyph(cairo_scaled_font_t* scaled, const char* utf8, int n) {
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  unsigned long index = 0;
  if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, utf8, n, &glyphs, &count, nullptr, nullptr, nullptr) ==
          CAIRO_STATUS_SUCCESS &&
      count > 0)
    index = glyphs[0].index;
  cairo_glyph_free(glyphs);
  return index;
}

// The UTF-8 form of a code point; its length.
int encode_utf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

unsigned long GlyphFont::glyph_of(uint32_t code_point) const {
  if (code_point < 256) return glyph[code_point];
  auto it = wide_.find(code_point);
  if (it != wide_.end()) return it->second;
  unsigned long index = 0;
  if (scaled != nullptr && code_point <= 0x10FFFF) {
    char utf8[4];
    index = lookup_glyph(scaled, utf8, encode_utf8(code_point, utf8));
  }
  wide_.emplace(code_point, index);
  return index;
}

GlyphFont make_glyph_font(const wxFont& font, double dpi) {
  GlyphFont g;
  const wxNativeFontInfo* info = font.GetNativeFontInfo();
  if (info == nullptr || info->description == nullptr) return g;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(context, dpi);
  g.font = pango_font_map_load_font(map, context, info->description);
  g_object_unref(context);
  if (g.font == nullptr) return g;
  g.scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(g.font));
  if (g.scaled == nullptr) return g;
  cairo_scaled_font_extents(g.scaled, &g.extents);
  for (uint32_t ch = 0; ch < 256; ++ch) {
    char utf8[4];
    const int n = encode_utf8(ch < 0x20 ? ' ' : ch, utf8);
    g.glyph[ch] = lookup_glyph(g.scaled, utf8, n);
  }
  cairo_text_extents_t m{}, nn{};
  cairo_glyph_t gm{g.glyph[static_cast<int>('M')], 0, 0}, gn{g.glyph[static_cast<int>('N')], 0, 0};
  cairo_scaled_font_glyph_extents(g.scaled, &gm, 1, &m);
  cairo_scaled_font_glyph_extents(g.scaled, &gn, 1, &nn);
  g.advance = (m.x_advance + nn.x_advance) / 2;
  return g;
}

void glyph_font_release(GlyphFont* g) {
  if (g->font != nullptr) g_object_unref(g->font);
  g->font = nullptr;
  g->scaled = nullptr;
}

}  // namespace tv::gui
