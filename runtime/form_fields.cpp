// Web form fields: URL-encoded pairs and multipart parts (see form_fields.h).
#include "runtime/form_fields.h"

#include <cstdint>

namespace tv::runtime {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != lower(prefix[i])) return false;
  return true;
}

size_t find_nocase(std::string_view s, std::string_view what) {
  if (what.size() > s.size()) return std::string_view::npos;
  for (size_t i = 0; i + what.size() <= s.size(); ++i)
    if (starts_nocase(s.substr(i), what)) return i;
  return std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Appends a field under the limits (1) and (2) of the header.
int add_field(std::vector<FormField>* out, std::string name, std::string value) {
  if (name.size() > kFormMaxName || out->size() >= kFormMaxFields) return kFormBadPart;
  out->push_back(FormField{std::move(name), std::move(value)});
  return kFormOk;
}

// One line of the body from pos: the line without its LF (and a CR before it)
// and the position after the LF. False when no LF follows.
bool next_line(std::string_view body, size_t pos, std::string_view* line, size_t* after) {
  const size_t lf = body.find('\n', pos);
  if (lf == std::string_view::npos) return false;
  size_t end = lf;
  if (end > pos && body[end - 1] == '\r') --end;
  *line = body.substr(pos, end - pos);
  *after = lf + 1;
  return true;
}

// A header's value: after its name and colon, blanks dropped, up to ";" or the end.
std::string_view header_value(std::string_view line, size_t name_length) {
  std::string_view v = line.substr(name_length);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  const size_t semi = v.find(';');
  return trim(semi == std::string_view::npos ? v : v.substr(0, semi));
}

// The parameters of a Content-Disposition line after "form-data;": name and
// filename, quoted (up to the closing quote) or bare (up to ";"). False for a
// quote that is never closed or a disposition other than form-data.
bool disposition_params(std::string_view line, std::string* name, bool* has_file, std::string* filename) {
  static constexpr std::string_view kHeader = "Content-Disposition:";
  std::string_view rest = line.substr(kHeader.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!starts_nocase(rest, "form-data;")) return false;
  rest.remove_prefix(10);
  bool has_name = false;
  *has_file = false;
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == ';')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const size_t eq = rest.find('=');
    const size_t semi = rest.find(';');
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A parameter without a value: skipped.
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      continue;
    }
    const std::string_view key = trim(rest.substr(0, eq));
    rest.remove_prefix(eq + 1);
    std::string_view value;
    if (!rest.empty() && rest.front() == '"') {
      const size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) return false;
      value = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
    } else {
      const size_t end = rest.find(';');
      value = trim(end == std::string_view::npos ? rest : rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (key.size() == 4 && starts_nocase(key, "name") && !has_name) {
      name->assign(value);
      has_name = true;
    } else if (key.size() == 8 && starts_nocase(key, "filename") && !*has_file) {
      filename->assign(value);
      *has_file = true;
    }
  }
  return has_name && !name->empty();
}

// Position of the next delimiter line at or after from: "--" boundary at a
// line start, followed by "--", blanks, the line end or the body's end (so a
// line that merely begins with the delimiter's text is data). npos when none.
size_t find_delimiter(std::string_view body, std::string_view delimiter, size_t from) {
  size_t at = from;
  for (;;) {
    const size_t hit = body.find(delimiter, at);
    if (hit == std::string_view::npos) return hit;
    const size_t after = hit + delimiter.size();
    const bool line_start = hit == 0 || body[hit - 1] == '\n';
    const bool ends = after == body.size() || body[after] == '\r' || body[after] == '\n' || body[after] == ' ' ||
                      body[after] == '\t' || body.substr(after, 2) == "--";
    if (line_start && ends) return hit;
    at = hit + 1;
  }
}

}  // namespace

int form_content_kind(std::string_view content_type, std::string_view* boundary) {
  if (starts_nocase(content_type, "application/x-www-form-urlencoded")) return 1;
  if (!starts_nocase(content_type, "multipart/form-data;")) return 0;
  const size_t at = find_nocase(content_type, "boundary=");
  if (at == std::string_view::npos) return 0;
  std::string_view b = content_type.substr(at + 9);
  if (!b.empty() && b.front() == '"') {
    const size_t close = b.find('"', 1);
    if (close == std::string_view::npos) return 0;
    b = b.substr(1, close - 1);
  } else {
    const size_t semi = b.find(';');
    if (semi != std::string_view::npos) b = b.substr(0, semi);
    b = trim(b);
  }
  if (b.empty() || b.size() > kFormMaxBoundary) return 0;  // rule (3)
  if (boundary != nullptr) *boundary = b;
  return 2;
}

