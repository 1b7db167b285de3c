// Rows into clusters from delimited text: the value conversion shared with the
// JSON import, column-range lists, MATCH pairs, and the delimited parser over
// a channel's lines or a DATA text.
//
// The delimited parser, per character (sep = the separator, term = a custom
// record terminator; with the default terminator every line end ends a
// record):
//
//   outside quotes   sep          -> the field ends
//                    line end     -> the field and the record end
//                    term         -> the field and the record end
//                    '"' first    -> quoting opens
//                    other        -> added to the field
//   inside quotes    '""'         -> one '"' added
//                    '"'          -> quoting closes (the field goes on)
//                    line end     -> CR LF added; the field goes on
//                    sep (TSV)    -> quoting closes and the field ends
//                    other        -> added
//   with term, CR and LF are dropped everywhere and term ends the record
//   even inside quotes.
#include <cstring>

#include "compiler/symbol_table.h"
#include "numeric/real_parse.h"
#include "runtime/channel_open.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "tables/cluster_io.h"
#include "tables/cluster_line_reader.h"

namespace tv::tables {

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }

// The column's name without the cluster part and a trailing type character.
std::string_view bare_column_name(int32_t symbol) {
  std::string_view name = compiler::symbol$record(symbol)->view();
  if (const size_t at = name.find('>'); at != std::string_view::npos) name.remove_prefix(at + 1);
  if (!name.empty() && (name.back() == '$' || name.back() == '%' || name.back() == '?')) name.remove_suffix(1);
  return name;
}

bool same_name_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::string row_column(int32_t line, int32_t field) {
  return "Row " + std::to_string(line) + ", column " + std::to_string(field);
}

// The delimited parser's state across the buffers of one import.
class DelimitedParser {
 public:
  DelimitedParser(Cluster& c, const FieldMap& map, char separator, int terminator, bool tab)
      : c_(c), map_(map), sep_(separator), term_(terminator), tab_(tab) {
    // Characters that stop a run of ordinary ones (the scan-ahead tables).
    for (bool* t : {plain_stop_, quoted_stop_}) std::memset(t, 0, 256);
    for (bool* t : {plain_stop_, quoted_stop_}) {
      t[static_cast<uint8_t>('"')] = true;
      t[static_cast<uint8_t>('\r')] = true;
      t[static_cast<uint8_t>('\n')] = true;
      if (term_ >= 0) t[static_cast<uint8_t>(term_)] = true;
    }
    plain_stop_[static_cast<uint8_t>(sep_)] = true;
    if (tab_) quoted_stop_[static_cast<uint8_t>(sep_)] = true;
  }

