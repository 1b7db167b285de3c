// The pure pieces of the back end: channel names, connection strings, quoted
// SQL names, buffer sizes, decimal slots and date-times.
#include <cstring>

#include "tables/odbc/odbc.h"

namespace tv::odbc {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool starts_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (upper(text[i]) != upper(prefix[i])) return false;
  return true;
}

std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) return s.substr(1, s.size() - 2);
  return s;
}

// The three parts of a name: table, separator word, data-source text, and
// where the data-source text starts.
struct Parts {
  std::string_view table, word, source;
  size_t source_at = std::string_view::npos;
};

Parts split_parts(std::string_view name) {
  while (!name.empty() && (blank(name.back()) || name.back() == '\n' || name.back() == '\r' || name.back() == '\0'))
    name.remove_suffix(1);
  Parts p;
  size_t i = 0;
  while (i < name.size() && blank(name[i])) ++i;
  const size_t table_start = i;
  if (i < name.size() && (name[i] == '\'' || name[i] == '"')) {
    const size_t close = name.find(name[i], i + 1);
    i = close == std::string_view::npos ? name.size() : close + 1;
  } else {
    while (i < name.size() && !blank(name[i])) ++i;
  }
  p.table = unquote(name.substr(table_start, i - table_start));
  while (i < name.size() && blank(name[i])) ++i;
  const size_t word_start = i;
  while (i < name.size() && !blank(name[i])) ++i;
  p.word = name.substr(word_start, i - word_start);
  while (i < name.size() && blank(name[i])) ++i;
  if (i < name.size()) {
    p.source_at = i;
    p.source = name.substr(i);
  }
  return p;
}

}  // namespace

OdbcName odbc$split_name(std::string_view name) {
  const Parts p = split_parts(name);
  OdbcName out;
  out.table.assign(p.table);
  const std::string_view source = unquote(p.source);
  const size_t q = source.find('?');
  out.data_source.assign(source.substr(0, q));
  if (q == std::string_view::npos) return out;
  out.has_request = true;
  const std::string_view request = source.substr(q + 1);
  if (request.size() < 6 || !starts_nocase(request, "user=")) return out;
  const size_t amp = request.find('&');
  out.user.assign(request.substr(5, amp == std::string_view::npos ? std::string_view::npos : amp - 5));
  if (amp == std::string_view::npos) return out;
  const std::string_view rest = request.substr(amp + 1);
  if (rest.size() >= 10 && starts_nocase(rest, "password=")) out.password.assign(rest.substr(9));
  return out;
}

std::string odbc$shown_name(std::string_view name) {
  const Parts p = split_parts(name);
  if (p.source_at == std::string_view::npos) return std::string(name);
  const size_t q = name.find('?', p.source_at);
  return std::string(name.substr(0, q));
}

bool odbc$valid_dsn(std::string_view dsn) {
  if (dsn.empty()) return false;
  for (const char c : dsn) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == ';' || c == '{' || c == '}' || c == '=') return false;
  }
  return true;
}

bool odbc$append_name(std::string& text, std::string_view name, std::string_view quote, bool brackets,
                      NameFolding folding) {
  if (name.empty()) return false;
  bool plain = true;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) plain = false;
    if (folding == NameFolding::kLower && c >= 'A' && c <= 'Z') plain = false;
    if (folding == NameFolding::kUpper && c >= 'a' && c <= 'z') plain = false;
  }
  std::string body;
  if (brackets) {
    body += '[';
    for (const char c : name) {
      body += c;
      if (c == ']') body += ']';
    }
    body += ']';
  } else {
    body.assign(name);
  }
  if (plain) {
    text += body;
    return true;
  }
  // A driver without identifier quoting answers a blank.
  while (!quote.empty() && quote.back() == ' ') quote.remove_suffix(1);
  if (quote.empty()) return false;
  text += quote;
  for (const char c : body) {
    text += c;
    if (c == quote.front()) text += c;
  }
  text += quote;
  return true;
}

bool odbc$declared_decimal(std::string_view t, int* sql_type, int64_t* precision, int* scale) {
  auto skip = [&] {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  };
  auto number = [&](int64_t* out) {
    skip();
    if (t.empty() || t.front() < '0' || t.front() > '9') return false;
    int64_t n = 0;
    while (!t.empty() && t.front() >= '0' && t.front() <= '9' && n < 1000) {
      n = n * 10 + (t.front() - '0');
      t.remove_prefix(1);
    }
    *out = n;
    skip();
    return true;
  };
  skip();
  int type = 0;
  if (starts_nocase(t, "DECIMAL")) {
    type = SQL_DECIMAL;
    t.remove_prefix(7);
  } else if (starts_nocase(t, "NUMERIC")) {
    type = SQL_NUMERIC;
    t.remove_prefix(7);
  } else {
    return false;
  }
  skip();
  if (t.empty() || t.front() != '(') return false;
  t.remove_prefix(1);
  int64_t p = 0, s = 0;
  if (!number(&p) || p < 1 || p > 999) return false;
  if (!t.empty() && t.front() == ',') {
    t.remove_prefix(1);
    if (!number(&s) || s > p) return false;
  }
  if (t.empty() || t.front() != ')') return false;
  t.remove_prefix(1);
  skip();
  if (!t.empty()) return false;
  *sql_type = type;
  *precision = p;
  *scale = static_cast<int>(s);
  return true;
}

