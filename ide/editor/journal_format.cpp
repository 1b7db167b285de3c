// The keystroke journal's binary and text forms and the conversions between
// them (see journal_format.h).
//
// Divisions: key names and scan codes; binary layout; binary to text; text to
// binary.
#include "ide/editor/journal_format.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/local_time.h"

namespace tv::ide {

// ---- key names and scan codes ------------------------------------------------

namespace {

struct KeyName {
  const char* name;
  uint32_t vk;
};

// The 113 names; where a code has two, the first is the one written.
constexpr KeyName kKeyNames[] = {
    {"LBUTTON", 1}, {"RBUTTON", 2}, {"CANCEL", 3}, {"MBUTTON", 4}, {"BACK", 8}, {"TAB", 9}, {"CLEAR", 12},
    {"RETURN", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"MENU", 18}, {"PAUSE", 19}, {"CAPITAL", 20}, {"KANA", 21},
    {"HANGEUL", 21}, {"HANGUL", 21}, {"JUNJA", 23}, {"FINAL", 24}, {"HANJA", 25}, {"KANJI", 25}, {"ESCAPE", 27},
    {"CONVERT", 28}, {"NONCONVERT", 29}, {"ACCEPT", 30}, {"MODECHANGE", 31}, {"SPACE", 32}, {"PRIOR", 33},
    {"NEXT", 34}, {"END", 35}, {"HOME", 36}, {"LEFT", 37}, {"UP", 38}, {"RIGHT", 39}, {"DOWN", 40}, {"SELECT", 41},
    {"PRINT", 42}, {"EXECUTE", 43}, {"SNAPSHOT", 44}, {"INSERT", 45}, {"DELETE", 46}, {"HELP", 47}, {"LWIN", 91},
    {"RWIN", 92}, {"APPS", 93}, {"NUMPAD0", 96}, {"NUMPAD1", 97}, {"NUMPAD2", 98}, {"NUMPAD3", 99},
    {"NUMPAD4", 100}, {"NUMPAD5", 101}, {"NUMPAD6", 102}, {"NUMPAD7", 103}, {"NUMPAD8", 104}, {"NUMPAD9", 105},
    {"MULTIPLY", 106}, {"ADD", 107}, {"SEPARATOR", 108}, {"SUBTRACT", 109}, {"DECIMAL", 110}, {"DIVIDE", 111},
    {"F1", 112}, {"F2", 113}, {"F3", 114}, {"F4", 115}, {"F5", 116}, {"F6", 117}, {"F7", 118}, {"F8", 119},
    {"F9", 120}, {"F10", 121}, {"F11", 122}, {"F12", 123}, {"F13", 124}, {"F14", 125}, {"F15", 126}, {"F16", 127},
    {"F17", 128}, {"F18", 129}, {"F19", 130}, {"F20", 131}, {"F21", 132}, {"F22", 133}, {"F23", 134}, {"F24", 135},
    {"NUMLOCK", 144}, {"SCROLL", 145}, {"LSHIFT", 160}, {"RSHIFT", 161}, {"LCONTROL", 162}, {"RCONTROL", 163},
    {"LMENU", 164}, {"RMENU", 165}, {";", 186}, {"=", 187}, {",", 188}, {"-", 189}, {".", 190}, {"/", 191},
    {"`", 192}, {"[", 219}, {"\\", 220}, {"]", 221}, {"'", 222}, {"PROCESSKEY", 229}, {"ATTN", 246},
    {"CRSEL", 247}, {"EXSEL", 248}, {"EREOF", 249}, {"PLAY", 250}, {"ZOOM", 251}, {"NONAME", 252}, {"PA1", 253},
    {"OEM_CLEAR", 254},
};
static_assert(std::size(kKeyNames) == 113);

// The shift row: each unshifted character and what Shift makes of it.
constexpr char kUnshifted[] = "0123456789`-=[]\\;',./ ";
constexpr char kShifted[] = ")!@#$%^&*(~_+{}|:\"<>? ";

struct Scan {
  uint32_t vk, scan;
};
constexpr Scan kScans[] = {
    {8, 0x0E}, {9, 0x0F}, {12, 0x4C}, {13, 0x1C}, {16, 0x2A}, {17, 0x1D}, {18, 0x38}, {19, 0x45}, {20, 0x3A},
    {27, 0x01}, {32, 0x39}, {33, 0x49}, {34, 0x51}, {35, 0x4F}, {36, 0x47}, {37, 0x4B}, {38, 0x48}, {39, 0x4D},
    {40, 0x50}, {44, 0x54}, {45, 0x52}, {46, 0x53}, {48, 0x0B}, {49, 0x02}, {50, 0x03}, {51, 0x04}, {52, 0x05},
    {53, 0x06}, {54, 0x07}, {55, 0x08}, {56, 0x09}, {57, 0x0A}, {65, 0x1E}, {66, 0x30}, {67, 0x2E}, {68, 0x20},
    {69, 0x12}, {70, 0x21}, {71, 0x22}, {72, 0x23}, {73, 0x17}, {74, 0x24}, {75, 0x25}, {76, 0x26}, {77, 0x32},
    {78, 0x31}, {79, 0x18}, {80, 0x19}, {81, 0x10}, {82, 0x13}, {83, 0x1F}, {84, 0x14}, {85, 0x16}, {86, 0x2F},
    {87, 0x11}, {88, 0x2D}, {89, 0x15}, {90, 0x2C}, {91, 0x5B}, {92, 0x5C}, {93, 0x5D}, {96, 0x52}, {97, 0x4F},
    {98, 0x50}, {99, 0x51}, {100, 0x4B}, {101, 0x4C}, {102, 0x4D}, {103, 0x47}, {104, 0x48}, {105, 0x49},
    {106, 0x37}, {107, 0x4E}, {109, 0x4A}, {110, 0x53}, {111, 0x35}, {112, 0x3B}, {113, 0x3C}, {114, 0x3D},
    {115, 0x3E}, {116, 0x3F}, {117, 0x40}, {118, 0x41}, {119, 0x42}, {120, 0x43}, {121, 0x44}, {122, 0x57},
    {123, 0x58}, {144, 0x45}, {145, 0x46}, {160, 0x2A}, {161, 0x36}, {162, 0x1D}, {163, 0x1D}, {164, 0x38},
    {165, 0x38}, {186, 0x27}, {187, 0x0D}, {188, 0x33}, {189, 0x0C}, {190, 0x34}, {191, 0x35}, {192, 0x29},
    {219, 0x1A}, {220, 0x2B}, {221, 0x1B}, {222, 0x28},
};

bool is_shift(uint32_t vk) { return vk == 16 || vk == 160 || vk == 161; }
bool is_ctrl(uint32_t vk) { return vk == 17 || vk == 162 || vk == 163; }
bool is_alt(uint32_t vk) { return vk == 18 || vk == 164 || vk == 165; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string journal_key_name(uint32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == ' ') return std::string(1, char(vk));
  for (const KeyName& k : kKeyNames)
    if (k.vk == vk) return k.name;
  return {};
}

uint32_t journal_key_code(std::string_view name) {
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[0])));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return c;
  }
  for (const KeyName& k : kKeyNames)
    if (equal_nocase(k.name, name)) return k.vk;
  return 0;
}

