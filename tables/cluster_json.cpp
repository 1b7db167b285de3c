// Clusters as JSON: the import of row objects (a character-level state
// machine over the lines read, for exactly the shapes the export writes) and
// the export behind JSON$ and WRITE CLUSTER.
//
// Import states (the character filter drops bytes below a blank and, outside
// values, blanks; a backslash takes the next character as a plain one):
//
//   kStart    '{'                 -> kDocument
//   kDocument '['                 -> kBetween
//   kBetween  '{'                 -> new row, kRow
//   kRow      '"' -> kName;  '{' -> new row;  '}' -> kBetween;  others ignored
//   kName     '"'                 -> kAfterName (more than 8,190 bytes: 217)
//   kAfterName '"' -> kValue (quoted);  '{' -> prefix pushed, kRow;
//             '-', '.', digit, letter -> kValue (unquoted);  others ignored
//   kValue    closing '"' -> kStore;  unquoted: ',' or '}' ends it (handled
//             as kStore)
//   kStore    the value stored; a '}' here pops one prefix level  -> kRow
#include <array>
#include <cstring>

#include "builtins/json_functions.h"
#include "compiler/cluster_parser.h"
#include "compiler/symbol_table.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/utf8.h"
#include "tables/cluster_io.h"
#include "tables/cluster_line_reader.h"

