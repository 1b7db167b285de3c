#include "mail/received_mail.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>

#include "mail/codecs.h"
#include "platform/system_info.h"

namespace tv::mail {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a message (or part) at its first empty line.
void split_head(std::string_view text, std::string_view* head, std::string_view* body) {
  if (text.rfind("\r\n", 0) == 0) {
    *head = {};
    *body = text.substr(2);
    return;
  }
  size_t p = text.find("\r\n\r\n");
  if (p == std::string_view::npos) {
    *head = text;
    *body = {};
    return;
  }
  *head = text.substr(0, p + 2);
  *body = text.substr(p + 4);
}

struct Collector {
  const char* base;              // the mail's text: every view below points into it
  std::vector<MailPart>* out;
  std::string* top_headers;
  std::string* top_boundary;
  size_t* closing;
  size_t at(std::string_view v) const { return static_cast<size_t>(v.data() - base); }
};

void collect(const Collector& c, std::string_view text, int depth, bool top, size_t delimiter);

void add_leaf(const Collector& c, std::string_view raw, std::string_view head, std::string_view body,
              size_t delimiter) {
  std::vector<MailPart>* out = c.out;
  if (out->size() >= kMaxMimeParts) return;
  MailPart p;
  p.begin = c.at(raw);
  p.data_begin = body.data() == nullptr ? p.begin + raw.size() : c.at(body);
  p.end = p.begin + raw.size();
  p.delimiter = delimiter;
  p.raw = std::string(raw);
  p.headers = std::string(head);
  p.data = std::string(body);
  const std::string type = header_value(head, "Content-Type");
  p.content_type = lower(trim(type.substr(0, type.find(';'))));
  if (p.content_type.empty()) p.content_type = "text/plain";
  p.encoding = lower(trim(header_value(head, "Content-Transfer-Encoding")));
  const std::string disposition = header_value(head, "Content-Disposition");
  p.filename = header_parameter(disposition, "filename");
  if (p.filename.empty()) p.filename = header_parameter(type, "name");
  p.filename = decode_encoded_words(p.filename);
  p.attachment = !p.filename.empty() || lower(disposition).rfind("attachment", 0) == 0 ||
                 p.content_type.rfind("text/", 0) != 0;
  // Uuencoded files inside a plain text body become attachments of their own.
  if (!p.attachment && p.encoding != "base64") {
    size_t pos = 0;
    std::string kept;
    std::vector<MailPart> files;
    bool found = false;
    while (pos < p.data.size()) {
      size_t begin = p.data.find("begin ", pos);
      while (begin != std::string::npos && begin > 0 && p.data[begin - 1] != '\n') begin = p.data.find("begin ", begin + 1);
      if (begin == std::string::npos) break;
      const size_t eol = p.data.find('\n', begin);
      const size_t end = eol == std::string::npos ? std::string::npos : p.data.find("\nend", eol);
      if (end == std::string::npos) break;
      std::string_view first(p.data.data() + begin, eol - begin);
      // "begin 644 name": a mode of octal digits, then the name.
      size_t sp = first.find(' ', 6);
      bool mode_ok = sp != std::string_view::npos && sp > 6;
      for (size_t i = 6; mode_ok && i < sp; ++i) mode_ok = first[i] >= '0' && first[i] <= '7';
      if (!mode_ok) {
        pos = eol;
        continue;
      }
      found = true;
      kept.append(p.data, pos, begin - pos);
      MailPart u;
      u.filename = trim(first.substr(sp + 1));
      u.content_type = "application/octet-stream";
      u.encoding = "x-uuencode";
      u.attachment = true;
      size_t stop = p.data.find('\n', end + 1);
      stop = stop == std::string::npos ? p.data.size() : stop + 1;
      u.data = p.data.substr(eol + 1, end + 1 - (eol + 1));
      u.raw = p.data.substr(begin, stop - begin);
      u.in_text = true;
      u.begin = p.data_begin + begin;
      u.data_begin = p.data_begin + eol + 1;
      u.end = p.data_begin + stop;
      u.delimiter = p.delimiter;
      if (out->size() + files.size() + 1 < kMaxMimeParts) files.push_back(std::move(u));
      pos = stop;
    }
    if (found) {
      kept.append(p.data, pos, std::string::npos);
      p.data = kept;
      out->push_back(std::move(p));
      for (MailPart& f : files) out->push_back(std::move(f));
      return;
    }
  }
  out->push_back(std::move(p));
}

void collect(const Collector& c, std::string_view text, int depth, bool top, size_t delimiter) {
  std::string_view head, body;
  split_head(text, &head, &body);
  if (top) *c.top_headers = std::string(head);
  const std::string type = trim(header_value(head, "Content-Type"));
  const std::string boundary = header_parameter(type, "boundary");
  if (lower(type).rfind("multipart/", 0) != 0 || boundary.empty() || boundary.size() > 200 || depth >= kMaxMimeDepth) {
    add_leaf(c, text, head, body, delimiter);
    return;
  }
  const std::string delim = "--" + boundary;
  // Parts lie between delimiter lines; text before the first is the preamble.
  size_t pos = 0;
  std::vector<std::pair<std::string_view, size_t>> pieces;   // each piece and its delimiter line
  size_t start = std::string_view::npos;
  size_t last_delimiter = std::string::npos;
  size_t closing = std::string::npos;
  while (pos <= body.size()) {
    // A delimiter starts a line and is followed by its line end, "--", blanks
    // or the end: a boundary that is the prefix of a longer one does not match.
    auto is_delimiter = [&](size_t at) {
      if (at > 0 && body[at - 1] != '\n') return false;
      const size_t after = at + delim.size();
      return after >= body.size() || body[after] == '\r' || body[after] == '\n' || body[after] == ' ' ||
             body[after] == '\t' || body.compare(after, 2, "--") == 0;
    };
    size_t at = body.find(delim, pos);
    while (at != std::string_view::npos && !is_delimiter(at)) at = body.find(delim, at + 1);
    if (at == std::string_view::npos) break;
    if (start != std::string_view::npos) {
      size_t end = at;
      // The line end before a delimiter belongs to it; an empty part (two
      // delimiter lines in a row) has none of its own to give.
      if (end >= start + 2 && body.compare(end - 2, 2, "\r\n") == 0) end -= 2;
      pieces.emplace_back(body.substr(start, end - start), last_delimiter);
    }
    const bool is_closing = body.compare(at + delim.size(), 2, "--") == 0;
    size_t eol = body.find("\r\n", at);
    if (is_closing || eol == std::string_view::npos) {
      if (is_closing) closing = c.at(body) + at;
      start = std::string_view::npos;
      break;
    }
    last_delimiter = c.at(body) + at;
    start = eol + 2;
    pos = start;
  }
  if (start != std::string_view::npos && start <= body.size())
    pieces.emplace_back(body.substr(start), last_delimiter);   // no closing line
  if (pieces.empty()) {
    add_leaf(c, text, head, body, delimiter);
    return;
  }
  if (top) {
    *c.top_boundary = boundary;
    *c.closing = closing;
  }
  for (const auto& [piece, d] : pieces) collect(c, piece, depth + 1, false, d);
}

// A top-level header line named name (case-blind, the colon right after the
// name) stands in the header block, whatever its value.
bool has_header(std::string_view block, std::string_view name) {
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = block.size();
    const std::string_view line = block.substr(pos, eol - pos);
    if (line.size() > name.size() && line[name.size()] == ':' && lower(line.substr(0, name.size())) == lower(name))
      return true;
    pos = eol + 2;
  }
  return false;
}