size_t journal_key_name_count() { return std::size(kKeyNames); }

uint32_t journal_scan_code(uint32_t vk) {
  for (const Scan& s : kScans)
    if (s.vk == vk) return s.scan;
  return 0;
}

// ---- binary layout -------------------------------------------------------------

namespace {

constexpr size_t kFontSize = 60;

void put32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
uint32_t get32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(in[at + size_t(i)])) << (8 * i);
  return v;
}
void put_text(std::string& out, size_t at, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out.data() + at, text.data(), n);
}
std::string get_text(std::string_view in, size_t at, size_t size) {
  const std::string_view field = in.substr(at, size);
  return std::string(field.substr(0, std::min(field.find('\0'), size)));
}

void put_font(std::string& out, size_t at, const JournalFont& f) {
  const uint32_t words[] = {uint32_t(f.height), uint32_t(f.width), uint32_t(f.escapement), uint32_t(f.orientation),
                            uint32_t(f.weight)};
  for (size_t i = 0; i < 5; ++i) put32(out, at + 4 * i, words[i]);
  const uint8_t bytes[] = {f.italic, f.underline, f.strike_out, f.char_set, f.out_precision, f.clip_precision,
                           f.quality, f.pitch_and_family};
  for (size_t i = 0; i < 8; ++i) out[at + 20 + i] = char(bytes[i]);
  put_text(out, at + 28, 32, f.face);
}
JournalFont get_font(std::string_view in, size_t at) {
  JournalFont f;
  f.height = int32_t(get32(in, at));
  f.width = int32_t(get32(in, at + 4));
  f.escapement = int32_t(get32(in, at + 8));
  f.orientation = int32_t(get32(in, at + 12));
  f.weight = int32_t(get32(in, at + 16));
  uint8_t* bytes[] = {&f.italic, &f.underline, &f.strike_out, &f.char_set, &f.out_precision, &f.clip_precision,
                      &f.quality, &f.pitch_and_family};
  for (size_t i = 0; i < 8; ++i) *bytes[i] = static_cast<uint8_t>(in[at + 20 + i]);
  f.face = get_text(in, at + 28, 32);
  return f;
}

// Offsets of the header (the table in journal_format.h).
constexpr size_t kOsAt = 328, kNcmAt = 476, kImAt = 816;

}  // namespace

