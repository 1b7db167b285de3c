// Menu measuring and placement.
#include "gui/menu_layout.h"

#include <algorithm>

namespace tv::gui {

using console::MenuCol;
using console::MenuDef;
using console::MenuItem;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

std::vector<std::string> split(std::string_view text, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(at, start);
    out.emplace_back(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

void end_with_blank(std::string& piece) {
  if (!piece.empty() && piece.back() != ' ') piece += ' ';
}

// The column of an item: the one whose first item is the greatest not above it.
size_t column_of(const MenuDef& level, int32_t item) {
  size_t c = 0;
  for (size_t k = 0; k < level.columns.size(); ++k)
    if (level.columns[k].first_item <= item) c = k;
  return c;
}

// CMenuWnd::MeasureSubColumns: the item's size; its sub-column widths are
// merged into the column's.
MenuSize measure_sub_columns(std::string_view text, MenuMeasure& measure, std::vector<int>& column_widths) {
  const auto pieces = menu$sub_columns(text);
  MenuSize size;
  int height = 0;
  for (size_t s = 0; s < pieces.size(); ++s) {
    int w = 0, h = 0;
    for (const std::string& line : pieces[s]) {
      const MenuSize e = measure.text(line, false);
      w = std::max(w, e.cx);
      h += e.cy;
    }
    height = std::max(height, h);
    if (column_widths.size() <= s) column_widths.resize(s + 1, 0);
    column_widths[s] = std::max(column_widths[s], w);
  }
  for (size_t s = 0; s < pieces.size(); ++s) size.cx += column_widths[s];
  size.cy = height;
  return size;
}

}  // namespace

uint32_t menu$display_flags(const MenuItem& item) {
  if (item.submenu) {
    if (item.submenu->bits_a & MenuDef::kReplace) return kEntryIndicator | kEntryReplaceKind;
    if (item.submenu->bits_a & MenuDef::kMulti) return kEntryIndicator | kEntryMultiKind;
    return kEntryIndicator;
  }
  if (item.bits & MenuItem::kHeading) {
    if (item.text == "-") return kEntrySeparator;
    return kEntryHeadingColours | kEntryHeadingFont | kEntryNotSelectable;
  }
  if (item.bits & MenuItem::kBar) return kEntrySeparator;
  return 0;
}

std::vector<std::vector<MenuEntry>> menu$fill_columns(const MenuDef& level) {
  std::vector<std::vector<MenuEntry>> lists(std::max<size_t>(level.columns.size(), 1));
  if (level.bits_a & MenuDef::kReplace)
    lists[0].push_back({"Back", kEntryHeadingColours | kEntryHeadingFont | kEntryBackLine, -1});
  for (int32_t i = 0; i < level.item_count(); ++i) {
    const MenuItem& it = level.items[size_t(i)];
    lists[column_of(level, i)].push_back({it.text, menu$display_flags(it), i});
  }
  return lists;
}

std::vector<std::vector<std::string>> menu$sub_columns(std::string_view text) {
  std::vector<std::vector<std::string>> out;
  const bool columns = text.find('|') != std::string_view::npos;
  for (std::string& piece : split(text, '|')) {
    std::vector<std::string> lines = columns ? split(piece, ',') : std::vector<std::string>{piece};
    for (std::string& line : lines) end_with_blank(line);
    out.push_back(std::move(lines));
  }
  return out;
}

int menu$prefix_match(const std::vector<MenuEntry>& entries, std::string_view prefix) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (menu$entry_selectable(entries[i]) && starts_with_nocase(entries[i].text, prefix)) return int(i);
  return -1;
}

MenuLayout menu$layout(const MenuDef& level, MenuKind kind, MenuMeasure& measure, const MenuMetrics& m,
                       const MenuPlace& place) {
  MenuLayout out;
  const bool multi = (level.bits_a & MenuDef::kMulti) != 0;
  const size_t ncols = std::max<size_t>(level.columns.size(), 1);
  out.columns.resize(ncols);
  const MenuSize mn = measure.text("M", false), nn = measure.text("N", false);
  const int avg = (mn.cx + nn.cx) / 2;

  // Items, column by column.
  std::vector<int> rows_in(ncols, 0);
  for (int32_t i = 0; i < level.item_count(); ++i) {
    const MenuItem& it = level.items[size_t(i)];
    const size_t c = column_of(level, i);
    MenuColumnLayout& col = out.columns[c];
    const MenuCol* def = c < level.columns.size() ? &level.columns[c] : nullptr;
    MenuSize s;
    if ((it.bits & MenuItem::kHeading) && it.text == "-") {
      s.cy = 4;
    } else if (it.bits & MenuItem::kHeading) {
      s = measure.text(it.text, true);
      if (!multi) s.cy = std::max(s.cy, m.indicator_height);
      s.cy += 4;
    } else if (it.bits & MenuItem::kBar) {
      s.cy = 2;
    } else {
      s = measure_sub_columns(it.text, measure, col.sub_widths);
      if (!multi) s.cy = std::max(s.cy, m.indicator_height);
      s.cy += 4;
    }
    s.cx += 2 * m.menu_check;
    if (def != nullptr && def->width_setting != 0) s.cx = std::max(s.cx, def->width_setting * avg);
    col.width = std::max(col.width, s.cx);
    const int visible = def != nullptr && def->visible_rows > 0 ? def->visible_rows : 1 << 30;
    if (rows_in[c]++ < visible) col.height += s.cy;
    else col.vscroll = true;
  }
  if (level.bits_a & MenuDef::kReplace) {
    const MenuSize b = measure.text("Back", true);
    out.columns[0].height += b.cy + 4;
    out.columns[0].width = std::max(out.columns[0].width, b.cx + 2 * m.menu_check);
  }
  for (size_t c = 0; c < ncols; ++c) {
    MenuColumnLayout& col = out.columns[c];
    if (col.vscroll) col.width += m.vscroll;
    col.vbar = c < level.columns.size() && (level.columns[c].bits & MenuCol::kVbar);
    out.content_width += col.width + (col.vbar ? 1 : 0);
    out.content_height = std::max(out.content_height, col.height);
  }
  out.title_width = 3 * m.size_button;
  if (!level.title.empty()) out.title_width += measure.title(level.title).cx + 2 * m.dlg_frame;
  // A MULTI menu bar or a bar has no caption: its title takes no room.
  if (kind == MenuKind::kBar) out.title_width = 0;

  // LayoutMenu, the base part.
  out.client_width = std::max(out.content_width, out.title_width);
  out.client_height = out.content_height;
  if (out.title_width > out.content_width) out.extra_width = (out.title_width - out.content_width) / int(ncols);
  out.origin_x = place.x;
  out.origin_y = place.y;
  const int right = place.work_right, bottom = place.work_bottom;

  auto scroll_sideways = [&] {
    out.hscroll = true;
    out.scroll_step = level.item_count() > 0 ? out.content_width / level.item_count() : 0;
    out.client_height += m.hscroll;
    out.scroll_range = out.content_width;
    out.scroll_page = out.client_width;
  };
  auto fit_down = [&](bool cut) {
    if (out.origin_y + out.client_height <= bottom) return;
    out.dy = std::min(out.origin_y + out.client_height - bottom, out.origin_y - place.work_top);
    if (!cut || out.origin_y - out.dy + out.client_height <= bottom) return;
    out.client_height = bottom - (out.origin_y - out.dy);
    bool widened = false;
    for (MenuColumnLayout& col : out.columns) {
      if (col.height <= out.client_height) continue;
      col.height = out.client_height;
      if (!col.vscroll) {
        col.vscroll = true;
        col.width += m.vscroll;
        widened = true;
      }
    }
    if (widened) out.client_width += m.vscroll;
  };
  auto open_left = [&] {
    if (place.has_parent && out.origin_x + out.client_width > right)
      out.dx = place.parent_list_width + out.client_width;
  };

  if (kind == MenuKind::kMulti) {
    // CMenuMulti::MeasureButtons and the placement of lists and buttons.
    int widest = 0, tallest = 0;
    for (const char* b : {"Back", "Done", "Exit"}) {
      const MenuSize s = measure.text(b, true);
      widest = std::max(widest, s.cx);
      tallest = std::max(tallest, s.cy);
    }
    out.button_width = widest + 12;
    out.button_height = tallest + 6;
    const int row = 3 * out.button_width + 32;
    out.client_width = std::max(out.client_width, row);
    out.client_height += tallest + 23;
    if (out.content_width < row) {
      out.button_x = 8;
      out.first_x = (out.client_width - out.content_width) / 2 + 1;
    } else {
      out.button_x = (out.content_width - 3 * out.button_width - 16) / 2;
      out.first_x = 1;
    }
    out.first_y = 1;
    out.button_y = out.content_height + 12;
    fit_down(true);
    open_left();
  } else if (kind == MenuKind::kBar) {
    if (!place.minimized) out.client_width = right - out.origin_x - m.vscroll;
    if (out.content_width > out.client_width) {
      const int move = std::min(out.origin_x - place.work_left, out.content_width - out.client_width);
      out.origin_x -= move;
      out.client_width += move;
    }
    if (out.content_width > out.client_width) scroll_sideways();
    if (!place.minimized && place.has_parent && out.origin_y + out.client_height > bottom)
      out.dy = out.client_height - place.parent_item_height;
  } else {
    const int limit = level.maximum_width * place.menu_char_width;
    if (level.maximum_width > 0 && out.client_width > limit) {
      out.client_width = limit;
      scroll_sideways();
    } else if (out.origin_x + out.client_width > right - m.vscroll) {
      out.origin_x -= std::min(out.origin_x - place.work_left, out.origin_x + out.client_width - (right - m.vscroll));
      if (out.origin_x + out.client_width > right - m.vscroll) {
        out.client_width = right - out.origin_x - m.vscroll;
        scroll_sideways();
      }
    }
    fit_down(true);
    open_left();
  }
  // Every column grows by the extra width; the columns follow one another.
  int x = out.first_x;
  for (MenuColumnLayout& col : out.columns) {
    col.width += out.extra_width;
    col.x = x;
    x += col.width + (col.vbar ? 1 : 0);
  }
  return out;
}

}  // namespace tv::gui
