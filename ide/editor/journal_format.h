// The keystroke journal's two forms: the binary journal (tvdev.jnl: an 892-byte
// header, then 20-byte event records) and the editable text journal
// (tvdev.jtx), with the conversions both ways and the key-name table. Pure
// functions on bytes and text; the window side records and plays the events.
// Thread-safe (no state).
//
// Binary layout, all little-endian (stored -- never change):
//   header  offset size
//     0      44  window placement: 11 words (length 44, flags, show command,
//                minimised x y, maximised x y, normal left top right bottom)
//     44     16  screen width, height; dots per inch x, y
//     60      4  creation time, seconds since 1970
//     64      8  two zero words
//     72    256  build text, NUL-terminated
//     328   148  version record (size word 148, then major, minor, build,
//                platform id, 128-byte service-pack text)
//     476   340  non-client metrics (size word 340; five fonts of 60 bytes)
//     816    76  icon metrics (size word 76, three words, one font)
//   event   offset size
//     0       4  message: 256..263 keys, 512..522 mouse
//     4       4  keys: (scan << 8) | virtual key; mouse: x on the screen
//     8       4  keys: scan, bit 15 set for an extended key; mouse: y
//     12      4  time in milliseconds
//     16      4  window, always 0
// On Linux the version, metrics and font records are written zero-filled at
// their sizes (their size words set), so files keep 892 + 20n bytes.
//
// Spellings both converters share (the text form's writer and reader):
//  1. A "Press: " line names its modifiers with the words "ALT", "CONTROL",
//     "SHIFT" and "EXTENDED" before the key, which is written in its
//     unshifted lower-case form ("Press: CONTROL SHIFT {f3}"); the reader
//     takes braces off a key name.
//  2. A "Type: " line escapes "\", "{" and "}" with a backslash, and writes
//     a named key typed with Shift held as "{shift/name}".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

inline constexpr size_t kJournalHeaderSize = 892;
inline constexpr size_t kJournalEventSize = 20;
inline constexpr const char* kJournalFile = "tvdev.jnl";
inline constexpr const char* kJournalTextFile = "tvdev.jtx";

// Message numbers of the events (stored -- never renumber).
enum JournalMessage : uint32_t {
  kJnKeyDown = 256, kJnKeyUp = 257, kJnChar = 258, kJnDeadChar = 259,
  kJnSysKeyDown = 260, kJnSysKeyUp = 261, kJnSysChar = 262, kJnSysDeadChar = 263,
  kJnMouseMove = 512, kJnLButtonDown = 513, kJnLButtonUp = 514, kJnLButtonDblClk = 515,
  kJnRButtonDown = 516, kJnRButtonUp = 517, kJnRButtonDblClk = 518,
  kJnMButtonDown = 519, kJnMButtonUp = 520, kJnMButtonDblClk = 521, kJnMouseWheel = 522,
};

// A font record as the metrics hold it (60 bytes on disk).
struct JournalFont {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0, out_precision = 0, clip_precision = 0,
          quality = 0, pitch_and_family = 0;
  std::string face;   // at most 31 bytes on disk
};

// The header, decoded.
struct JournalHeader {
  uint32_t placement[11] = {44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int32_t screen_width = 0, screen_height = 0, dpi_x = 0, dpi_y = 0;
  uint32_t created = 0;   // seconds since 1970
  std::string build;      // at most 255 bytes on disk
  // Version record.
  uint32_t os_size = 148, os_major = 0, os_minor = 0, os_build = 0, os_platform = 0;
  std::string os_service_pack;   // at most 127 bytes on disk
  // Non-client metrics.
  uint32_t ncm_size = 340;
  int32_t border_width = 0, scroll_width = 0, scroll_height = 0, caption_width = 0, caption_height = 0,
          sm_caption_width = 0, sm_caption_height = 0, menu_width = 0, menu_height = 0;
  JournalFont caption_font, sm_caption_font, menu_font, status_font, message_font;
  // Icon metrics.
  uint32_t im_size = 76;
  int32_t icon_horz_spacing = 0, icon_vert_spacing = 0, icon_title_wrap = 0;
  JournalFont icon_font;
};

struct JournalEvent {
  uint32_t message = 0;
  uint32_t param_l = 0;
  uint32_t param_h = 0;
  uint32_t time = 0;
};

// The header's 892 bytes, and back (false for fewer than 892 bytes).
[[nodiscard]] std::string encode_journal_header(const JournalHeader& header);
bool decode_journal_header(std::string_view bytes, JournalHeader* header);
// One event's 20 bytes (window 0).
[[nodiscard]] std::string encode_journal_event(const JournalEvent& event);

// The binary journal: header and events; false when shorter than a header
// (a torn last record is left out).
bool read_binary_journal(std::string_view bytes, JournalHeader* header, std::vector<JournalEvent>* events);
[[nodiscard]] std::string write_binary_journal(const JournalHeader& header, const std::vector<JournalEvent>& events);

// WriteAsciiJournal: the text form of a binary journal's header and events.
// `platform_text` fills the "// platform: " line (written, never read).
[[nodiscard]] std::string journal_to_text(const JournalHeader& header, const std::vector<JournalEvent>& events,
                                          std::string_view platform_text);
// ReadAsciiJournal: the header and events of a text journal (also one written
// by hand with "TYPE", "PRESS" and "CLICK" lines). Lines it cannot read are
// left out.
void journal_from_text(std::string_view text, JournalHeader* header, std::vector<JournalEvent>* events);

// Playback's resolution check: when the screen's dots per inch differ from
// the journal's, the refusal's text ("small" fonts are 96 dots per inch
// across, anything else "large"); else "".
[[nodiscard]] std::string journal_dpi_refusal(const JournalHeader& header, int32_t dpi_x, int32_t dpi_y);
// Recording stops at a key-down of Ctrl+Break (virtual key 3), which is not
// recorded.
[[nodiscard]] bool journal_stops_recording(const JournalEvent& event);

inline constexpr const char* kJournalSaveAsciiQuestion = "Do you want to save an Ascii version of the journal?";

// The key-name table: the name of a virtual-key code ("" when it has none; a
// letter, a digit and the blank stand for themselves), and the code of a name
// (any case; 0 when unknown).
[[nodiscard]] std::string journal_key_name(uint32_t vk);
[[nodiscard]] uint32_t journal_key_code(std::string_view name);
// The number of names in the table (113).
[[nodiscard]] size_t journal_key_name_count();
// The scan code the conversions give a virtual key (a US PC keyboard's set-1
// codes; 0 for a key it has none for).
[[nodiscard]] uint32_t journal_scan_code(uint32_t vk);

}  // namespace tv::ide