std::string encode_journal_header(const JournalHeader& h) {
  std::string out(kJournalHeaderSize, '\0');
  for (size_t i = 0; i < 11; ++i) put32(out, 4 * i, h.placement[i]);
  put32(out, 44, uint32_t(h.screen_width));
  put32(out, 48, uint32_t(h.screen_height));
  put32(out, 52, uint32_t(h.dpi_x));
  put32(out, 56, uint32_t(h.dpi_y));
  put32(out, 60, h.created);
  put_text(out, 72, 256, h.build);
  put32(out, kOsAt, h.os_size);
  put32(out, kOsAt + 4, h.os_major);
  put32(out, kOsAt + 8, h.os_minor);
  put32(out, kOsAt + 12, h.os_build);
  put32(out, kOsAt + 16, h.os_platform);
  put_text(out, kOsAt + 20, 128, h.os_service_pack);
  put32(out, kNcmAt, h.ncm_size);
  const int32_t first[] = {h.border_width, h.scroll_width, h.scroll_height, h.caption_width, h.caption_height};
  for (size_t i = 0; i < 5; ++i) put32(out, kNcmAt + 4 + 4 * i, uint32_t(first[i]));
  put_font(out, kNcmAt + 24, h.caption_font);
  put32(out, kNcmAt + 84, uint32_t(h.sm_caption_width));
  put32(out, kNcmAt + 88, uint32_t(h.sm_caption_height));
  put_font(out, kNcmAt + 92, h.sm_caption_font);
  put32(out, kNcmAt + 152, uint32_t(h.menu_width));
  put32(out, kNcmAt + 156, uint32_t(h.menu_height));
  put_font(out, kNcmAt + 160, h.menu_font);
  put_font(out, kNcmAt + 220, h.status_font);
  put_font(out, kNcmAt + 280, h.message_font);
  put32(out, kImAt, h.im_size);
  put32(out, kImAt + 4, uint32_t(h.icon_horz_spacing));
  put32(out, kImAt + 8, uint32_t(h.icon_vert_spacing));
  put32(out, kImAt + 12, uint32_t(h.icon_title_wrap));
  put_font(out, kImAt + 16, h.icon_font);
  return out;
}

bool decode_journal_header(std::string_view in, JournalHeader* h) {
  if (in.size() < kJournalHeaderSize) return false;
  for (size_t i = 0; i < 11; ++i) h->placement[i] = get32(in, 4 * i);
  h->screen_width = int32_t(get32(in, 44));
  h->screen_height = int32_t(get32(in, 48));
  h->dpi_x = int32_t(get32(in, 52));
  h->dpi_y = int32_t(get32(in, 56));
  h->created = get32(in, 60);
  h->build = get_text(in, 72, 256);
  h->os_size = get32(in, kOsAt);
  h->os_major = get32(in, kOsAt + 4);
  h->os_minor = get32(in, kOsAt + 8);
  h->os_build = get32(in, kOsAt + 12);
  h->os_platform = get32(in, kOsAt + 16);
  h->os_service_pack = get_text(in, kOsAt + 20, 128);
  h->ncm_size = get32(in, kNcmAt);
  int32_t* first[] = {&h->border_width, &h->scroll_width, &h->scroll_height, &h->caption_width, &h->caption_height};
  for (size_t i = 0; i < 5; ++i) *first[i] = int32_t(get32(in, kNcmAt + 4 + 4 * i));
  h->caption_font = get_font(in, kNcmAt + 24);
  h->sm_caption_width = int32_t(get32(in, kNcmAt + 84));
  h->sm_caption_height = int32_t(get32(in, kNcmAt + 88));
  h->sm_caption_font = get_font(in, kNcmAt + 92);
  h->menu_width = int32_t(get32(in, kNcmAt + 152));
  h->menu_height = int32_t(get32(in, kNcmAt + 156));
  h->menu_font = get_font(in, kNcmAt + 160);
  h->status_font = get_font(in, kNcmAt + 220);
  h->message_font = get_font(in, kNcmAt + 280);
  h->im_size = get32(in, kImAt);
  h->icon_horz_spacing = int32_t(get32(in, kImAt + 4));
  h->icon_vert_spacing = int32_t(get32(in, kImAt + 8));
  h->icon_title_wrap = int32_t(get32(in, kImAt + 12));
  h->icon_font = get_font(in, kImAt + 16);
  static_assert(kImAt + 16 + kFontSize == kJournalHeaderSize);
  static_assert(kNcmAt + 340 == kImAt && kOsAt + 148 == kNcmAt);
  return true;
}

std::string encode_journal_event(const JournalEvent& e) {
  std::string out(kJournalEventSize, '\0');
  put32(out, 0, e.message);
  put32(out, 4, e.param_l);
  put32(out, 8, e.param_h);
  put32(out, 12, e.time);
  return out;
}

bool read_binary_journal(std::string_view bytes, JournalHeader* header, std::vector<JournalEvent>* events) {
  if (!decode_journal_header(bytes, header)) return false;
  events->clear();
  for (size_t at = kJournalHeaderSize; at + kJournalEventSize <= bytes.size(); at += kJournalEventSize)
    events->push_back({get32(bytes, at), get32(bytes, at + 4), get32(bytes, at + 8), get32(bytes, at + 12)});
  return true;
}

std::string write_binary_journal(const JournalHeader& header, const std::vector<JournalEvent>& events) {
  std::string out = encode_journal_header(header);
  for (const JournalEvent& e : events) out += encode_journal_event(e);
  return out;
}