int64_t odbc$buffer_size(int sql_type, int64_t n) {
  switch (sql_type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: return n + 1;
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_BIGINT: return n + 8;
    case SQL_INTEGER: case SQL_REAL: return 4;
    case SQL_SMALLINT: case SQL_BIT: case SQL_TINYINT: return 2;
    case SQL_FLOAT: case SQL_DOUBLE: return 8;
    case SQL_DATETIME: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: return 16;
    case SQL_GUID: return n;
    default: return (n > 0 && n < 4000) ? n + 1 : 4000;
  }
}

bool odbc$decimal_slot(std::string_view text, int digits, char* slot, int64_t slot_size) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The slot's text is built here (a row is read with every digit column
  // through this: no allocation); a longer one cannot fit any slot.
  char out[128];
  size_t n = 0;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-') out[n++] = '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  for (const char c : whole)
    if (c < '0' || c > '9') return false;
  for (const char c : fraction)
    if (c < '0' || c > '9') return false;
  if (digits < 0) digits = 0;
  const std::string_view integral = whole.empty() ? std::string_view("0") : whole;
  if (n + integral.size() + static_cast<size_t>(digits) > sizeof out) return false;
  std::memcpy(out + n, integral.data(), integral.size());
  n += integral.size();
  for (int k = 0; k < digits; ++k) out[n++] = static_cast<size_t>(k) < fraction.size() ? fraction[k] : '0';
  // Places beyond the column's digits must be zeros (a driver may pad).
  for (size_t k = static_cast<size_t>(digits); k < fraction.size(); ++k)
    if (fraction[k] != '0') return false;
  if (static_cast<int64_t>(n) > slot_size) return false;
  std::memset(slot, ' ', static_cast<size_t>(slot_size));
  std::memcpy(slot + slot_size - static_cast<int64_t>(n), out, n);
  return true;
}

std::string odbc$numeric_text(std::string_view slot, int digits) {
  std::string d;
  bool negative = false;
  for (const char c : slot) {
    if (c == '\0') break;
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9' && d.size() < 80) d += c;
  }
  if (d.empty()) return "0";
  if (digits < 0) digits = 0;
  std::string out = negative ? "-" : "";
  const auto s = static_cast<size_t>(digits);
  if (s == 0) return out + d;
  if (d.size() <= s) return out + "0." + std::string(s - d.size(), '0') + d;
  return out + d.substr(0, d.size() - s) + "." + d.substr(d.size() - s);
}

uint64_t odbc$filetime(const SQL_TIMESTAMP_STRUCT& ts) {
  // Days from 1601-01-01 by the civil calendar.
  const int64_t y0 = ts.year - (ts.month <= 2 ? 1 : 0);
  const int64_t era = (y0 >= 0 ? y0 : y0 - 399) / 400;
  const int64_t yoe = y0 - era * 400;
  const int64_t m = ts.month;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + ts.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days_1970 = era * 146097 + doe - 719468;
  const int64_t days = days_1970 + 134774;  // 1601-01-01 .. 1970-01-01
  const int64_t seconds = days * 86400 + ts.hour * 3600 + ts.minute * 60 + ts.second;
  return static_cast<uint64_t>(seconds * 10000000 + ts.fraction / 100);
}

SQL_TIMESTAMP_STRUCT odbc$timestamp(uint64_t filetime) {
  SQL_TIMESTAMP_STRUCT ts{};
  const int64_t ticks = static_cast<int64_t>(filetime);
  int64_t seconds = ticks / 10000000;
  ts.fraction = static_cast<SQLUINTEGER>((ticks % 10000000) * 100);
  int64_t days = seconds / 86400 - 134774;  // days from 1970-01-01
  seconds %= 86400;
  ts.hour = static_cast<SQLUSMALLINT>(seconds / 3600);
  ts.minute = static_cast<SQLUSMALLINT>(seconds / 60 % 60);
  ts.second = static_cast<SQLUSMALLINT>(seconds % 60);
  // The civil date of a day count from 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  ts.year = static_cast<SQLSMALLINT>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  ts.month = static_cast<SQLUSMALLINT>(m);
  ts.day = static_cast<SQLUSMALLINT>(d);
  return ts;
}

}  // namespace tv::odbc