  // Takes one buffer: a line of a channel (its end counts as a line end)
  // or the whole DATA text. 0 or a status with its text.
  int take(std::string_view text, bool line_ends_here, int32_t& line, std::string& error_text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
      const bool* stops = quoted_ ? quoted_stop_ : plain_stop_;
      size_t j = i;
      while (j < n && !stops[static_cast<uint8_t>(text[j])]) ++j;
      if (j > i) {
        if (int st = add(text.substr(i, j - i), line, error_text); st != 0) return st;
        i = j;
        continue;
      }
      const char ch = text[i++];
      const bool line_end = ch == '\r' || ch == '\n';
      if (line_end && ch == '\r' && i < n && text[i] == '\n') ++i;
      if (term_ >= 0) {
        if (line_end) continue;  // CR and LF are dropped everywhere
        if (ch == static_cast<char>(term_)) {
          quoted_ = false;
          if (int st = end_record(line, error_text); st != 0) return st;
          continue;
        }
      }
      if (quoted_) {
        if (ch == '"') {
          if (i < n && text[i] == '"') {
            ++i;
            if (int st = add("\"", line, error_text); st != 0) return st;
          } else {
            quoted_ = false;
          }
        } else if (line_end) {
          ++line;
          if (int st = add("\r\n", line, error_text); st != 0) return st;
        } else {  // the separator of tab-separated text
          quoted_ = false;
          if (int st = end_field(line, error_text); st != 0) return st;
        }
        continue;
      }
      if (line_end) {
        if (started_)
          if (int st = end_record(line, error_text); st != 0) return st;
        ++line;
        continue;
      }
      started_ = true;
      if (ch == sep_) {
        if (int st = end_field(line, error_text); st != 0) return st;
      } else if (ch == '"' && field_.empty() && !was_quoted_) {
        quoted_ = was_quoted_ = true;
      } else {
        if (int st = add(std::string_view(&ch, 1), line, error_text); st != 0) return st;
      }
    }
    if (line_ends_here && term_ < 0) {
      // The end of a line: a quoted field goes on with CR LF, else the
      // record ends.
      if (quoted_) return add("\r\n", line, error_text);
      if (started_) return end_record(line, error_text);
    }
    return 0;
  }

  // The end of the input. A record still open under a custom terminator is
  // completed; a quoted field never closed is stored and reported.
  int finish(int32_t line, std::string& error_text) {
    if (quoted_) {
      const int32_t field = position_ + 1;
      if (int st = end_record(line, error_text); st != 0) return st;
      error_text = row_column(line, field) + " -- quoted field not closed";
      return status::BADFORMAT;
    }
    if (term_ >= 0 && started_) return end_record(line, error_text);
    return 0;
  }

  int32_t last_row() const { return last_row_; }

 private:
  int add(std::string_view piece, int32_t line, std::string& error_text) {
    started_ = true;
    if (skip_) return 0;
    if (field_.size() + piece.size() > kFieldTextMax) {
      error_text = row_column(line, position_ + 1) + " -- field too long";
      return status::STROVF;
    }
    field_.append(piece);
    return 0;
  }

  int end_field(int32_t line, std::string& error_text) {
    ++position_;
    int st = 0;
    if (!skip_) {
      if (row_ == 0) {
        if ((st = cluster_append_unbound(c_, row_)) != 0) {
          error_text = st == status::NOTALLOWED ? "Only a million cluster rows are allowed in SAFE mode"
                                                : row_column(line, position_);
          return st;
        }
        last_row_ = row_;
      }
      if (position_ <= kImportPositions && map_[static_cast<size_t>(position_)] != 0) {
        ++taken_;
        if (taken_ > static_cast<int32_t>(c_.columns.size())) {
          skip_ = true;
        } else if ((st = cluster$store_text(field_, c_, row_, taken_)) != 0) {
          error_text = row_column(line, position_);
        }
      }
    }
    field_.clear();
    was_quoted_ = false;
    return st;
  }

  int end_record(int32_t line, std::string& error_text) {
    int st = 0;
    if (started_) st = end_field(line, error_text);
    position_ = taken_ = row_ = 0;
    skip_ = started_ = quoted_ = was_quoted_ = false;
    return st;
  }

  Cluster& c_;
  const FieldMap& map_;
  const char sep_;
  const int term_;  // custom record terminator, -1 for line ends
  const bool tab_;
  bool plain_stop_[256];
  bool quoted_stop_[256];
  std::string field_;
  int32_t position_ = 0;   // fields ended in this record
  int32_t taken_ = 0;      // fields taken into columns
  int32_t row_ = 0;        // the record's row, 0 before its first field
  int32_t last_row_ = 0;   // the last row appended
  bool started_ = false;   // the record has a character
  bool quoted_ = false;    // inside quotes
  bool was_quoted_ = false;  // the field opened quoting once
  bool skip_ = false;      // more fields than columns: the rest is dropped
};

}  // namespace