// ---- binary to text -----------------------------------------------------------

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kKeyMessages[] = {"KEYDOWN", "KEYUP", "CHAR", "DEADCHAR",
                                        "SYSKEYDOWN", "SYSKEYUP", "SYSCHAR", "SYSDEADCHAR"};
constexpr const char* kMouseMessages[] = {"MOUSEMOVE", "LBUTTONDOWN", "LBUTTONUP", "LBUTTONDBLCLK",
                                          "RBUTTONDOWN", "RBUTTONUP", "RBUTTONDBLCLK", "MBUTTONDOWN",
                                          "MBUTTONUP", "MBUTTONDBLCLK", "MOUSEWHEEL"};

std::string format(const char* form, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* form, ...) {
  char buf[1024];
  va_list args;
  va_start(args, form);
  const int n = std::vsnprintf(buf, sizeof buf, form, args);
  va_end(args);
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof buf - 1));
}

std::string font_line(const char* name, const JournalFont& f) {
  return format("// %s: %d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%s\n", name, f.height, f.width, f.escapement,
                f.orientation, f.weight, f.italic, f.underline, f.strike_out, f.char_set, f.out_precision,
                f.clip_precision, f.quality, f.pitch_and_family, f.face.c_str());
}

bool is_key_message(uint32_t m) { return m >= kJnKeyDown && m <= kJnSysDeadChar; }
bool is_char_message(uint32_t m) {
  return m == kJnChar || m == kJnDeadChar || m == kJnSysChar || m == kJnSysDeadChar;
}
bool is_down(uint32_t m) { return m == kJnKeyDown || m == kJnSysKeyDown; }
bool is_mouse_message(uint32_t m) { return m >= kJnMouseMove && m <= kJnMouseWheel; }

// The text form's writer: one pass over the events with the pending chord,
// typed text and mouse state.
class TextWriter {
 public:
  explicit TextWriter(std::string* out) : out_(*out) {}

  void event(const JournalEvent& e) {
    if (is_key_message(e.message)) {
      if (is_char_message(e.message)) return;
      write_mouse_pending();
      if (is_down(e.message) && !chord_.empty() && !is_down(chord_.back().message)) flush_chord();
      chord_.push_back(e);
      return;
    }
    if (!is_mouse_message(e.message)) return;
    const int32_t x = int32_t(e.param_l), y = int32_t(e.param_h);
    last_x_ = x;
    last_y_ = y;
    if (e.message == kJnMouseMove) {
      if (moved_ && x == move_x_ && y == move_y_) return;   // the last move written
      flush_chord();
      flush_typed();
      write_mouse_pending();
      line(format("MOUSEMOVE: x=%d, y=%d", x, y), e.time);
      moved_ = true;
      move_x_ = x;
      move_y_ = y;
      mouse_ = Mouse::kMove;
      return;
    }
    if (e.message == kJnLButtonDown && mouse_ == Mouse::kMove && x == move_x_ && y == move_y_) {
      flush_chord();
      flush_typed();
      mouse_ = Mouse::kPress;
      press_ = e;
      return;
    }
    if (e.message == kJnLButtonUp && mouse_ == Mouse::kPress && x == move_x_ && y == move_y_) {
      mouse_ = Mouse::kClick;
      return;
    }
    flush_chord();
    flush_typed();
    write_mouse_pending();
    line(format("%s: x=%d, y=%d", kMouseMessages[e.message - kJnMouseMove], x, y), e.time);
  }

  void finish() {
    write_mouse_pending();
    flush_chord();
    flush_typed();
    out_ += format("MOUSEMOVE: x=%d, y=%d, time=100\n", last_x_, last_y_);
    out_ += "// Last line of journal file\n";
  }

 private:
  enum class Mouse { kNone, kMove, kPress, kClick };

  // A line with its time part: the time since the previous written event plus
  // one, left out at 1 or less and for the first event.
  void line(const std::string& text, uint32_t time) {
    out_ += text;
    if (have_previous_) {
      const int64_t delta = int64_t(time) - int64_t(previous_) + 1;
      if (delta > 1) out_ += format(", time=%lld", static_cast<long long>(delta));
    }
    out_ += "\n";
    if (!have_previous_ || time >= previous_) previous_ = time;
    have_previous_ = true;
  }

  void write_mouse_pending() {
    if (mouse_ == Mouse::kPress) {
      line(format("LBUTTONDOWN: x=%d, y=%d", move_x_, move_y_), press_.time);
    } else if (mouse_ == Mouse::kClick) {
      line(format("CLICK: x=%d, y=%d", move_x_, move_y_), press_.time);
    }
    // A pending move was written when it came.
    mouse_ = Mouse::kNone;
  }

  void flush_typed() {
    if (typed_.empty()) return;
    out_ += "Type: " + typed_ + "\n";
    typed_.clear();
  }