namespace tv::tables {

namespace {

enum State { kStart, kDocument, kBetween, kRow, kName, kAfterName, kValue, kStore };

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

int hex_value(char ch) {
  if (is_digit(ch)) return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The bytes that end a run of plain characters taken at once, one bit per
// kind of run: a name's (a blank too: names drop their blanks), a quoted
// value's, an unquoted value's (its ',' or '}' ends it; a brace or bracket
// in it still counts).
constexpr uint8_t kEndsName = 1, kEndsQuoted = 2, kEndsBare = 4;
constexpr auto kRunEnds = [] {
  std::array<uint8_t, 256> ends{};
  for (int b = 0; b < ' '; ++b) ends[static_cast<size_t>(b)] = kEndsName | kEndsQuoted | kEndsBare;
  ends[' '] = kEndsName;
  ends['"'] = kEndsName | kEndsQuoted;
  ends['\\'] = kEndsName | kEndsQuoted | kEndsBare;
  for (const char ch : {',', '{', '}', '[', ']'}) ends[static_cast<uint8_t>(ch)] |= kEndsBare;
  return ends;
}();

class JsonImport {
 public:
  JsonImport(Cluster& c, const FieldMap& map, const std::vector<MatchPair>& pairs)
      : c_(c), map_(map), pairs_(pairs) {
    by_position_.assign(kImportPositions + 1, -1);
  }

  int run(LineReader& reader, std::string& error_text) {
    int32_t line = 0;
    for (;;) {
      std::string_view text;
      int st = reader.next(text);
      if (st == status::EOFINP) break;
      if (st != 0) return reader.report(st, line + 1, error_text);
      ++line;
      if ((st = take_line(text, line, error_text)) != 0) return st;
    }
    if (braces_ > 0) {
      error_text = "Too many '{' in JSON file.";
      return status::BADFORMAT;
    }
    if (brackets_ > 0) {
      error_text = "Too many '[', in JSON file.";
      return status::BADFORMAT;
    }
    return 0;
  }

 private:
  int take_line(std::string_view text, int32_t line, std::string& error_text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      if (state_ == kValue || state_ == kName) {
        // A run of plain characters of a value or a name goes in at once
        // (kRunEnds: the bytes that end it).
        const uint8_t kind = state_ == kName ? kEndsName : quoted_ ? kEndsQuoted : kEndsBare;
        size_t j = i;
        while (j < n && (kRunEnds[static_cast<uint8_t>(text[j])] & kind) == 0) ++j;
        if (j > i) {
          const std::string_view run = text.substr(i, j - i);
          if (state_ == kValue) {
            if (const int st = add_value(run, line, error_text); st != 0) return st;
          } else {
            if (name_.size() + run.size() > kJsonNameMax) {
              error_text = "Line " + std::to_string(line) + "  Name " + prefix_ + name_ + std::string(run);
              return status::STROVF;
            }
            name_.append(run);
          }
          i = j - 1;
          continue;
        }
      }
      char ch = text[i];
      const auto byte = static_cast<uint8_t>(ch);
      bool escaped = false;
      if (byte < ' ') continue;
      if (ch == '\\' && i + 1 < n) {
        escaped = true;
        ch = text[++i];
        switch (ch) {
          case 'b': ch = '\b'; break;
          case 'f': ch = '\f'; break;
          case 'n': ch = '\n'; break;
          case 'r': ch = '\r'; break;
          case 't': ch = '\t'; break;
          case 'u': {
            // \uXXXX, as other writers of JSON escape characters.
            uint32_t u = 0;
            size_t k = 0;
            for (; k < 4 && i + 1 + k < n && hex_value(text[i + 1 + k]) >= 0; ++k)
              u = u * 16 + static_cast<uint32_t>(hex_value(text[i + 1 + k]));
            if (k == 4 && in_value()) {
              i += 4;
              std::string utf8;
              runtime::utf8_append(utf8, u);
              if (const int st = add_value(utf8, line, error_text); st != 0) return st;
              continue;
            }
            break;
          }
          default: break;
        }
      }
      if (!in_value() && ch == ' ' && !escaped) continue;
      if (!escaped && state_ != kName && !(state_ == kValue && quoted_)) {
        if (const int st = count_brace(ch, text, line, error_text); st != 0) return st;
      }
      if (const int st = step(ch, escaped, line, error_text); st != 0) return st;
    }
    return 0;
  }

  bool in_value() const { return state_ == kValue; }

  int count_brace(char ch, std::string_view text, int32_t line, std::string& error_text) {
    if (ch == '{') ++braces_;
    else if (ch == '[') ++brackets_;
    else if (ch == '}') --braces_;
    else if (ch == ']') --brackets_;
    if (braces_ < 0 || brackets_ < 0) [[unlikely]]
      return too_many_closing(text, line, error_text);
    return 0;
  }

  [[gnu::cold, gnu::noinline]] int too_many_closing(std::string_view text, int32_t line, std::string& error_text) const {
    error_text = std::string("Too many '") + (braces_ < 0 ? '}' : ']') + "', JSON line " + std::to_string(line) +
                 ": " + std::string(text);
    return status::BADFORMAT;
  }

  int new_row(std::string& error_text) {
    if (const int st = cluster_append_unbound(c_, row_); st != 0) {
      if (st == status::NOTALLOWED) error_text = "Only a million cluster rows are allowed in SAFE mode";
      return st;
    }
    position_ = 0;
    prefix_.clear();
    return 0;
  }

  int add_value(std::string_view piece, int32_t line, std::string& error_text) {
    const size_t limit = quoted_ ? kJsonQuotedMax : kJsonBareMax;
    if (value_.size() + piece.size() > limit) {
      error_text = "Line " + std::to_string(line) + "  Name " + prefix_ + name_;
      return status::STROVF;
    }
    value_.append(piece);
    return 0;
  }

  int step(char ch, bool escaped, int32_t line, std::string& error_text) {
    switch (state_) {
      case kStart:
        if (ch == '{' && !escaped) state_ = kDocument;
        return 0;
      case kDocument:
        if (ch == '[' && !escaped) state_ = kBetween;
        return 0;
      case kBetween:
        if (ch == '{' && !escaped) {
          state_ = kRow;
          return new_row(error_text);
        }
        return 0;
      case kRow:
        if (escaped) return 0;
        if (ch == '{') return new_row(error_text);
        if (ch == '}') state_ = kBetween;
        else if (ch == '"') {
          name_.clear();
          state_ = kName;
        }
        return 0;
      case kName:
        if (ch == '"' && !escaped) {
          state_ = kAfterName;
          return 0;
        }
        if (name_.size() >= kJsonNameMax) {
          error_text = "Line " + std::to_string(line) + "  Name " + prefix_ + name_;
          return status::STROVF;
        }
        name_ += ch;
        return 0;
      case kAfterName:
        value_.clear();
        if (escaped) return 0;
        if (ch == '"') {
          quoted_ = true;
          state_ = kValue;
        } else if (ch == '{') {
          if (prefix_.size() + name_.size() + 2 > 32768) {
            error_text = "Line " + std::to_string(line) + "  Name " + prefix_ + name_;
            return status::STROVF;
          }
          prefix_ += name_ + "->";
          state_ = kRow;
        } else if (ch == '-' || ch == '.' || is_digit(ch) || is_letter(ch)) {
          quoted_ = false;
          state_ = kValue;
          return add_value(std::string_view(&ch, 1), line, error_text);
        }
        return 0;
      case kValue:
        if (quoted_ && ch == '"' && !escaped) {
          state_ = kStore;
          return 0;
        }
        if (!quoted_ && !escaped && (ch == ',' || ch == '}')) {
          state_ = kStore;
          return step(ch, false, line, error_text);
        }
        return add_value(std::string_view(&ch, 1), line, error_text);
      case kStore: {
        if (const int st = store(line, error_text); st != 0) return st;
        state_ = kRow;
        if (escaped) return 0;
        if (ch == '}') {
          // The object that held the value ends: one prefix level goes.
          if (!prefix_.empty()) {
            const size_t at = prefix_.rfind("->", prefix_.size() - 3);
            prefix_.erase(at == std::string::npos ? 0 : at + 2);
          }
          return 0;
        }
        if (ch == ',') return 0;
        return step(ch, false, line, error_text);
      }
    }
    return 0;
  }

  int store(int32_t line, std::string& error_text) {
    ++position_;
    if (position_ > kImportPositions || map_[static_cast<size_t>(position_)] == 0) return 0;
    int32_t column = 0;
    if (pairs_.empty()) {
      column = included_before(position_);
    } else {
      // The name's column, remembered per position: rows of one layout cost
      // one comparison per value.
      const std::string full = prefix_ + name_;
      int32_t& cached = by_position_[static_cast<size_t>(position_)];
      if (cached >= 0 && pairs_[static_cast<size_t>(cached)].name == full) {
        column = pairs_[static_cast<size_t>(cached)].column;
      } else {
        for (size_t k = 0; k < pairs_.size(); ++k)
          if (pairs_[k].name == full) {
            cached = static_cast<int32_t>(k);
            column = pairs_[k].column;
            break;
          }
      }
    }
    if (column <= 0) return 0;
    std::string_view text = value_;
    // An unquoted true into a number column is 1 (false and null, words
    // without digits, are 0), so a BOOLEAN column JSON$ wrote comes back.
    if (!quoted_ && static_cast<size_t>(column) <= c_.columns.size() &&
        c_.columns[static_cast<size_t>(column) - 1].dtype != compiler::kString) {
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
      if (text == "true") text = "1";
    }
    if (const int st = cluster$store_text(text, c_, row_, column); st != 0) {
      error_text = "Line " + std::to_string(line) + "  Name " + prefix_ + name_;
      return st;
    }
    return 0;
  }

  // Without MATCH the k-th included position of a row goes to column k.
  int32_t included_before(int32_t position) {
    if (included_.empty()) {
      included_.assign(kImportPositions + 1, 0);
      int32_t k = 0;
      for (int32_t p = 1; p <= kImportPositions; ++p) {
        if (map_[static_cast<size_t>(p)] != 0) ++k;
        included_[static_cast<size_t>(p)] = k;
      }
    }
    return included_[static_cast<size_t>(position)];
  }

  Cluster& c_;
  const FieldMap& map_;
  const std::vector<MatchPair>& pairs_;
  std::vector<int32_t> by_position_;  // MATCH pair index per position, -1 unknown
  std::vector<int32_t> included_;     // included positions up to each position
  State state_ = kStart;
  int32_t braces_ = 0, brackets_ = 0;
  int32_t row_ = 0;
  int32_t position_ = 0;
  bool quoted_ = false;
  std::string prefix_, name_, value_;
};

// Appends a JSON string, quotes and all.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  builtins::json$append_escaped(out, text);
  out += '"';
}

// A number as JSON: the system's text, with the 0 that JSON wants before a
// leading '.'.
void append_json_number(std::string& out, int dtype, const void* value) {
  runtime::DESC_S d;
  runtime::descriptor_init(&d);
  runtime::str$value_view(&d, dtype, value);
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(&d, &n, &p);
  std::string_view text(p == nullptr ? "" : p, static_cast<size_t>(n));
  if (text.empty()) text = "0";
  if (text[0] == '-' && text.size() > 1 && text[1] == '.') {
    out += "-0";
    text.remove_prefix(1);
  } else if (text[0] == '.') {
    out += '0';
  }
  out += text;
  runtime::str$free(&d);
}

// Takes out the comma that ends the text (before trailing line ends).
void remove_last_comma(std::string& out) {
  size_t i = out.size();
  while (i > 0 && (out[i - 1] == '\n' || out[i - 1] == '\r' || out[i - 1] == ' ')) --i;
  if (i > 0 && out[i - 1] == ',') out.erase(i - 1, 1);
}

void spaces(std::string& out, int e) { out.append(static_cast<size_t>(e < 80 ? e : 80), ' '); }

}  // namespace

