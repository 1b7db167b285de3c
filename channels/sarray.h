// The console screen array (sarray): the console's text memory of rows by
// columns of 60-byte cells, plus a scroll ring that mirrors the scrolling region
// and keeps up to 500 rows of history that scrolled off its top. The console
// channel writes program output into it; the window side paints it. A whole
// array can be saved into one block and restored (a stored format, below).
// Thread safety: every array is guarded by screen_lock() (recursive). The
// operations marked "caller" expect it held; the others take it themselves.
//
// Invariants (cited as "invariant (N)"):
//  (1) sary$imagetop == sary$regionstart after every operation of this module.
//  (2) Not scrolled back: every region cell equals its ring cell
//      (sarray$ring_cell_of); the ring rows topScrollScreen..bottomScrollScreen
//      are the region's rows.
//  (3) The used ring is history + region rows long and ends at sarray$ring_end;
//      every ring pointer stepping past it wraps to sary$ringbase.
//  (4) sary$cursor lies in [sary$linestart, sary$lineend) and that row lies in
//      the screen buffer.
#pragma once

#include <cstdint>
#include <cstddef>
#include <mutex>

#include "runtime/channel_block.h"

namespace tv::channels {

inline constexpr int kCellBytes = 60;
inline constexpr int kHistoryRows = 500;
inline constexpr uint32_t kImageMagic = 0x09B135B3;
inline constexpr uint32_t kImageVersion = 1;
inline constexpr int kImageHeader = 24;
inline constexpr int kLayoutBlock = 40;

#pragma pack(push, 1)
// One cell; an empty cell is 60 bytes of 0xFF.
struct sary_cell {
  int32_t cell$rect[4];     // pixel edges last drawn; -1 when never drawn
  uint8_t cell$spare[16];   // [0] 1 when written BOLD (bit 0 of cell$attr marks any written cell); carried by copies
  void* cell$fontpos;       // font-table position of the cell's font
  uint32_t cell$attr;       // video attribute word, bit 0 set in a written cell
  uint8_t cell$kind;        // 1 text colour, 2 input text colour, 3 explicit; 0xFF empty
  uint8_t cell$segment;     // 0 in written cells
  uint8_t cell$select;      // bit 0 selected, bit 1 start anchor, bit 2 end anchor
  uint8_t cell$char;        // the character
  uint8_t cell$dirty;       // 1: must be drawn again
  uint32_t cell$colour;     // text colour (0x00BBGGRR), unaligned
  uint8_t cell$inputbg;     // 1: input-area background
  uint8_t cell$edges;       // input-area frame edges: 1 top, 2 right, 4 bottom, 8 left
  uint8_t cell$unused[5];
};

// The array record (stored whole in saved images, so packed).
struct sarray {
  uint8_t sary$flags;           // bit 0: disabled
  uint8_t pad[3];
  uint8_t* sary$screenstart;    // first byte of the screen buffer
  uint8_t* sary$screenend;      // screenstart + rows x rowbytes
  uint8_t* sary$regionstart;    // first byte of the scrolling region
  uint8_t* sary$regionend;      // first byte after it
  uint8_t* sary$imagetop;       // invariant (1)
  uint8_t* sary$linestart;      // first cell of the cursor's row
  uint8_t* sary$lineend;        // linestart + rowbytes
  uint8_t* sary$cursor;         // the cursor cell
  uint32_t sary$savemark;
  int32_t sary$rows;            // screen rows
  int32_t sary$cols;            // screen columns
  int32_t sary$rowbytes;        // cols x 60
  uint32_t sary$scrolledback;   // nonzero while the view shows older ring rows
  uint8_t* sary$ringbase;       // first byte of the ring
  uint8_t* topScrollBuffer;     // oldest ring row
  uint8_t* topScrollScreen;     // ring row at the top of the region's view
  uint8_t* bottomScrollScreen;  // ring row at its bottom
  int32_t sary$historyrows;     // 0..500
  int32_t sary$historyready;    // history rows already emptied
  uint8_t* sary$ringcursor;     // cursor in the ring while scrolled back
  uint8_t* sary$ringline;       // ring row written while scrolled back
};
#pragma pack(pop)

static_assert(sizeof(sary_cell) == 60);
static_assert(offsetof(sary_cell, cell$fontpos) == 32 && offsetof(sary_cell, cell$attr) == 40);
static_assert(offsetof(sary_cell, cell$char) == 47 && offsetof(sary_cell, cell$colour) == 49);
static_assert(offsetof(sary_cell, cell$edges) == 54);
static_assert(sizeof(sarray) == 144);
static_assert(offsetof(sarray, sary$screenstart) == 4 && offsetof(sarray, sary$cursor) == 60);
static_assert(offsetof(sarray, sary$savemark) == 68 && offsetof(sarray, sary$scrolledback) == 84);
static_assert(offsetof(sarray, sary$ringbase) == 88 && offsetof(sarray, bottomScrollScreen) == 112);
static_assert(offsetof(sarray, sary$historyrows) == 120 && offsetof(sarray, sary$ringline) == 136);

// The rendition of console output (channel 0's): kind 1 text colour, 2 input
// text colour, 3 explicit colour; keep_edges non-zero keeps cell edges.
struct Rendition {
  uint8_t kind = 1;
  uint32_t colour = 0;
  uint32_t keep_edges = 0;
};
Rendition& console_rendition();
// The window's colour table (36 named colours); entries 5 "text", 10 "input text".
uint32_t* color_table();
// The main window's current font position (null without a window).
extern void* current_font_entry;
// Set when the ring scrolled since the last refresh; the refresh request clears it.
extern bool ring_scrolled;

std::recursive_mutex& screen_lock();

// ---- Life ------------------------------------------------------------------------
// create$sarray: a new enabled, empty array; allocation failures end the run.
sarray* create$sarray(int rows, int cols);
// reshape$sarray: new empty buffers of the new size (contents are not kept).
void reshape$sarray(sarray* a, int rows, int cols);
// destroy$sarray: releases buffers and record; null does nothing. (takes lock)
void destroy$sarray(sarray* a);
int sarray$rows(const sarray* a);
int sarray$cols(const sarray* a);
void sarray$disable(sarray* a);
void sarray$enable(sarray* a);
int sarray$is_disabled(const sarray* a);
int sarray$is_enabled(const sarray* a);
void recalculate$sary$pointers(sarray* a, uint8_t* buffer, int32_t row_bytes, int64_t screen_bytes);  // caller

// ---- Cursor and writing ------------------------------------------------------------
// sarray$move: cursor to (row, col), each cut to 1..rows / 1..cols. (takes lock)
void sarray$move(sarray* a, int row, int col);
void sarray$tab(sarray* a, int col);                                // caller
void sarray$outchar(runtime::ChannelBlock* block, uint8_t ch);      // caller
void sarray$lf(runtime::ChannelBlock* block);                       // caller
void sarray$ceol(sarray* a);                                        // takes
void sarray$set$color(sarray* a, int row1, int col1, int row2, int col2, uint32_t colour);  // takes
void sarray$SetScroll(sarray* a, int top, int bottom);              // takes; 1 <= top < bottom <= rows
void sarray$ClearScreen(sarray* a);                                 // takes
void sarray$ScrollToClear(sarray* a);                               // takes
void sarray$blank_unset_cells(sarray* a);                           // caller

// sarray$iterate$area: the rectangle as text; each character goes to put, each
// row end to end_line. The cursor is unchanged.
struct LineSink {
  void (*put)(void* context, char ch);
  void (*end_line)(void* context);
  void* context;
};
void sarray$iterate$area(sarray* a, int row1, int col1, int row2, int col2, const LineSink& sink);

// ---- Saved images -----------------------------------------------------------------
// save$sarray: a pool-6 block of 208 + S + R bytes; *block_out null when the pool
// refused (answer 0 either way).
int save$sarray(sarray* a, const uint8_t layout[kLayoutBlock], int64_t* length_out, uint8_t** block_out);
// restore$sarray: checks the image (370 bad magic, checksum, length or offsets;
// 369 version) and loads it into target, whose old buffers are released.
int restore$sarray(sarray* target, const uint8_t* image, int64_t length, uint8_t layout_out[kLayoutBlock]);

// ---- Helpers (caller holds the lock) -------------------------------------------------
void sarray$NormalizeScreenImage(sarray* a);
void sarray$fill_cell(uint8_t* cell, uint8_t ch, void* fontpos, uint32_t attr, uint8_t inputbg);
void sarray$put_at_cursor(uint8_t* cell, sarray* a, uint8_t ch, void* fontpos, uint32_t attr, uint8_t inputbg);
void sarray$mirror_cell(uint8_t* cell, sarray* a);
uint8_t* sarray$ring_cell_of(uint8_t* cell, sarray* a);
uint8_t* sarray$ring_pos_of(uint8_t* position, sarray* a);
uint8_t* sarray$screen_cell_of(uint8_t* ring_cell, sarray* a);
void sarray$clear(sarray* a);
void sarray$scroll_one(sarray* a, int n);
void sarray$prepare_history(sarray* a);
uint8_t* sarray$ring_end(const sarray* a);
uint8_t* sarray$ring_next_row(uint8_t* row, const sarray* a);
uint8_t* sarray$ring_prev_row(uint8_t* row, const sarray* a);
uint8_t* sarray$top_row_ptr(const sarray* a);
int sarray$rows_above_view(const sarray* a);
int sarray$rows_below_view(const sarray* a);
void sarray$restore_view(sarray* a);
void sarray$set_scrollback(sarray* a, int on);

// The cell at (row, col), both 1-based and in range (tests and painters).
inline sary_cell* sarray$cell(const sarray* a, int row, int col) {
  return reinterpret_cast<sary_cell*>(a->sary$screenstart + static_cast<int64_t>(row - 1) * a->sary$rowbytes +
                                      static_cast<int64_t>(col - 1) * kCellBytes);
}

}  // namespace tv::channels