  // A key's text: without Shift its name in lower case, with Shift a
  // character's shifted form (letters upper case); names of more than one
  // character in braces.
  static std::string key_text(uint32_t vk, bool shift, bool in_type) {
    const std::string name = journal_key_name(vk);
    if (name.empty()) return {};   // a code without a name cannot be written
    if (name.size() == 1) {
      char c = name[0];
      if (shift) {
        if (const char* at = std::strchr(kUnshifted, c); at != nullptr && c != '\0') c = kShifted[at - kUnshifted];
      } else {
        c = char(std::tolower(static_cast<unsigned char>(c)));
      }
      if (in_type && (c == '\\' || c == '{' || c == '}')) return std::string("\\") + c;
      return std::string(1, c);
    }
    return "{" + std::string(in_type && shift ? "shift/" : "") + lower(name) + "}";
  }

  void flush_chord() {
    if (chord_.empty()) return;
    bool after[256];
    std::memcpy(after, down_, sizeof after);
    for (const JournalEvent& e : chord_) after[e.param_l & 0xFF] = is_down(e.message);
    // Raw lines when a key stays down after the chord, and also when the
    // chord lets go of a key an earlier raw chord left down (else that
    // key-up would be lost and the key stay down on playback).
    bool raw = false;
    for (const bool d : after) raw = raw || d;
    for (const JournalEvent& e : chord_) raw = raw || (!is_down(e.message) && down_[e.param_l & 0xFF]);
    if (raw) {
      flush_typed();
      for (const JournalEvent& e : chord_) {
        const uint32_t vk = e.param_l & 0xFF;
        line(format("%s: scan=%u, vk=%s%s", kKeyMessages[e.message - kJnKeyDown], (e.param_l >> 8) & 0xFF,
                    journal_key_name(vk).c_str(), (e.param_h & 0x8000) != 0 ? ", ext=yes" : ""),
             e.time);
      }
    } else {
      for (const JournalEvent& e : chord_) {
        const uint32_t vk = e.param_l & 0xFF;
        const bool down = is_down(e.message);
        if (down && !is_shift(vk) && !is_ctrl(vk) && !is_alt(vk)) press(e, vk);
        down_[vk] = down;
      }
    }
    std::memcpy(down_, after, sizeof after);
    chord_.clear();
  }

  void press(const JournalEvent& e, uint32_t vk) {
    bool shift = false, ctrl = false, alt = false;
    for (uint32_t k = 0; k < 256; ++k) {
      if (!down_[k]) continue;
      shift = shift || is_shift(k);
      ctrl = ctrl || is_ctrl(k);
      alt = alt || is_alt(k);
    }
    const bool extended = (e.param_h & 0x8000) != 0;
    if (journal_key_name(vk).empty()) return;
    if (alt || ctrl || extended) {
      flush_typed();
      std::string text = "Press: ";
      if (alt) text += "ALT ";
      if (ctrl) text += "CONTROL ";
      if (shift) text += "SHIFT ";
      if (extended) text += "EXTENDED ";
      line(text + key_text(vk, false, false), e.time);
      return;
    }
    typed_ += key_text(vk, shift, true);
    if (vk == 13) flush_typed();
  }

  std::string& out_;
  std::vector<JournalEvent> chord_;
  bool down_[256] = {};
  std::string typed_;
  Mouse mouse_ = Mouse::kNone;
  JournalEvent press_;
  bool moved_ = false;
  int32_t move_x_ = 0, move_y_ = 0, last_x_ = 0, last_y_ = 0;
  bool have_previous_ = false;
  uint32_t previous_ = 0;
};

}  // namespace

std::string journal_to_text(const JournalHeader& h, const std::vector<JournalEvent>& events,
                            std::string_view platform_text) {
  std::string out = "//tvdev journal\n";
  const platform::CalendarTime t = platform::local_calendar_time(h.created);
  out += format("// created: %s %02d, %d %02d:%02d\n", kMonths[(t.month - 1) % 12], t.day, t.year, t.hour, t.minute);
  out += format("// build: %s\n", h.build.c_str());
  out += format("// osvi: %u,%u,%u,%u,%u,%s\n", h.os_build, h.os_major, h.os_minor, h.os_size, h.os_platform,
                h.os_service_pack.c_str());
  out += "// platform: " + std::string(platform_text) + "\n";
  const uint32_t* p = h.placement;
  out += format("// placement: %u,%u,%u,%d,%d,%d,%d,%d,%d,%d,%d\n", p[0], p[1], p[2], int32_t(p[3]), int32_t(p[4]),
                int32_t(p[5]), int32_t(p[6]), int32_t(p[7]), int32_t(p[8]), int32_t(p[9]), int32_t(p[10]));
  out += format("// xRes=%d, yRes=%d\n", h.screen_width, h.screen_height);
  out += format("// ncm: %u,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", h.ncm_size, h.border_width, h.scroll_width, h.scroll_height,
                h.caption_width, h.caption_height, h.sm_caption_width, h.sm_caption_height, h.menu_width,
                h.menu_height);
  out += font_line("caption", h.caption_font);
  out += font_line("smCaption", h.sm_caption_font);
  out += font_line("menu", h.menu_font);
  out += font_line("status", h.status_font);
  out += font_line("message", h.message_font);
  out += format("// im: %u,%d,%d,%d\n", h.im_size, h.icon_horz_spacing, h.icon_vert_spacing, h.icon_title_wrap);
  out += font_line("icon", h.icon_font);
  out += format("// logpixelsx=%d, logpixelsy=%d\n", h.dpi_x, h.dpi_y);
  out += " \n";
  TextWriter writer(&out);
  for (const JournalEvent& e : events) writer.event(e);
  writer.finish();
  return out;
}