std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

int form_parse_urlencoded(std::string_view text, std::vector<FormField>* out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('&', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) return kFormOk;
    std::string name = form_decode(pair.substr(0, eq));
    if (int st = add_field(out, std::move(name), form_decode(pair.substr(eq + 1))); st != kFormOk) return st;
    pos = end + 1;
  }
  return kFormOk;
}

int form_parse_multipart(std::string_view body, std::string_view boundary, std::vector<FormField>* out) {
  if (boundary.empty() || boundary.size() > kFormMaxBoundary) return kFormNoBoundary;
  std::string delimiter = "--";
  delimiter.append(boundary);
  // Rule (5): the first boundary line opens the parts; lines before it are skipped.
  size_t at = find_delimiter(body, delimiter, 0);
  if (at == std::string_view::npos) return kFormNoBoundary;
  if (body.substr(at + delimiter.size(), 2) == "--") return kFormNoBoundary;
  for (;;) {
    std::string_view line;
    size_t pos = 0;
    if (!next_line(body, at, &line, &pos)) return kFormBadPart;  // the boundary line never ends
    // The part's header lines.
    const size_t headers_start = pos;
    size_t headers_end = pos;
    size_t data_start = pos;
    bool first = true;
    std::string name, filename, content_type, encoding;
    bool has_file = false;
    bool has_length = false;
    uint64_t content_length = 0;
    for (;;) {
      size_t after = 0;
      if (!next_line(body, pos, &line, &after)) return kFormBadPart;
      if (line.empty()) {
        headers_end = pos;
        data_start = after;
        break;
      }
      if (starts_nocase(line, "Content-Unknown-Header-For-My-Sake:")) return kFormBadPart;
      if (starts_nocase(line, "Content-Disposition:")) {
        if (!first || !disposition_params(line, &name, &has_file, &filename)) return kFormBadPart;
      } else if (first) {
        // A part must open with its Content-Disposition.
        return kFormBadPart;
      } else if (starts_nocase(line, "Content-Type:")) {
        content_type.assign(header_value(line, 13));
      } else if (starts_nocase(line, "Content-Length:")) {
        const std::string_view v = header_value(line, 15);
        if (v.empty() || v.size() >= 16) return kFormBadPart;  // rule (4)
        content_length = 0;
        for (char c : v) {
          if (c < '0' || c > '9') return kFormBadPart;
          content_length = content_length * 10 + static_cast<uint64_t>(c - '0');
        }
        has_length = true;
      } else if (starts_nocase(line, "Content-Transfer-Encoding:")) {
        encoding.assign(header_value(line, 26));
      } else {
        // Any other line ends the header block and is the data's first line.
        headers_end = pos;
        data_start = pos;
        break;
      }
      first = false;
      pos = after;
    }
    if (name.empty()) return kFormBadPart;
    // The data runs to the line end before the next boundary line.
    const size_t next = find_delimiter(body, delimiter, data_start);
    if (next == std::string_view::npos) return kFormBadPart;
    std::string_view data = body.substr(data_start, next - data_start);
    if (has_length) {
      if (content_length > data.size()) return kFormBadPart;  // rule (4)
      data = data.substr(0, static_cast<size_t>(content_length));
    } else if (has_file) {
      if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
      if (!data.empty() && data.back() == '\r') data.remove_suffix(1);
    } else {
      while (data.size() >= 2 && data.substr(data.size() - 2) == "\r\n") data.remove_suffix(2);
      if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
    }
    if (int st = add_field(out, name, std::string(data)); st != kFormOk) return st;
    if (has_file) {
      const std::string_view raw = body.substr(headers_start, headers_end - headers_start);
      if (raw.empty()) return kFormBadPart;
      if (int st = add_field(out, name + ".filename", filename); st != kFormOk) return st;
      if (int st = add_field(out, name + ".headers", std::string(raw)); st != kFormOk) return st;
      if (!content_type.empty())
        if (int st = add_field(out, name + ".content_type", content_type); st != kFormOk) return st;
      if (!encoding.empty())
        if (int st = add_field(out, name + ".content_encoding", encoding); st != kFormOk) return st;
      if (has_length)
        if (int st = add_field(out, name + ".content_length", std::to_string(content_length)); st != kFormOk)
          return st;
    }
    at = next;
    if (body.substr(at + delimiter.size(), 2) == "--") return kFormOk;  // the closing boundary line
  }
}

}  // namespace tv::runtime
