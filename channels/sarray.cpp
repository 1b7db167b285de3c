// The console screen array: creation, cursor and writing, scrolling with the
// history ring, rectangles as text, saved images.
#include "channels/sarray.h"

#include <cstring>

#include "interp/window_bridge.h"
#include "runtime/pool.h"
#include "runtime/sys_fail.h"
#include "runtime/status_codes.h"

namespace tv::channels {

namespace {

Rendition g_rendition;
uint32_t g_colors[36] = {0};
constexpr uint32_t kMsgSarrayRefresh = 7046;
constexpr uint32_t kMsgScrollThumb = 7057;
constexpr uint32_t kMsgStatusRefresh = 7050;

void send_window(uint32_t message, bool posted = false) {
  (void)posted;
  if (interp::WindowBridge* bridge = interp::window_bridge()) bridge->send_to_window_thread(message, 0, 0);
}

void empty(uint8_t* p, int64_t n) {
  if (n > 0) std::memset(p, 0xFF, static_cast<size_t>(n));
}

bool usable(const sarray* a) { return a != nullptr && (a->sary$flags & 1) == 0; }

uint8_t* take_block(int64_t bytes, const char* what) {
  uint8_t* p = nullptr;
  int st = runtime::pool$get(&p, runtime::kPoolData, bytes < 56 ? 56 : bytes);
  if (st != 0 || p == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: %X", what, static_cast<unsigned>(st));
    runtime::fail_with_message(text);
  }
  return p;
}

void release(uint8_t** p) {
  if (*p != nullptr) runtime::pool$free(p);
  *p = nullptr;
}

sary_cell* cell_at(uint8_t* p) { return reinterpret_cast<sary_cell*>(p); }

// The rows of the region.
int64_t region_bytes(const sarray* a) { return a->sary$regionend - a->sary$regionstart; }

// Fills the buffers of a after its dimensions were set.
void lay_out(sarray* a, int rows, int cols) {
  a->sary$rows = rows;
  a->sary$cols = cols;
  a->sary$rowbytes = cols * kCellBytes;
  int64_t screen = static_cast<int64_t>(rows) * a->sary$rowbytes;
  uint8_t* buffer = take_block(screen, "Couldn't create screen array");
  recalculate$sary$pointers(a, buffer, a->sary$rowbytes, screen);
  a->sary$scrolledback = 0;
  a->sary$ringbase = take_block(screen + static_cast<int64_t>(kHistoryRows) * a->sary$rowbytes,
                                "Couldn't create scroll buffer");
  a->sary$ringcursor = a->sary$ringline = a->sary$ringbase;
  sarray$clear(a);
}

uint8_t* ring_advance(uint8_t* p, int n, const sarray* a) {
  for (int i = 0; i < n; ++i) p = sarray$ring_next_row(p, a);
  return p;
}

// Rows from `from` forward to `to` across the wrap.
int ring_distance(const uint8_t* from, const uint8_t* to, const sarray* a) {
  int64_t rb = a->sary$rowbytes;
  int64_t d = to - from;
  if (d < 0) d += sarray$ring_end(a) - a->sary$ringbase;
  return static_cast<int>(d / rb);
}

uint32_t checksum(const uint8_t* image) {
  uint32_t sum = 0;
  for (int i = 24; i < 124; ++i) sum += image[i];
  return sum;
}

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void* current_font_entry = nullptr;
bool ring_scrolled = false;

Rendition& console_rendition() { return g_rendition; }
uint32_t* color_table() { return g_colors; }

std::recursive_mutex& screen_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// ---- Life ------------------------------------------------------------------------

sarray* create$sarray(int rows, int cols) {
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  sarray* a = reinterpret_cast<sarray*>(take_block(sizeof(sarray), "Couldn't create screen array"));
  std::memset(a, 0, sizeof(sarray));
  lay_out(a, rows, cols);
  send_window(kMsgSarrayRefresh);
  return a;
}

void reshape$sarray(sarray* a, int rows, int cols) {
  if (!usable(a)) return;
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  {
    std::lock_guard<std::recursive_mutex> hold(screen_lock());
    uint8_t* old_screen = a->sary$screenstart;
    uint8_t* old_ring = a->sary$ringbase;
    lay_out(a, rows, cols);
    release(&old_screen);
    release(&old_ring);
  }
  send_window(kMsgSarrayRefresh);
}

void destroy$sarray(sarray* a) {
  if (a == nullptr) return;
  if (a->sary$flags & 1) runtime::fail_with_message("Destroying a disabled sarray?");
  std::lock_guard<std::recursive_mutex> hold(screen_lock());
  uint8_t* screen = a->sary$screenstart;  // copies: the record is packed
  uint8_t* ring = a->sary$ringbase;
  release(&screen);
  release(&ring);
  runtime::pool$free(&a);
}

int sarray$rows(const sarray* a) { return a == nullptr ? 0 : a->sary$rows; }
int sarray$cols(const sarray* a) { return a == nullptr ? 0 : a->sary$cols; }
void sarray$disable(sarray* a) {
  if (a != nullptr) a->sary$flags |= 1;
}
void sarray$enable(sarray* a) {
  if (a != nullptr) a->sary$flags &= static_cast<uint8_t>(~1);
}
int sarray$is_disabled(const sarray* a) { return a == nullptr || (a->sary$flags & 1) ? 1 : 0; }
int sarray$is_enabled(const sarray* a) { return a != nullptr && (a->sary$flags & 1) == 0 ? 1 : 0; }

void recalculate$sary$pointers(sarray* a, uint8_t* buffer, int32_t row_bytes, int64_t screen_bytes) {
  a->sary$screenstart = a->sary$regionstart = a->sary$imagetop = buffer;
  a->sary$linestart = a->sary$cursor = buffer;
  a->sary$screenend = a->sary$regionend = buffer + screen_bytes;
  a->sary$lineend = buffer + row_bytes;
}

// ---- Ring helpers -----------------------------------------------------------------

uint8_t* sarray$ring_end(const sarray* a) {
  return a->sary$ringbase + static_cast<int64_t>(a->sary$historyrows) * a->sary$rowbytes + region_bytes(a);
}

uint8_t* sarray$ring_next_row(uint8_t* row, const sarray* a) {
  row += a->sary$rowbytes;
  if (row >= sarray$ring_end(a)) row = a->sary$ringbase;
  return row;
}

uint8_t* sarray$ring_prev_row(uint8_t* row, const sarray* a) {
  if (row <= a->sary$ringbase) return sarray$ring_end(a) - a->sary$rowbytes;
  return row - a->sary$rowbytes;
}

uint8_t* sarray$top_row_ptr(const sarray* a) { return sarray$ring_prev_row(a->topScrollBuffer, a); }

int sarray$rows_above_view(const sarray* a) { return ring_distance(a->topScrollBuffer, a->topScrollScreen, a); }
int sarray$rows_below_view(const sarray* a) {
  return ring_distance(a->bottomScrollScreen, sarray$top_row_ptr(a), a);
}

uint8_t* sarray$ring_cell_of(uint8_t* cell, sarray* a) {
  if (cell < a->sary$regionstart || cell >= a->sary$regionend) return nullptr;
  uint8_t* r = a->topScrollScreen + (cell - a->sary$regionstart);
  uint8_t* end = sarray$ring_end(a);
  if (r >= end) r -= end - a->sary$ringbase;
  return r;
}

uint8_t* sarray$ring_pos_of(uint8_t* position, sarray* a) {
  uint8_t* r = a->topScrollScreen + (position - a->sary$screenstart);
  uint8_t* end = sarray$ring_end(a);
  if (r >= end) r -= end - a->sary$ringbase;
  return r;
}

uint8_t* sarray$screen_cell_of(uint8_t* ring_cell, sarray* a) {
  int64_t d = ring_cell - a->topScrollScreen;
  if (d < 0) d += sarray$ring_end(a) - a->sary$ringbase;
  if (d >= region_bytes(a)) return nullptr;
  return a->sary$screenstart + d;
}

void sarray$mirror_cell(uint8_t* cell, sarray* a) {
  if (uint8_t* r = sarray$ring_cell_of(cell, a)) std::memcpy(r, cell, kCellBytes);
}

void sarray$prepare_history(sarray* a) {
  int n = kHistoryRows - a->sary$historyready;
  if (n <= 0) return;
  empty(a->sary$ringbase + static_cast<int64_t>(a->sary$rows + a->sary$historyready) * a->sary$rowbytes,
        static_cast<int64_t>(n) * a->sary$rowbytes);
  a->sary$historyready += n;
}

void sarray$clear(sarray* a) {
  int64_t screen = a->sary$screenend - a->sary$screenstart;
  empty(a->sary$screenstart, screen);
  empty(a->sary$ringbase, screen);
  a->topScrollBuffer = a->topScrollScreen = a->sary$ringbase;
  a->sary$historyrows = a->sary$historyready = 0;
  a->sary$scrolledback = 0;
  a->bottomScrollScreen = a->sary$ringbase + region_bytes(a) - a->sary$rowbytes;
  sarray$prepare_history(a);
}

void sarray$scroll_one(sarray* a, int n) {
  ring_scrolled = true;
  if (a->sary$historyrows >= kHistoryRows) {
    a->topScrollBuffer = ring_advance(a->topScrollBuffer, n, a);
  } else {
    if (a->sary$historyrows >= a->sary$historyready) sarray$prepare_history(a);
    a->sary$historyrows = a->sary$historyrows + n > kHistoryRows ? kHistoryRows : a->sary$historyrows + n;
  }
  if (!a->sary$scrolledback) {
    a->topScrollScreen = ring_advance(a->topScrollScreen, n, a);
    a->bottomScrollScreen = ring_advance(a->bottomScrollScreen, n, a);
  }
}

void sarray$restore_view(sarray* a) {
  int rows = static_cast<int>(region_bytes(a) / a->sary$rowbytes);
  uint8_t* ring = a->topScrollScreen;
  uint8_t* screen = a->sary$regionstart;
  for (int i = 0; i < rows; ++i) {
    std::memcpy(screen, ring, static_cast<size_t>(a->sary$rowbytes));
    screen += a->sary$rowbytes;
    ring = sarray$ring_next_row(ring, a);
  }
}

void sarray$set_scrollback(sarray* a, int on) {
  if (!on) {
    a->sary$scrolledback = 0;
    sarray$restore_view(a);
  } else if (!a->sary$scrolledback) {
    a->sary$scrolledback = 1;
    a->sary$ringline = a->sary$ringcursor = sarray$top_row_ptr(a);
  }
}

// ---- Cells ------------------------------------------------------------------------

void sarray$fill_cell(uint8_t* p, uint8_t ch, void* fontpos, uint32_t attr, uint8_t inputbg) {
  sary_cell* c = cell_at(p);
  const Rendition& r = g_rendition;
  c->cell$char = ch;
  c->cell$fontpos = fontpos != nullptr ? fontpos : current_font_entry;
  c->cell$segment = 0;
  c->cell$select = 0;
  if (r.keep_edges == 0) c->cell$edges = 0;
  c->cell$attr = attr | 1;
  // Bit 0 of the attribute word marks a written cell, so the painter reads
  // BOLD from here.
  c->cell$spare[0] = static_cast<uint8_t>(attr & 1);
  c->cell$dirty = 1;
  c->cell$kind = r.kind;
  if (r.kind == 1) c->cell$colour = g_colors[5];
  else if (r.kind == 2) c->cell$colour = g_colors[10];
  else if (r.kind == 3) c->cell$colour = r.colour;
  if (inputbg != 0xFF) c->cell$inputbg = inputbg;
}

void sarray$put_at_cursor(uint8_t* cell, sarray* a, uint8_t ch, void* fontpos, uint32_t attr, uint8_t inputbg) {
  if (a->sary$scrolledback) {
    sarray$fill_cell(a->sary$ringcursor, ch, fontpos, attr, inputbg);
  } else {
    sarray$fill_cell(cell, ch, fontpos, attr, inputbg);
    sarray$mirror_cell(cell, a);
  }
}

void sarray$blank_unset_cells(sarray* a) {
  if (!usable(a)) return;
  if (a->sary$scrolledback) {
    if (cell_at(a->sary$ringcursor)->cell$char == 0xFF) sarray$fill_cell(a->sary$ringcursor, ' ', nullptr, 1, 0);
    return;
  }
  for (uint8_t* p = a->sary$linestart; p < a->sary$cursor; p += kCellBytes) {
    if (cell_at(p)->cell$char != 0xFF) continue;
    sarray$fill_cell(p, ' ', nullptr, 1, 0);
    sarray$mirror_cell(p, a);
  }
}

// ---- Cursor and writing -------------------------------------------------------------

void sarray$move(sarray* a, int row, int col) {
  if (!usable(a)) return;
  std::lock_guard<std::recursive_mutex> hold(screen_lock());
  sarray$NormalizeScreenImage(a);
  // Rows and columns below 1 count as 1 (a zero would put the cursor before the buffer).
  int r = row < 1 ? 1 : (row > a->sary$rows ? a->sary$rows : row);
  int c = col < 1 ? 1 : (col > a->sary$cols ? a->sary$cols : col);
  a->sary$linestart = a->sary$screenstart + static_cast<int64_t>(r - 1) * a->sary$rowbytes;
  a->sary$lineend = a->sary$linestart + a->sary$rowbytes;
  a->sary$cursor = a->sary$linestart + static_cast<int64_t>(c - 1) * kCellBytes;
  if (a->sary$scrolledback) a->sary$ringcursor = a->sary$ringline + static_cast<int64_t>(c - 1) * kCellBytes;
  sarray$blank_unset_cells(a);
}

void sarray$tab(sarray* a, int col) {
  if (!usable(a)) return;
  if (col < 1) col = 1;
  uint8_t* want = a->sary$linestart + static_cast<int64_t>(col - 1) * kCellBytes;
  uint8_t* last = a->sary$lineend - kCellBytes;
  a->sary$cursor = want < last ? want : last;
  if (a->sary$scrolledback) {
    uint8_t* rwant = a->sary$ringline + static_cast<int64_t>(col - 1) * kCellBytes;
    uint8_t* rlast = a->sary$ringline + a->sary$rowbytes - kCellBytes;
    a->sary$ringcursor = rwant < rlast ? rwant : rlast;
  }
  sarray$blank_unset_cells(a);
}

void sarray$outchar(runtime::ChannelBlock* block, uint8_t ch) {
  sarray* a = static_cast<sarray*>(block->screen_array);
  if (!usable(a)) return;
  uint32_t attr = static_cast<uint32_t>(block->attributes);
  if (!a->sary$scrolledback) {
    sarray$fill_cell(a->sary$cursor, ch, nullptr, attr, 0xFF);
    sarray$mirror_cell(a->sary$cursor, a);
  } else {
    sarray$fill_cell(a->sary$ringcursor, ch, nullptr, attr, 0xFF);
    a->sary$ringcursor += kCellBytes;
    if (a->sary$ringcursor >= sarray$ring_end(a)) a->sary$ringcursor = a->sary$ringline = a->sary$ringbase;
    if (a->sary$ringcursor >= a->sary$ringline + a->sary$rowbytes) {
      a->sary$ringline = sarray$ring_next_row(a->sary$ringline, a);
      a->sary$ringcursor = a->sary$ringline;
    }
  }
  if (a->sary$cursor + kCellBytes < a->sary$lineend) a->sary$cursor += kCellBytes;
}

void sarray$lf(runtime::ChannelBlock* block) {
  sarray* a = static_cast<sarray*>(block->screen_array);
  if (!usable(a)) return;
  int64_t b = a->sary$rowbytes;
  if (a->sary$scrolledback) {
    sarray$scroll_one(a, 1);
    a->sary$ringline = sarray$ring_next_row(a->sary$ringline, a);
    a->sary$ringcursor = a->sary$ringline;
    empty(a->sary$ringline, b);
    a->sary$cursor = a->sary$linestart;
    if (interp::WindowBridge* bridge = interp::window_bridge()) bridge->send_to_window_thread(kMsgScrollThumb, 0, 0);
    return;
  }
  uint8_t* p = a->sary$cursor;
  if (p + b < a->sary$regionstart) {                       // two or more rows above the region
    a->sary$cursor = p + b;
    a->sary$linestart = a->sary$lineend;
  } else if (p >= a->sary$regionend) {                     // below the region
    if (p + b >= a->sary$screenend) return;                // last screen row: nothing at all
    a->sary$cursor = p + b;
    a->sary$linestart = a->sary$lineend;
  } else if (p < a->sary$regionstart) {                    // the row just above the region
    a->sary$cursor = a->sary$imagetop + (p - a->sary$linestart);
    a->sary$linestart = a->sary$imagetop;
  } else {                                                 // inside the region
    uint8_t* next = a->sary$lineend;
    if (next >= a->sary$regionend) next = a->sary$regionstart + (a->sary$lineend - a->sary$regionend);
    if (next == a->sary$imagetop) {                        // the region's last row: scroll
      sarray$scroll_one(a, 1);
      empty(sarray$top_row_ptr(a), b);
      a->sary$cursor = a->sary$linestart;
      std::memmove(a->sary$regionstart, a->sary$regionstart + b, static_cast<size_t>(region_bytes(a) - b));
      empty(a->sary$regionend - b, b);
    } else {
      a->sary$cursor = next + (p - a->sary$linestart);
      a->sary$linestart = next;
    }
  }
  a->sary$lineend = a->sary$linestart + b;
  sarray$blank_unset_cells(a);
}

void sarray$ceol(sarray* a) {
  if (!usable(a)) return;
  std::lock_guard<std::recursive_mutex> hold(screen_lock());
  if (!a->sary$scrolledback) {
    for (uint8_t* p = a->sary$cursor; p < a->sary$lineend; p += kCellBytes) {
      empty(p, kCellBytes);
      if (uint8_t* r = sarray$ring_cell_of(p, a)) empty(r, kCellBytes);
    }
  } else {
    empty(a->sary$ringcursor, a->sary$ringline + a->sary$rowbytes - a->sary$ringcursor);
  }
}

void sarray$set$color(sarray* a, int row1, int col1, int row2, int col2, uint32_t colour) {
  if (!usable(a)) return;
  Rendition saved = g_rendition;
  g_rendition.kind = 3;
  g_rendition.colour = colour;
  {
    std::lock_guard<std::recursive_mutex> hold(screen_lock());
    for (int row = row1; row <= row2; ++row) {
      int r = row < 1 ? 1 : (row > a->sary$rows ? a->sary$rows : row);
      for (int col = col1 < 1 ? 1 : col1; col <= col2 && col <= a->sary$cols; ++col) {
        uint8_t* p = reinterpret_cast<uint8_t*>(sarray$cell(a, r, col));
        sarray$fill_cell(p, ' ', current_font_entry, 0x1000, 1);
        sarray$mirror_cell(p, a);
      }
    }
  }
  g_rendition = saved;
}

void sarray$SetScroll(sarray* a, int top, int bottom) {
  if (!usable(a)) return;
  std::lock_guard<std::recursive_mutex> hold(screen_lock());
  sarray$NormalizeScreenImage(a);
  int64_t b = a->sary$rowbytes;
  a->sary$regionstart = a->sary$imagetop = a->sary$screenstart + (top - 1) * b;
  a->sary$regionend = a->sary$screenstart + bottom * b;
  a->sary$historyrows = 0;
  a->topScrollBuffer = a->topScrollScreen = a->sary$ringbase;
  a->bottomScrollScreen = a->sary$ringbase + (bottom - top) * b;
}

void sarray$ClearScreen(sarray* a) {
  if (!usable(a)) return;
  {
    std::lock_guard<std::recursive_mutex> hold(screen_lock());
    sarray$clear(a);
  }
  send_window(kMsgSarrayRefresh);
}

void sarray$ScrollToClear(sarray* a) {
  if (!usable(a)) return;
  {
    std::lock_guard<std::recursive_mutex> hold(screen_lock());
    int64_t b = a->sary$rowbytes;
    int n = static_cast<int>(region_bytes(a) / b);
    empty(a->sary$regionstart, region_bytes(a));
    a->sary$cursor = a->sary$linestart;
    sarray$scroll_one(a, n);
    if (!a->sary$scrolledback) {
      uint8_t* row = a->topScrollScreen;
      for (int i = 0; i < n; ++i) {
        empty(row, b);
        row = sarray$ring_next_row(row, a);
      }
    } else {
      for (int i = 0; i < n; ++i) {
        a->sary$ringline = sarray$ring_next_row(a->sary$ringline, a);
        empty(a->sary$ringline, b);
      }
      a->sary$ringcursor = a->sary$ringline;
    }
  }
  send_window(kMsgStatusRefresh);
}

void sarray$NormalizeScreenImage(sarray* a) {
  if (a->sary$imagetop == a->sary$regionstart) return;
  int64_t total = region_bytes(a);
  int64_t head = a->sary$regionend - a->sary$imagetop;  // rows from imagetop to the end come first
  if (a->sary$cursor >= a->sary$regionstart && a->sary$cursor < a->sary$regionend) {
    int64_t shift = a->sary$cursor >= a->sary$imagetop ? -(a->sary$imagetop - a->sary$regionstart) : head;
    a->sary$cursor += shift;
    a->sary$linestart += shift;
    a->sary$lineend += shift;
  }
  uint8_t* temp = nullptr;
  if (runtime::pool$get(&temp, runtime::kPoolData, total < 56 ? 56 : total) != 0 || temp == nullptr)
    runtime::fail_with_message("Couldn't get space to normalize screen image");
  std::memcpy(temp, a->sary$imagetop, static_cast<size_t>(head));
  std::memcpy(temp + head, a->sary$regionstart, static_cast<size_t>(total - head));
  std::memcpy(a->sary$regionstart, temp, static_cast<size_t>(total));
  a->sary$imagetop = a->sary$regionstart;
  runtime::pool$free(&temp);
}

void sarray$iterate$area(sarray* a, int row1, int col1, int row2, int col2, const LineSink& sink) {
  if (!usable(a)) return;
  uint8_t *linestart, *lineend, *cursor;
  {
    std::lock_guard<std::recursive_mutex> hold(screen_lock());
    sarray$NormalizeScreenImage(a);
    linestart = a->sary$linestart;
    lineend = a->sary$lineend;
    cursor = a->sary$cursor;
  }
  int first_col = col1 < 1 ? 1 : col1;
  for (int row = row1 < 1 ? 1 : row1; row <= row2 && row <= a->sary$rows; ++row) {
    bool seen = false;
    for (int col = first_col; col <= col2 && col <= a->sary$cols; ++col) {
      const sary_cell* c = sarray$cell(a, row, col);
      bool is_empty = c->cell$char == 0xFF && c->cell$kind == 0xFF;
      if (is_empty && seen) break;
      if (!is_empty) seen = true;
      sink.put(sink.context, is_empty ? ' ' : static_cast<char>(c->cell$char));
    }
    sink.end_line(sink.context);
  }
  std::lock_guard<std::recursive_mutex> hold(screen_lock());
  a->sary$linestart = linestart;
  a->sary$lineend = lineend;
  a->sary$cursor = cursor;
}

// ---- Saved images -----------------------------------------------------------------

int save$sarray(sarray* a, const uint8_t layout[kLayoutBlock], int64_t* length_out, uint8_t** block_out) {
  *block_out = nullptr;
  *length_out = 0;
  if (a == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> hold(screen_lock());
  int64_t S = a->sary$screenend - a->sary$screenstart;
  int64_t R = static_cast<int64_t>(kHistoryRows) * a->sary$rowbytes + S;
  int64_t total = 208 + S + R;
  uint8_t* block = nullptr;
  if (runtime::pool$get(&block, runtime::kPoolData, total) != 0 || block == nullptr) return 0;
  put_u32(block + 0, kImageVersion);
  put_u32(block + 8, static_cast<uint32_t>(S));
  put_u32(block + 12, static_cast<uint32_t>(R));
  put_u32(block + 16, kImageMagic);
  put_u32(block + 20, kLayoutBlock);
  a->sary$savemark = 0;
  sarray copy;
  std::memcpy(&copy, a, sizeof copy);
  uint8_t* s0 = a->sary$screenstart;
  uint8_t* r0 = a->sary$ringbase;
  auto rel = [](uint8_t* p, uint8_t* base) { return reinterpret_cast<uint8_t*>(p - base); };
  copy.sary$flags |= 1;
  copy.sary$screenstart = rel(a->sary$screenstart, s0);
  copy.sary$screenend = rel(a->sary$screenend, s0);
  copy.sary$regionstart = rel(a->sary$regionstart, s0);
  copy.sary$regionend = rel(a->sary$regionend, s0);
  copy.sary$imagetop = rel(a->sary$imagetop, s0);
  copy.sary$linestart = rel(a->sary$linestart, s0);
  copy.sary$lineend = rel(a->sary$lineend, s0);
  copy.sary$cursor = rel(a->sary$cursor, s0);
  copy.topScrollBuffer = rel(a->topScrollBuffer, r0);
  copy.topScrollScreen = rel(a->topScrollScreen, r0);
  copy.bottomScrollScreen = rel(a->bottomScrollScreen, r0);
  copy.sary$ringcursor = rel(a->sary$ringcursor, r0);
  copy.sary$ringline = rel(a->sary$ringline, r0);
  copy.sary$ringbase = nullptr;
  std::memcpy(block + 24, &copy, sizeof copy);
  std::memcpy(block + 168, s0, static_cast<size_t>(S));
  std::memcpy(block + 168 + S, layout, kLayoutBlock);
  std::memcpy(block + 208 + S, r0, static_cast<size_t>(R));
  put_u32(block + 4, checksum(block));
  *length_out = total;
  *block_out = block;
  return 0;
}

int restore$sarray(sarray* target, const uint8_t* image, int64_t length, uint8_t layout_out[kLayoutBlock]) {
  if (!usable(target)) runtime::fail_with_message("RESTORE$SARRAY into disabled sary?");
  // The image may come from a program's string: every size and offset is checked
  // before a byte of it is used.
  if (image == nullptr || length < 208) return tv::status::SARYCORRUPT;
  if (get_u32(image + 16) != kImageMagic) return tv::status::SARYCORRUPT;
  if (get_u32(image) != kImageVersion) return tv::status::SARYVERSIONMISMATCH;
  if (get_u32(image + 4) != checksum(image)) return tv::status::SARYCORRUPT;
  sarray rec;
  std::memcpy(&rec, image + 24, sizeof rec);
  int64_t S = get_u32(image + 8), R = get_u32(image + 12);
  if (rec.sary$rows < 1 || rec.sary$cols < 1 || rec.sary$rows > 10000 || rec.sary$cols > 10000 ||
      rec.sary$rowbytes != rec.sary$cols * kCellBytes ||
      S != static_cast<int64_t>(rec.sary$rows) * rec.sary$rowbytes ||
      R != static_cast<int64_t>(kHistoryRows) * rec.sary$rowbytes + S || length < 208 + S + R ||
      rec.sary$historyrows < 0 || rec.sary$historyrows > kHistoryRows || rec.sary$historyready < 0 ||
      rec.sary$historyready > kHistoryRows)
    return tv::status::SARYCORRUPT;
  auto off = [](uint8_t* p) { return reinterpret_cast<uintptr_t>(p); };
  int64_t rb = rec.sary$rowbytes;
  uintptr_t screen_offsets[] = {off(rec.sary$screenstart), off(rec.sary$screenend), off(rec.sary$regionstart),
                                off(rec.sary$regionend), off(rec.sary$imagetop), off(rec.sary$linestart),
                                off(rec.sary$lineend), off(rec.sary$cursor)};
  uintptr_t ring_offsets[] = {off(rec.topScrollBuffer), off(rec.topScrollScreen), off(rec.bottomScrollScreen),
                              off(rec.sary$ringcursor), off(rec.sary$ringline)};
  for (uintptr_t o : screen_offsets)
    if (o > static_cast<uintptr_t>(S) || o % kCellBytes != 0) return tv::status::SARYCORRUPT;
  for (uintptr_t o : ring_offsets)
    if (o >= static_cast<uintptr_t>(R) || o % kCellBytes != 0) return tv::status::SARYCORRUPT;
  if (off(rec.sary$screenstart) != 0 || off(rec.sary$screenend) != static_cast<uintptr_t>(S) ||
      off(rec.sary$regionstart) >= off(rec.sary$regionend) || (off(rec.sary$regionstart) % rb) != 0 ||
      (off(rec.sary$regionend) % rb) != 0 || off(rec.sary$linestart) % rb != 0 ||
      off(rec.sary$lineend) != off(rec.sary$linestart) + rb || off(rec.sary$cursor) < off(rec.sary$linestart) ||
      off(rec.sary$cursor) >= off(rec.sary$lineend) || off(rec.sary$imagetop) < off(rec.sary$regionstart) ||
      off(rec.sary$imagetop) >= off(rec.sary$regionend) || rec.sary$ringbase != nullptr)
    return tv::status::SARYCORRUPT;

  uint8_t* screen = nullptr;
  uint8_t* ring = nullptr;
  if (int st = runtime::pool$get(&screen, runtime::kPoolData, S); st != 0) return st;
  if (int st = runtime::pool$get(&ring, runtime::kPoolData, R); st != 0) {
    release(&screen);
    return st;
  }
  std::lock_guard<std::recursive_mutex> hold(screen_lock());
  uint8_t* old_screen = target->sary$screenstart;
  uint8_t* old_ring = target->sary$ringbase;
  std::memcpy(target, &rec, sizeof rec);
  std::memcpy(screen, image + 168, static_cast<size_t>(S));
  std::memcpy(layout_out, image + 168 + S, kLayoutBlock);
  std::memcpy(ring, image + 208 + S, static_cast<size_t>(R));
  auto at_screen = [&](uint8_t* o) { return screen + off(o); };
  auto at_ring = [&](uint8_t* o) { return ring + off(o); };
  target->sary$screenstart = at_screen(rec.sary$screenstart);
  target->sary$screenend = at_screen(rec.sary$screenend);
  target->sary$regionstart = at_screen(rec.sary$regionstart);
  target->sary$regionend = at_screen(rec.sary$regionend);
  target->sary$imagetop = at_screen(rec.sary$imagetop);
  target->sary$linestart = at_screen(rec.sary$linestart);
  target->sary$lineend = at_screen(rec.sary$lineend);
  target->sary$cursor = at_screen(rec.sary$cursor);
  target->sary$ringbase = ring;
  target->topScrollBuffer = at_ring(rec.topScrollBuffer);
  target->topScrollScreen = at_ring(rec.topScrollScreen);
  target->bottomScrollScreen = at_ring(rec.bottomScrollScreen);
  target->sary$ringcursor = at_ring(rec.sary$ringcursor);
  target->sary$ringline = at_ring(rec.sary$ringline);
  target->sary$flags &= static_cast<uint8_t>(~1);
  release(&old_screen);
  release(&old_ring);
  return 0;
}

}  // namespace tv::channels
