// Handlers that turn texts into other readable forms: ORD, ORDNAME$ and
// PRETTY$ (character names and visible control characters), WRAP$, QUOTE$
// and UNQUOTE$ (word wrapping and quoting).
#include <algorithm>
#include <string>
#include <string_view>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/text_forms.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

using runtime::DESC_S;

// Names of the codes 0..32.
constexpr const char* kControlNames[33] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI", "DLE",
    "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP"};

// Names of the key codes 150..199.
constexpr const char* kKeyNames[50] = {
    "PF1", "PF2", "PF3", "PF4", "KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6",  "KP7",  "KP8",  "KP9", "ENT",  "MIN",
    "COM", "PER", "UP",  "DOWN", "LEFT", "RIGH", "F1", "F2",  "F3",  "F4",  "F5",   "F6",   "F7",   "F8",  "F9",   "F10",
    "F11", "F12", "F13", "F14", "HELP", "DO",  "F17", "F18", "F19", "F20", "FIND", "INS", "REM", "SEL", "PREV", "NEXT",
    "HOME", "END"};
constexpr int kFirstKey = 150;

void store(DESC_S* result, std::string_view text) {
  IntrinsicFrame::check(runtime::str$copy_text(result, int32_t(text.size()), text.data()));
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return u;
}

}  // namespace

// ord$from_name: the code of a character, a "^X" control notation, a control
// name or a key name. 0 or 233.
int ord$from_name(int32_t& code, std::string_view s) {
  const size_t n = s.size();
  if (n == 0) return status::ILLARGORD;
  if (n == 1) {
    code = static_cast<signed char>(s[0]);
    return 0;
  }
  if (n == 2 && s[0] == '^') {
    code = static_cast<unsigned char>(s[1]) & 31;
    return 0;
  }
  const std::string key = upper(s.substr(0, std::min<size_t>(n, 4)));
  if (key == "NULL") return code = 0, 0;
  if (key == "RETU") return code = 13, 0;
  if (key == "BACK") return code = 139, 0;
  if (key == "TAB" && n == 3) return code = 9, 0;
  if (key == "CTRL") {
    if (n == 5) return code = static_cast<unsigned char>(s[4]) & 31, 0;
    if (n == 6 && (s[4] == '_' || s[4] == '/')) return code = static_cast<unsigned char>(s[5]) & 31, 0;
    return status::ILLARGORD;
  }
  if (n == 3) {
    static constexpr std::pair<const char*, int> kBraces[] = {
        {"LBR", 123}, {"VLN", 124}, {"RBR", 125}, {"TIL", 126}, {"DEL", 127}};
    for (const auto& [name, value] : kBraces)
      if (key == name) return code = value, 0;
  }
  if (upper(s) == "DELETE") return code = 127, 0;
  for (int c = 0; c <= 32; ++c)
    if (key == kControlNames[c]) return code = c, 0;
  for (int k = 0; k < 50; ++k)
    if (key == kKeyNames[k]) return code = kFirstKey + k, 0;
  return status::ILLARGORD;
}

// ord$name_of: the name of a code. 0 or 234.
int ord$name_of(int32_t code, std::string& name) {
  if (code >= 0 && code <= 32) {
    name = kControlNames[code];
  } else if (code >= 33 && code <= 122) {
    name.assign(1, char(code));
  } else if (code >= 123 && code <= 127) {
    static constexpr const char* kNames[] = {"LBR", "VBR", "RBR", "TIL", "DEL"};
    name = kNames[code - 123];
  } else if (code >= kFirstKey && code < kFirstKey + 50) {
    name = kKeyNames[code - kFirstKey];
  } else {
    return status::ILLARGORDNAME$;
  }
  return 0;
}