int cluster_import_delimited(Cluster& c, LineReader& reader, const FieldMap& map, char separator, int terminator,
                             bool tab, int32_t& lines, int32_t& last_row, std::string& error_text) {
  DelimitedParser parser(c, map, separator, terminator, tab);
  int st = 0;
  for (;;) {
    std::string_view text;
    st = reader.next(text);
    if (st == status::EOFINP) {
      st = parser.finish(lines, error_text);
      break;
    }
    if (st != 0) {
      st = reader.report(st, lines + 1, error_text);
      break;
    }
    int32_t line = ++lines;
    if ((st = parser.take(text, true, line, error_text)) != 0) break;
  }
  last_row = parser.last_row();
  return st;
}

int cluster$store_text(std::string_view text, Cluster& c, int32_t row, int32_t column) {
  while (!text.empty() && (text.back() == '\0' || text.back() == '\t' || text.back() == '\n' || text.back() == ' '))
    text.remove_suffix(1);
  if (column < 1 || column > static_cast<int32_t>(c.columns.size())) return 0;
  ClusterColumn& col = c.columns[static_cast<size_t>(column - 1)];
  const size_t r = static_cast<size_t>(row);
  if (col.dtype == compiler::kString) {
    col.texts[r].assign(text);
    return 0;
  }
  if (text.size() >= 64) return status::CVTERROR;
  // The number: characters before the first digit are passed over (a '-'
  // among them makes it negative; a '.' before a digit starts it); then
  // digits and the first '.' are kept, money and grouping marks and later
  // '.'s passed over, and anything else ends it.
  char digits[66];
  size_t n = 1;
  bool negative = false, point = false;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (is_digit(ch) || (ch == '.' && i + 1 < text.size() && is_digit(text[i + 1]))) break;
    if (ch == '-') negative = true;
  }
  size_t whole = 0;  // significant whole digits
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (is_digit(ch)) {
      digits[n++] = ch;
      if (!point && (whole > 0 || ch != '0')) ++whole;
    } else if (ch == '.') {
      if (point) continue;
      point = true;
      digits[n++] = '.';
    } else if (std::strchr("$(),[]{}", ch) != nullptr || static_cast<uint8_t>(ch) == 0x80) {
      continue;
    } else {
      break;
    }
    if (n > 63) return status::STROVF;
  }
  digits[0] = negative ? '-' : ' ';
  if (col.dtype == compiler::kInteger) {
    int32_t v = 0;
    if (n > 1 && runtime::parse_int32(&v, static_cast<int32_t>(n), digits) == 0) return status::CVTERROR;
    col.ints[r] = v;
    return 0;
  }
  numeric::REAL v{0, 0};
  // Eighteen whole digits is the most a REAL holds.
  if (whole > 18) return status::CVTERROR;
  if (n > 1 && numeric::val_to_real(v, static_cast<int>(n), digits) == 0) return status::CVTERROR;
  col.reals[r] = RealBits{v.whole, v.fraction};
  return 0;
}

int cluster$field_map(FieldMap& map, std::string_view list, uint8_t value) {
  if (list.empty()) return status::LBOUNDERR;
  if (map.size() < kFieldPositions + 1) map.resize(kFieldPositions + 1, 0);
  int32_t number = 0, first = 0;
  bool have = false, range = false;
  auto end_item = [&]() -> int {
    if (!have) return status::LBOUNDERR;
    const int32_t from = range ? first : number;
    for (int32_t p = from; p <= number; ++p) map[static_cast<size_t>(p)] = value;
    number = first = 0;
    have = range = false;
    return 0;
  };
  for (const char ch : list) {
    if (ch == ' ') continue;
    if (is_digit(ch) || (upper(ch) >= 'A' && upper(ch) <= 'Z')) {
      number = is_digit(ch) ? number * 10 + (ch - '0') : number * 26 + (upper(ch) - 'A' + 1);
      if (number > kFieldPositions) return status::UBOUNDERR;
      have = true;
    } else if (ch == '-') {
      if (!have) return status::LBOUNDERR;
      first = number;
      number = 0;
      have = false;
      range = true;
    } else if (ch == ',') {
      if (const int st = end_item(); st != 0) return st;
    } else {
      return status::BADEXPR;
    }
  }
  return end_item();
}