// A host name fit for the right side of a message id (letters, digits, "-",
// "_" and inner single dots), else "localhost".
std::string message_id_host(const std::string& host) {
  if (host.empty() || host.size() > 255 || host.front() == '.' || host.back() == '.' ||
      host.find("..") != std::string::npos)
    return "localhost";
  for (const char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return "localhost";
  return host;
}

}  // namespace

HeaderStamp header_stamp_now() {
  static std::atomic<uint64_t> count{0};
  HeaderStamp s;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &s.local);
  s.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  s.process_id = static_cast<long>(getpid());
  s.counter = count.fetch_add(1) + 1;
  char host[256];
  if (platform::host_name(host, sizeof host) == 0) s.host = host;
  return s;
}

std::string mail_date_text(const std::tm& local) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long off = local.tm_gmtoff / 60;
  const long abs_off = off < 0 ? -off : off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[(local.tm_wday % 7 + 7) % 7],
                local.tm_mday, kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec, off < 0 ? '-' : '+', abs_off / 60 % 100, abs_off % 60);
  return buf;
}

void add_missing_headers(ReceivedMail* m, const HeaderStamp& stamp) {
  std::string lines;
  if (!has_header(m->headers, "Date")) lines += "Date: " + mail_date_text(stamp.local) + "\r\n";
  if (!has_header(m->headers, "Message-ID")) {
    const std::tm& t = stamp.local;
    char id[160];
    std::snprintf(id, sizeof id, "<%d%d%d%d%d%d%d.%ld.%llu@", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, stamp.millisecond, stamp.process_id,
                  static_cast<unsigned long long>(stamp.counter));
    lines += "Message-ID: " + std::string(id) + message_id_host(stamp.host) + ">\r\n";
  }
  if (!has_header(m->headers, "From")) {
    // The envelope sender came on a command line; no control byte of it may
    // reach the header block.
    std::string sender;
    for (const char c : m->mail_from)
      if (static_cast<unsigned char>(c) >= 32 && c != 127) sender += c;
    lines += "from: " + (sender.empty() ? std::string("<>") : sender) + "\r\n";
  }
  if (lines.empty()) return;
  // After the last header line: before the empty line that ends the headers,
  // at the start of a mail without headers, at the end of one without a body.
  std::string& text = m->text;
  size_t at = 0;
  if (text.rfind("\r\n", 0) != 0) {
    at = text.find("\r\n\r\n");
    if (at != std::string::npos) {
      at += 2;
    } else {
      at = text.size();
      if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)) lines.insert(0, "\r\n");
    }
  }
  text.insert(at, lines);
  m->Parse();
}