// str$pretty: s with its control characters in visible form. 0 or 217.
int str$pretty(std::string_view s, std::string& out) {
  if (s.size() > 13106) return status::STROVF;
  out.clear();
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case 0: break;
      case 7: out += "{bel}"; break;
      case 9: out += "{tab}"; break;
      case 12: out += "{ff}"; break;
      case 155: out += "{csi}"; break;
      case 8:
      case 127:
        if (!out.empty()) out.pop_back();
        break;
      case 10: out += '\n'; break;
      case 13:
        if (i + 1 < s.size() && s[i + 1] != '\n') {
          // A lone CR starts the current line over.
          const size_t lf = out.rfind('\n');
          out.erase(lf == std::string::npos ? 0 : lf + 1);
        }
        break;
      case 27:
        if (i == 0) out += char(27);
        else out += "{esc}";
        break;
      case 255: {
        // Telnet negotiation: IAC and the byte after it; DO/DON'T take one
        // more, sub-negotiation two more.
        size_t skip = 1;
        if (i + 1 < s.size()) {
          const unsigned char next = static_cast<unsigned char>(s[i + 1]);
          if ((next == 253 || next == 254) && i + 2 < s.size()) skip = 2;
          else if (next == 250) skip = 3;
        }
        i = std::min(i + skip, s.size() - 1);
        break;
      }
      default:
        if ((c >= 1 && c <= 6) || c == 11 || (c >= 14 && c <= 26)) {
          out += "{^";
          out += char(c + 64);
          out += '}';
        } else if (c >= 32 && c <= 126) {
          out += char(c);
        } else {
          out += '{';
          out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        }
        break;
    }
  }
  return 0;
}

// str$wrap: the words of s in lines of `right - left + 1` characters after a
// margin of `left - 1` blanks, lines ended by CR LF. 0 or 217.
int str$wrap(std::string_view s, int32_t left, int32_t right, std::string& out) {
  const int64_t margin = left >= 2 ? int64_t(left) - 1 : 0;
  const int64_t width = std::max<int64_t>(int64_t(right) - left + 1, 1);
  if (margin > 255 || width > 255 || s.size() > 65535) return status::STROVF;
  const std::string margin_text(size_t(margin), ' ');
  out = margin_text;
  std::string word;
  bool in_blanks = false;  // the pending word has reached its trailing blanks
  int64_t line = 0;
  auto write_word = [&] {
    if (line + int64_t(word.size()) > width) {
      out += "\r\n";
      out += margin_text;
      line = 0;
    }
    out += word;
    line += int64_t(word.size());
    word.clear();
    in_blanks = false;
  };
  for (const char c : s) {
    if (c == ' ') {
      word += c;
      in_blanks = true;
    } else if (c == '\n') {
      write_word();
      out += "\r\n";
      out += margin_text;
      line = 0;
    } else {
      if (in_blanks) write_word();
      if (int64_t(word.size()) >= width) write_word();  // a word longer than a line is cut
      word += c;
    }
  }
  write_word();
  return 0;
}

// ORD(s)
uint8_t* fn$ord() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  int32_t code = 0;
  IntrinsicFrame::check(ord$from_name(code, std::string_view(s.p, size_t(s.n))));
  f.store_integer(code);
  return f.finish();
}

// ORDNAME$(code)
uint8_t* fn$ordname$() {
  IntrinsicFrame f;
  std::string name;
  IntrinsicFrame::check(ord$name_of(f.integer(1), name));
  store(f.result_string(), name);
  return f.finish();
}

// PRETTY$(s); a second argument is not supported yet (270).
uint8_t* fn$pretty$() {
  IntrinsicFrame f;
  if (f.has(2)) runtime::signal_error(status::NOTYETSUP);
  const ArgText s = arg_text(f.string(1));
  std::string out;
  IntrinsicFrame::check(str$pretty(std::string_view(s.p, size_t(s.n)), out));
  store(f.result_string(), out);
  return f.finish();
}

// WRAP$(s, left, right)
uint8_t* fn$wrap$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  std::string out;
  IntrinsicFrame::check(str$wrap(std::string_view(s.p, size_t(s.n)), f.integer(2), f.integer(3), out));
  store(f.result_string(), out);
  return f.finish();
}

// QUOTE$(s): in double quotes, inner double quotes doubled.
uint8_t* fn$quote$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  std::string out = "\"";
  for (int32_t i = 0; i < s.n; ++i) {
    out += s.p[i];
    if (s.p[i] == '"') out += '"';
  }
  out += '"';
  store(f.result_string(), out);
  return f.finish();
}

// UNQUOTE$(s): the enclosing quotes (" or ') removed and doubled ones made single.
uint8_t* fn$unquote$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  if (s.n <= 1 || (s.p[0] != '"' && s.p[0] != '\'')) {
    store(f.result_string(), std::string_view(s.p, size_t(s.n)));
    return f.finish();
  }
  const char q = s.p[0];
  std::string_view rest(s.p + 1, size_t(s.n - 1));
  if (!rest.empty() && rest.back() == q) rest.remove_suffix(1);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    out += rest[i];
    if (rest[i] == q && i + 1 < rest.size() && rest[i + 1] == q) ++i;
  }
  store(f.result_string(), out);
  return f.finish();
}

}  // namespace tv::builtins