int build_field_map(FieldMap& map, const std::optional<std::string_view>& include,
                    const std::optional<std::string_view>& exclude) {
  map.assign(kFieldPositions + 1, include && !exclude ? 0 : 1);
  map[0] = 0;
  if (include)
    if (const int st = cluster$field_map(map, *include, 1); st != 0) return st;
  if (exclude)
    if (const int st = cluster$field_map(map, *exclude, 0); st != 0) return st;
  return 0;
}

int cluster$parse_match(const Cluster& c, int32_t, std::string_view text, std::vector<MatchPair>& pairs,
                        std::string& error_text) {
  pairs.clear();
  // Blanks, control characters and quotes are no part of any name.
  std::string clean;
  for (const char ch : text)
    if (static_cast<uint8_t>(ch) > ' ' && ch != '"' && ch != '\'') clean += ch;
  size_t at = 0;
  while (at < clean.size()) {
    size_t end = clean.find(',', at);
    if (end == std::string::npos) end = clean.size();
    std::string_view item(clean.data() + at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    std::string_view column = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view("*") : item.substr(eq + 1);
    if (!column.empty() && column.back() == '$') column.remove_suffix(1);
    if (value == "*") value = column;
    int32_t found = 0;
    for (size_t k = 0; k < c.columns.size() && found == 0; ++k)
      if (same_name_nocase(bare_column_name(c.columns[k].symbol), column)) found = static_cast<int32_t>(k + 1);
    if (found == 0) {
      error_text = "Match option error.  Cluster variable '" + std::string(column) + "' does not exist";
      return status::BADFORMAT;
    }
    for (const MatchPair& p : pairs)
      if (p.name == value) {
        error_text = "Match option error.  Duplicate value-name '" + std::string(value) + "'";
        return status::BADFORMAT;
      }
    pairs.push_back(MatchPair{found, std::string(value)});
  }
  return 0;
}

int cluster$import_text(int32_t n, const ImportSource& source, const ImportOptions& options, int32_t& lines,
                        std::string& error_text) {
  lines = 0;
  FieldMap map;
  if (const int st = build_field_map(map, options.include, options.exclude); st != 0) return st;
  Cluster* cp = cluster_use(n);
  if (cp == nullptr) return status::NEEDSTRUCT;
  Cluster& c = *cp;
  for (ClusterColumn& col : c.columns) col.stale = true;
  std::vector<MatchPair> pairs;
  if (options.match)
    if (const int st = cluster$parse_match(c, n, *options.match, pairs, error_text); st != 0) return st;

  LineReader reader(source.channel, source.data);
  for (int32_t k = 0; k < options.header_lines; ++k) {
    std::string_view line;
    const int st = reader.next(line);
    if (st == status::EOFINP) return 0;
    if (st != 0) return reader.report(st, lines + 1, error_text);
    ++lines;
  }

  // Rows are filled directly; the last one becomes current at the end
  // (invariant (2)).
  const int32_t previous = c.bound_row;
  const int32_t rows_before = c.rows_used;
  cluster_unbind(c);
  int32_t last = 0;
  int st = 0;
  if (options.json) {
    st = cluster$import_json(c, reader, map, pairs, error_text);
    lines = 0;
    if (c.rows_used > rows_before) last = c.rows_used;
  } else {
    const char separator = options.tab ? '\t' : (options.field && !options.field->empty() ? (*options.field)[0] : ',');
    const int terminator =
        options.record && !options.record->empty() ? static_cast<uint8_t>((*options.record)[0]) : -1;
    st = cluster_import_delimited(c, reader, map, separator, terminator, options.tab, lines, last, error_text);
  }
  if (last > 0) (void)cluster_set_row(c, last);
  else if (previous > 0 && previous <= c.rows_allocated) c.bound_row = previous;
  return st;
}

}  // namespace tv::tables