int cluster$import_json(Cluster& c, LineReader& reader, const FieldMap& map, const std::vector<MatchPair>& pairs,
                        std::string& error_text) {
  JsonImport import(c, map, pairs);
  return import.run(reader, error_text);
}

int cluster$to_json(int32_t n, int32_t row, std::string& out) {
  out.clear();
  Cluster* cp = cluster_use(n);
  const compiler::ClusterInfo* info = compiler::cluster$info(n);
  if (cp == nullptr || info == nullptr) return status::NEEDSTRUCT;
  Cluster& c = *cp;
  cluster_sync(c);
  if (c.rows_used == 0) return 0;
  int32_t first = 1, last = c.rows_used;
  if (row >= 0) {
    first = last = row == 0 ? c.current_row : row;
    if (row > c.rows_used) return status::UBOUNDERR;
    if (first < 1 || first > c.rows_used) return 0;  // no current row
  }
  // Column names: lower case, without the cluster part and a type character;
  // "a->b" is field b of the nested object a.
  struct Name {
    std::string object, field;
  };
  std::vector<Name> names;
  // A column declared BOOLEAN is written true (any value but 0) or false.
  std::vector<bool> booleans;
  for (const ClusterColumn& col : c.columns) {
    booleans.push_back((compiler::symbol$record(col.symbol)->sym_flags & compiler::kSymBoolean) != 0);
    std::string_view full = compiler::symbol$record(col.symbol)->view();
    if (const size_t at = full.find('>'); at != std::string_view::npos) full.remove_prefix(at + 1);
    if (!full.empty() && (full.back() == '$' || full.back() == '%' || full.back() == '?')) full.remove_suffix(1);
    std::string lower(full);
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    Name name;
    if (const size_t at = lower.rfind('>'); at != std::string::npos) {
      name.object = lower.substr(0, at >= 1 && lower[at - 1] == '-' ? at - 1 : at);
      name.field = lower.substr(at + 1);
    } else {
      name.field = lower;
    }
    names.push_back(std::move(name));
  }
  std::string cluster_name = info->name;
  if (const size_t at = cluster_name.find('$'); at != std::string::npos) cluster_name.erase(0, at + 1);
  for (char& ch : cluster_name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);

  const bool all = row < 0;
  out += "{\r\n   ";
  append_json_string(out, cluster_name);
  out += all ? ":[\r\n" : ":\r\n";
  for (int32_t r = first; r <= last; ++r) {
    int e = 6;
    spaces(out, e);
    out += "{\r\n";
    std::string open;
    for (size_t k = 0; k < c.columns.size(); ++k) {
      const ClusterColumn& col = c.columns[k];
      const Name& name = names[k];
      spaces(out, e);
      if (name.object != open) {
        if (!open.empty()) {
          remove_last_comma(out);
          out += "},\r\n";
          e -= 3;
          spaces(out, e);
        }
        if (!name.object.empty()) {
          append_json_string(out, name.object);
          out += ": {\r\n";
          e += 3;
          spaces(out, e);
        }
        open = name.object;
      }
      append_json_string(out, name.field);
      out += ':';
      const size_t at = static_cast<size_t>(r);
      switch (col.dtype) {
        case compiler::kInteger:
          if (booleans[k])
            out += col.ints[at] != 0 ? "true" : "false";
          else
            append_json_number(out, compiler::kInteger, &col.ints[at]);
          break;
        case compiler::kReal: append_json_number(out, compiler::kReal, &col.reals[at]); break;
        default: append_json_string(out, col.texts[at]); break;
      }
      out += ",\r\n";
    }
    remove_last_comma(out);
    while (e > 6) {
      spaces(out, e);
      out += "}\r\n";
      e -= 3;
    }
    spaces(out, e);
    out += "},\r\n";
  }
  remove_last_comma(out);
  if (all) out += "   ]\r\n";
  out += "}\r\n";
  // Each exported row was current in turn: the last one stays so.
  return cluster_set_row(c, last);
}

}  // namespace tv::tables