std::string journal_dpi_refusal(const JournalHeader& h, int32_t dpi_x, int32_t dpi_y) {
  if (dpi_x == h.dpi_x && dpi_y == h.dpi_y) return {};
  const char* recorded = h.dpi_x == 96 ? "small" : "large";
  const char* current = dpi_x == 96 ? "small" : "large";
  return format(
      "The journal was recorded with %s fonts (%d,%d) and this pc is set for %s fonts(%d,%d).\n\tPlease set your "
      "system to %s fonts and then try again.",
      recorded, h.dpi_x, h.dpi_y, current, dpi_x, dpi_y, recorded);
}

bool journal_stops_recording(const JournalEvent& e) {
  return (e.message == kJnKeyDown || e.message == kJnSysKeyDown) && (e.param_l & 0xFF) == 3;
}

// ---- text to binary -----------------------------------------------------------

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool begins(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// Reads comma-separated decimal numbers after `head`; the last field may be
// a word (read into *word when given). True when all `n` numbers were read.
bool numbers_after(std::string_view line, std::string_view head, int64_t* out, size_t n, std::string* word) {
  if (!begins(line, head)) return false;
  std::string rest(line.substr(head.size()));
  const char* p = rest.c_str();
  for (size_t i = 0; i < n; ++i) {
    while (*p == ' ') ++p;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    out[i] = v;
    p = end;
    if (i + 1 < n || word != nullptr) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (word != nullptr) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r') ++end;
    *word = std::string(p, end);
  }
  return true;
}

bool font_after(std::string_view line, std::string_view name, JournalFont* f) {
  int64_t v[13];
  std::string face;
  if (!numbers_after(line, "// " + std::string(name) + ": ", v, 13, &face)) return false;
  f->height = int32_t(v[0]);
  f->width = int32_t(v[1]);
  f->escapement = int32_t(v[2]);
  f->orientation = int32_t(v[3]);
  f->weight = int32_t(v[4]);
  uint8_t* bytes[] = {&f->italic, &f->underline, &f->strike_out, &f->char_set, &f->out_precision,
                      &f->clip_precision, &f->quality, &f->pitch_and_family};
  for (size_t i = 0; i < 8; ++i) *bytes[i] = static_cast<uint8_t>(v[5 + i]);
  f->face = face.substr(0, 31);
  return true;
}

uint32_t parse_created(std::string_view line) {
  // "// created: Dec 28, 2026 10:30"
  std::string rest(line.substr(std::string_view("// created: ").size()));
  char month[8] = {};
  int day = 0, year = 0, hour = 0, minute = 0;
  if (std::sscanf(rest.c_str(), "%3s %d, %d %d:%d", month, &day, &year, &hour, &minute) != 5) return 0;
  for (int m = 0; m < 12; ++m) {
    if (!equal_nocase(month, kMonths[m])) continue;
    platform::CalendarTime t{year, m + 1, day, hour, minute, 0, 0, 0};
    const int64_t s = platform::local_seconds_of(t);
    return s < 0 || s > int64_t(UINT32_MAX) ? 0 : uint32_t(s);
  }
  return 0;
}

void header_line(std::string_view line, JournalHeader* h) {
  int64_t v[11];
  std::string word;
  if (begins(line, "// created: ")) {
    h->created = parse_created(line);
  } else if (begins(line, "// build: ")) {
    std::string_view b = trim(line.substr(10));
    h->build = std::string(b.substr(0, std::min(b.find(' '), size_t(255))));
  } else if (numbers_after(line, "// osvi: ", v, 5, &word)) {
    h->os_build = uint32_t(v[0]);
    h->os_major = uint32_t(v[1]);
    h->os_minor = uint32_t(v[2]);
    h->os_size = uint32_t(v[3]);
    h->os_platform = uint32_t(v[4]);
    h->os_service_pack = word.substr(0, 127);
  } else if (numbers_after(line, "// placement: ", v, 11, nullptr)) {
    for (size_t i = 0; i < 11; ++i) h->placement[i] = uint32_t(v[i]);
  } else if (int x = 0, y = 0; std::sscanf(std::string(line).c_str(), "// xRes=%d, yRes=%d", &x, &y) == 2) {
    h->screen_width = x;
    h->screen_height = y;
  } else if (std::sscanf(std::string(line).c_str(), "// logpixelsx=%d, logpixelsy=%d", &x, &y) == 2) {
    h->dpi_x = x;
    h->dpi_y = y;
  } else if (numbers_after(line, "// ncm: ", v, 10, nullptr)) {
    h->ncm_size = uint32_t(v[0]);
    int32_t* f[] = {&h->border_width, &h->scroll_width, &h->scroll_height, &h->caption_width, &h->caption_height,
                    &h->sm_caption_width, &h->sm_caption_height, &h->menu_width, &h->menu_height};
    for (size_t i = 0; i < 9; ++i) *f[i] = int32_t(v[1 + i]);
  } else if (numbers_after(line, "// im: ", v, 4, nullptr)) {
    h->im_size = uint32_t(v[0]);
    h->icon_horz_spacing = int32_t(v[1]);
    h->icon_vert_spacing = int32_t(v[2]);
    h->icon_title_wrap = int32_t(v[3]);
  } else {
    (void)(font_after(line, "caption", &h->caption_font) || font_after(line, "smCaption", &h->sm_caption_font) ||
           font_after(line, "menu", &h->menu_font) || font_after(line, "status", &h->status_font) ||
           font_after(line, "message", &h->message_font) || font_after(line, "icon", &h->icon_font));
  }
}

// The records of the event lines, with the time counter.
class TextReader {
 public:
  explicit TextReader(std::vector<JournalEvent>* out) : out_(*out) {}

  void line(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(trim(text.substr(0, colon)));
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view args = text.substr(colon + 1);
    const int64_t wait = time_of(args);
    for (uint32_t m = 0; m < std::size(kMouseMessages); ++m) {
      if (name != kMouseMessages[m]) continue;
      int32_t x = 0, y = 0;
      if (!point_of(args, &x, &y)) return;
      advance_first(wait);
      add(kJnMouseMove + m, uint32_t(x), uint32_t(y));
      return;
    }
    for (uint32_t m = 0; m < std::size(kKeyMessages); ++m) {
      if (name != kKeyMessages[m]) continue;
      raw_key(kJnKeyDown + m, args, wait);
      return;
    }
    if (name == "CLICK" || name == "LCLICK" || name == "RCLICK" || name == "MCLICK") {
      int32_t x = 0, y = 0;
      if (!point_of(args, &x, &y)) return;
      const uint32_t down = name == "RCLICK" ? kJnRButtonDown : name == "MCLICK" ? kJnMButtonDown : kJnLButtonDown;
      advance_first(wait);
      add(kJnMouseMove, uint32_t(x), uint32_t(y));
      next();
      add(down, uint32_t(x), uint32_t(y));
      next();
      add(down + 1, uint32_t(x), uint32_t(y));
      ++counter_;
      return;
    }
    if (name == "PRESS") {
      press_line(args, wait);
      return;
    }
    if (name == "TYPE") type_line(args.substr(!args.empty() && args[0] == ' ' ? 1 : 0));
  }

 private:
  static int64_t time_of(std::string_view args) {
    const size_t at = args.find("time=");
    if (at == std::string_view::npos) return -1;
    return std::strtoll(std::string(args.substr(at + 5)).c_str(), nullptr, 10);
  }
  static bool point_of(std::string_view args, int32_t* x, int32_t* y) {
    return std::sscanf(std::string(args).c_str(), " x=%d, y=%d", x, y) == 2;
  }

  void advance_first(int64_t wait) { counter_ += uint32_t(wait < 0 ? 1 : wait); }
  void next() { ++counter_; }
  void add(uint32_t message, uint32_t l, uint32_t h) { out_.push_back({message, l, h, counter_}); }

  void key(uint32_t message, uint32_t vk, bool extended, uint32_t scan) {
    add(message, (scan << 8) | vk, scan | (extended ? 0x8000u : 0u));
    if (vk < 256) held_[vk] = message == kJnKeyDown || message == kJnSysKeyDown;
  }

  void raw_key(uint32_t message, std::string_view args, int64_t wait) {
    const std::string a(args);
    int scan = 0;
    if (std::sscanf(a.c_str(), " scan=%d", &scan) != 1) return;
    const size_t at = a.find("vk=");
    if (at == std::string::npos || at + 3 >= a.size()) return;
    size_t end = at + 4;
    while (end < a.size() && std::isalnum(static_cast<unsigned char>(a[end]))) ++end;
    std::string key_name = a.substr(at + 3, end - at - 3);
    // OEM_CLEAR is the one name with an underscore.
    if (begins(a.substr(at + 3), "OEM_CLEAR")) key_name = "OEM_CLEAR";
    const uint32_t vk = journal_key_code(key_name);
    if (vk == 0) return;
    advance_first(wait);
    key(message, vk, a.find("ext=yes") != std::string::npos, uint32_t(scan) & 0xFF);
  }

  // One key press with modifiers: Alt, Ctrl and Shift down, the key down and
  // up, then Shift, Ctrl and Alt up; each record one millisecond on.
  void press(uint32_t vk, bool alt, bool ctrl, bool shift, bool extended) {
    auto step = [this](uint32_t message, uint32_t code, bool ext) {
      next();
      key(message, code, ext, journal_scan_code(code));
    };
    if (alt) step(kJnSysKeyDown, 18, false);
    if (ctrl) step(kJnKeyDown, 17, false);
    if (shift) step(kJnKeyDown, 16, false);
    step(alt ? kJnSysKeyDown : kJnKeyDown, vk, extended);
    step(alt ? kJnSysKeyUp : kJnKeyUp, vk, extended);
    if (shift) step(kJnKeyUp, 16, false);
    if (ctrl) step(kJnKeyUp, 17, false);
    if (alt) step(kJnKeyUp, 18, false);
  }

  // The key a one-character text stands for, and whether it needs Shift.
  static bool char_key(char c, uint32_t* vk, bool* shift) {
    if (const char* at = std::strchr(kShifted, c); at != nullptr && c != '\0') {
      *shift = true;
      c = kUnshifted[at - kShifted];
    } else {
      *shift = std::isupper(static_cast<unsigned char>(c)) != 0;
    }
    *vk = journal_key_code(std::string_view(&c, 1));
    return *vk != 0;
  }

  void press_line(std::string_view args, int64_t wait) {
    std::string a(args);
    if (const size_t comma = a.rfind(','); comma != std::string::npos && a.find("time=", comma) != std::string::npos)
      a.resize(comma);
    bool alt = false, ctrl = false, shift = false, extended = false;
    std::string key_name;
    size_t pos = 0;
    while (pos < a.size()) {
      while (pos < a.size() && a[pos] == ' ') ++pos;
      if (pos >= a.size()) break;
      size_t end = a.find(' ', pos);
      std::string word = a.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      pos = end == std::string::npos ? a.size() : end;
      if (equal_nocase(word, "ALT")) alt = true;
      else if (equal_nocase(word, "CONTROL")) ctrl = true;
      else if (equal_nocase(word, "SHIFT")) shift = true;
      else if (equal_nocase(word, "EXTENDED")) extended = true;
      else key_name = word;
    }
    if (key_name.size() > 2 && key_name.front() == '{' && key_name.back() == '}')
      key_name = key_name.substr(1, key_name.size() - 2);
    uint32_t vk = 0;
    if (key_name.size() == 1) {
      bool needs_shift = false;
      if (!char_key(key_name[0], &vk, &needs_shift)) return;
      shift = shift || (needs_shift && !std::isalpha(static_cast<unsigned char>(key_name[0])));
    } else {
      vk = journal_key_code(key_name);
    }
    if (vk == 0) return;
    counter_ += uint32_t(wait < 0 ? 1 : wait);
    press(vk, alt, ctrl, shift, extended);
  }

  void release_shift() {
    if (!shift_held_) return;
    next();
    key(kJnKeyUp, 16, false, journal_scan_code(16));
    shift_held_ = false;
  }

  void tap(uint32_t vk) {
    next();
    key(kJnKeyDown, vk, false, journal_scan_code(vk));
    next();
    key(kJnKeyUp, vk, false, journal_scan_code(vk));
  }

  void type_line(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\r') continue;
      if (c == '\\') {
        if (++i >= text.size()) break;
        c = text[i];
        if (c == 'n') {
          tap(13);
          continue;
        }
        if (c == 't') {
          tap(9);
          continue;
        }
        if (c != '\\' && c != '{' && c != '}') continue;
      } else if (c == '{') {
        const size_t close = text.find('}', i + 1);
        if (close != std::string_view::npos) {
          group(text.substr(i + 1, close - i - 1));
          i = close;
          continue;
        }
        // An unclosed brace is typed as itself.
      }
      uint32_t vk = 0;
      bool shift = false;
      if (!char_key(c, &vk, &shift)) continue;
      if (shift && !shift_held_) {
        next();
        key(kJnKeyDown, 16, false, journal_scan_code(16));
        shift_held_ = true;
      } else if (!shift) {
        release_shift();
      }
      tap(vk);
    }
    release_shift();
  }

  void group(std::string_view inside) {
    release_shift();
    bool alt = false, ctrl = false, shift = false;
    std::string_view rest = inside;
    for (size_t slash = rest.find('/'); slash != std::string_view::npos && slash + 1 < rest.size();
         slash = rest.find('/')) {
      const std::string_view part = rest.substr(0, slash);
      if (equal_nocase(part, "ctrl")) ctrl = true;
      else if (equal_nocase(part, "alt")) alt = true;
      else if (equal_nocase(part, "shift")) shift = true;
      else break;
      rest = rest.substr(slash + 1);
    }
    const uint32_t vk = journal_key_code(rest);
    if (vk == 0) return;
    press(vk, alt, ctrl, shift, false);
  }

  std::vector<JournalEvent>& out_;
  uint32_t counter_ = 0;
  bool held_[256] = {};
  bool shift_held_ = false;
};

}  // namespace

void journal_from_text(std::string_view text, JournalHeader* header, std::vector<JournalEvent>* events) {
  *header = JournalHeader{};
  header->placement[0] = 0;
  header->os_size = header->ncm_size = header->im_size = 0;   // header fields no line gives stay 0
  events->clear();
  TextReader reader(events);
  bool in_header = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (in_header) {
      if (line.empty() || line.front() == ' ') {
        in_header = false;
        continue;
      }
      header_line(line, header);
      continue;
    }
    if (line.empty() || line.front() == '!' || begins(line, "//")) continue;
    reader.line(line);
  }
}

}  // namespace tv::ide