std::string header_value(std::string_view block, std::string_view name) {
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = block.size();
    std::string_view line = block.substr(pos, eol - pos);
    if (line.size() > name.size() && line[name.size()] == ':' && lower(line.substr(0, name.size())) == lower(name)) {
      std::string value(line.substr(name.size() + 1));
      size_t next = eol + 2;
      while (next < block.size() && (block[next] == ' ' || block[next] == '\t')) {
        size_t e2 = block.find("\r\n", next);
        if (e2 == std::string_view::npos) e2 = block.size();
        value += block.substr(next, e2 - next);
        next = e2 + 2;
      }
      return value;
    }
    pos = eol + 2;
  }
  return {};
}

std::string header_parameter(std::string_view value, std::string_view parameter) {
  const std::string low = lower(value);
  const std::string key = lower(parameter) + "=";
  size_t at = 0;
  while ((at = low.find(key, at)) != std::string::npos) {
    if (at == 0 || low[at - 1] == ';' || low[at - 1] == ' ' || low[at - 1] == '\t') break;
    ++at;
  }
  if (at == std::string::npos) return {};
  std::string_view v = value.substr(at + key.size());
  if (!v.empty() && v[0] == '"') {
    size_t close = v.find('"', 1);
    return std::string(v.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return trim(v.substr(0, v.find(';')));
}

std::string decode_quoted_printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
      continue;
    }
    if (i + 2 < text.size() + 1 && i + 1 < text.size() && text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') {
      i += 2;   // soft line break
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      i += 1;
    } else if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += '=';
    }
  }
  return out;
}

std::string decode_encoded_words(std::string_view value) {
  std::string out;
  size_t pos = 0;
  bool last_was_word = false;
  while (pos < value.size()) {
    size_t start = value.find("=?", pos);
    if (start == std::string_view::npos) {
      out += value.substr(pos);
      break;
    }
    const size_t q1 = value.find('?', start + 2);
    const size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
    const size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string_view::npos || q2 != q1 + 2) {
      out += value.substr(pos, start + 2 - pos);
      pos = start + 2;
      last_was_word = false;
      continue;
    }
    std::string_view between = value.substr(pos, start - pos);
    // White space between two encoded words is not part of the text.
    if (!(last_was_word && trim(between).empty())) out += between;
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
    std::string_view payload = value.substr(q2 + 1, end - q2 - 1);
    if (kind == 'B') {
      out += base64_decode(payload);
    } else if (kind == 'Q') {
      std::string t(payload);
      for (char& c : t)
        if (c == '_') c = ' ';
      out += decode_quoted_printable(t);
    } else {
      out += value.substr(start, end + 2 - start);
    }
    pos = end + 2;
    last_was_word = true;
  }
  return out;
}

std::string uudecode(std::string_view block) {
  std::string out;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find('\n', pos);
    if (eol == std::string_view::npos) eol = block.size();
    std::string_view line = block.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = eol + 1;
    if (line.empty()) continue;
    const int n = (line[0] - 32) & 63;
    if (n == 0) continue;
    std::string bytes;
    for (size_t i = 1; i + 3 < line.size() + 3 && bytes.size() < static_cast<size_t>(n); i += 4) {
      unsigned v[4];
      for (int k = 0; k < 4; ++k) v[k] = i + k < line.size() ? static_cast<unsigned>((line[i + k] - 32) & 63) : 0;
      bytes += static_cast<char>((v[0] << 2) | (v[1] >> 4));
      bytes += static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
      bytes += static_cast<char>(((v[2] & 3) << 6) | v[3]);
    }
    bytes.resize(std::min(bytes.size(), static_cast<size_t>(n)));
    out += bytes;
  }
  return out;
}

std::string MailPart::Decoded() const {
  if (encoding == "base64") return base64_decode(data);
  if (encoding == "quoted-printable") return decode_quoted_printable(data);
  if (encoding == "x-uuencode") return uudecode(data);
  return data;
}

void ReceivedMail::Parse() {
  parts.clear();
  boundary.clear();
  closing = std::string::npos;
  collect(Collector{text.data(), &parts, &headers, &boundary, &closing}, text, 0, true, std::string::npos);
}

std::string ReceivedMail::RawHeader(std::string_view name) const { return header_value(headers, name); }

std::string ReceivedMail::Header(std::string_view name) const {
  return decode_encoded_words(trim(header_value(headers, name)));
}

std::string ReceivedMail::Text(bool decode) const {
  std::string out;
  for (const MailPart& p : parts)
    if (!p.attachment) out += decode ? p.Decoded() : p.data;
  return out;
}

std::vector<const MailPart*> ReceivedMail::Attachments() const {
  std::vector<const MailPart*> list;
  for (const MailPart& p : parts)
    if (p.attachment) list.push_back(&p);
  return list;
}

}  // namespace tv::mail
