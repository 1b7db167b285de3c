#include "mail/mail_edit.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "mail/codecs.h"
#include "mail/message.h"

namespace tv::mail {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A CR LF ends s before position at.
bool crlf_before(const std::string& s, size_t at) { return at >= 2 && at <= s.size() && s.compare(at - 2, 2, kCrLf) == 0; }
bool ends_crlf(const std::string& s) { return crlf_before(s, s.size()); }
bool starts_crlf(const std::string& s) { return s.compare(0, 2, kCrLf) == 0; }

std::string_view without_final_crlf(std::string_view v) {
  if (v.size() >= 2 && v.substr(v.size() - 2) == kCrLf) v.remove_suffix(2);
  return v;
}

bool envelope_ok(std::string_view v) { return !has_line_break(v) && v.find_first_of("<>") == std::string_view::npos; }

std::string trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return std::string(v);
}

// The value's lines (CR LF or a bare LF ending each), empty ones dropped, each
// with CR LF.
std::string header_lines_of(std::string_view value) {
  std::string out;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t eol = value.find('\n', pos);
    if (eol == std::string_view::npos) eol = value.size();
    std::string_view line = value.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos) {
      out += line;
      out += kCrLf;
    }
    pos = eol + 1;
  }
  return out;
}

// CR LF line ends for every LF (a CR LF stays as it is).
std::string crlf_text(std::string_view v) {
  std::string out;
  out.reserve(v.size() + v.size() / 32);
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\n' && (i == 0 || v[i - 1] != '\r')) out += '\r';
    out += v[i];
  }
  return out;
}

// Quoted-printable for a stored (not dot-stuffed) text: lines kept, soft
// breaks before 76 characters.
std::string quoted_printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += kCrLf;
      ++i;
      column = 0;
      continue;
    }
    std::string piece;
    if (c == '=' || c < 32 || c >= 127) {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    } else {
      piece = std::string(1, static_cast<char>(c));
    }
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

// The end of the top header block in the text (the header lines, without the
// empty line after them).
size_t header_end(const ReceivedMail& m) { return m.headers.size(); }

// [start, end) of every header line in [0, limit) whose name is one of names,
// with its continuation lines.
std::vector<std::pair<size_t, size_t>> header_lines_named(const std::string& text, size_t limit,
                                                          const std::vector<std::string>& names, bool first_only) {
  std::vector<std::pair<size_t, size_t>> found;
  size_t pos = 0;
  while (pos < limit) {
    size_t eol = text.find(kCrLf, pos);
    if (eol == std::string::npos || eol >= limit) eol = limit;
    const std::string_view line(text.data() + pos, eol - pos);
    size_t next = std::min(eol + 2, limit);
    const size_t colon = line.find(':');
    bool match = false;
    if (colon != std::string_view::npos) {
      const std::string name = lower(line.substr(0, colon));
      for (const std::string& n : names) match = match || name == n;
    }
    if (match) {
      while (next < limit && (text[next] == ' ' || text[next] == '\t')) {
        size_t e2 = text.find(kCrLf, next);
        next = e2 == std::string::npos || e2 >= limit ? limit : std::min(e2 + 2, limit);
      }
      found.emplace_back(pos, next);
      if (first_only) break;
    }
    pos = next;
  }
  return found;
}

// Removes a part of a multipart body with the delimiter line before it.
// (p.end <= text size: compare at the end is safe.)
void remove_part(std::string* text, const MailPart& p) {
  if (p.in_text) {
    text->erase(p.begin, p.end - p.begin);
    return;
  }
  if (p.delimiter == std::string::npos) {
    text->erase(p.data_begin, p.end - p.data_begin);
    return;
  }
  // The delimiter line, the part, and the line end after it (the next
  // delimiter's): the line end before the delimiter may be the previous
  // delimiter's own, when the part before is empty.
  const size_t to = text->compare(p.end, 2, kCrLf) == 0 ? p.end + 2 : p.end;
  text->erase(p.delimiter, to - p.delimiter);
}

// The index in m.parts of the n-th attachment (from 1), or npos.
size_t attachment_index(const ReceivedMail& m, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < m.parts.size(); ++i)
    if (m.parts[i].attachment && ++seen == n) return i;
  return std::string::npos;
}

std::string new_boundary() { return "=_tv_" + new_uuid_text(); }

}  // namespace

int set_header(ReceivedMail* m, std::string_view name, std::string_view value) {
  const std::string_view v = without_final_crlf(value);
  if (has_line_break(v)) return kEditBadValue;
  const std::string line = std::string(name) + ": " + std::string(v) + "\r\n";
  const auto found = header_lines_named(m->text, header_end(*m), {lower(name)}, true);
  if (!found.empty()) {
    m->text.replace(found[0].first, found[0].second - found[0].first, line);
  } else if (!v.empty()) {
    size_t at = header_end(*m);
    std::string insert = line;
    if (at > 0 && !crlf_before(m->text, at)) insert.insert(0, kCrLf);
    if (at == 0 && !starts_crlf(m->text)) insert += kCrLf;   // a mail without header or body
    m->text.insert(at, insert);
  } else {
    return kEdited;
  }
  m->Parse();
  return kEdited;
}

int set_headers(ReceivedMail* m, std::string_view value) {
  std::string block = header_lines_of(value);
  if (header_end(*m) == 0 && !starts_crlf(m->text)) block += kCrLf;
  m->text.replace(0, header_end(*m), block);
  m->Parse();
  return kEdited;
}

int set_path(ReceivedMail* m, std::string_view value) {
  const auto found =
      header_lines_named(m->text, header_end(*m), {"received", "return-path", "delivered-to"}, false);
  for (auto it = found.rbegin(); it != found.rend(); ++it) m->text.erase(it->first, it->second - it->first);
  m->text.insert(0, header_lines_of(value));
  m->Parse();
  return kEdited;
}

int set_text(ReceivedMail* m, std::string_view value) {
  const std::string text = crlf_text(value);
  size_t first = std::string::npos;
  for (size_t i = 0; i < m->parts.size(); ++i)
    if (!m->parts[i].attachment) {
      first = i;
      break;
    }
  if (first == std::string::npos) {
    const std::string body = std::string(without_final_crlf(text));
    if (!m->boundary.empty()) {
      // A new text part as the multipart's last part.
      std::string part = "--" + m->boundary + "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n";
      if (m->closing != std::string::npos) {
        m->text.insert(m->closing, part);
      } else {
        if (!ends_crlf(m->text)) m->text += kCrLf;
        m->text += part + "--" + m->boundary + "--\r\n";
      }
    } else {
      // A mail that is one attachment becomes a multipart: the text, then the
      // attachment with its own content headers.
      const std::vector<std::string> content = {"content-type", "content-transfer-encoding", "content-disposition",
                                                "content-id", "content-description"};
      const auto found = header_lines_named(m->text, header_end(*m), content, false);
      std::string part_headers;
      for (const auto& [b, e] : found) part_headers += m->text.substr(b, e - b);
      for (auto it = found.rbegin(); it != found.rend(); ++it) m->text.erase(it->first, it->second - it->first);
      ReceivedMail probe;
      probe.text = m->text;
      probe.Parse();
      const size_t head = probe.headers.size();
      std::string old_data;
      if (!probe.parts.empty()) old_data = probe.text.substr(probe.parts[0].data_begin);
      const std::string b = new_boundary();
      std::string out = probe.text.substr(0, head);
      if (!out.empty() && !ends_crlf(out)) out += kCrLf;
      out += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n";
      out += "--" + b + "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n";
      out += "--" + b + "\r\n" + part_headers + "\r\n" + std::string(without_final_crlf(old_data)) + "\r\n";
      out += "--" + b + "--\r\n";
      m->text = std::move(out);
    }
    m->Parse();
    return kEdited;
  }
  // Later text parts go first (from the last), so the offsets before them hold.
  for (size_t i = m->parts.size(); i-- > first + 1;)
    if (!m->parts[i].attachment) remove_part(&m->text, m->parts[i]);
  const MailPart& p = m->parts[first];
  std::string data;
  if (p.encoding == "base64") data = base64_encode_lines(text) + "\r\n";
  else if (p.encoding == "quoted-printable") data = quoted_printable(text);
  else data = text;
  if (!ends_crlf(data)) data += kCrLf;
  // Uuencoded files that the text carried stay after it.
  for (size_t i = first + 1; i < m->parts.size() && m->parts[i].in_text; ++i) {
    data += m->parts[i].raw;
    if (!ends_crlf(data)) data += kCrLf;
  }
  if (p.delimiter != std::string::npos) data = std::string(without_final_crlf(data));
  const bool no_body = p.delimiter == std::string::npos && m->text.find("\r\n\r\n") == std::string::npos &&
                       !starts_crlf(m->text);
  if (no_body) {
    if (!m->text.empty() && !ends_crlf(m->text)) m->text += kCrLf;
    m->text += kCrLf;
    m->text += data;
  } else {
    m->text.replace(p.data_begin, p.end - p.data_begin, data);
  }
  m->Parse();
  return kEdited;
}

int set_attachment_name(ReceivedMail* m, size_t n, std::string_view name) {
  const size_t index = attachment_index(*m, n);
  if (index == std::string::npos) return kEditNoSuchPart;
  if (has_line_break(name) || name.find('"') != std::string_view::npos) return kEditBadValue;
  const MailPart& p = m->parts[index];
  if (name.empty()) {
    remove_part(&m->text, p);
    m->Parse();
    return kEdited;
  }
  if (p.in_text) {
    // "begin MODE NAME": the name after the mode.
    const size_t eol = m->text.find('\n', p.begin);
    const size_t mode_end = m->text.find(' ', p.begin + 6);
    if (eol == std::string::npos || mode_end == std::string::npos || mode_end > eol) return kEditBadValue;
    const size_t line_end = eol > 0 && m->text[eol - 1] == '\r' ? eol - 1 : eol;
    m->text.replace(mode_end + 1, line_end - mode_end - 1, name);
    m->Parse();
    return kEdited;
  }
  std::string head = m->text.substr(p.begin, p.data_begin - p.begin);
  const std::string low = lower(head);
  // Every filename= and name= parameter takes the new name (from the last, so
  // positions hold).
  std::vector<std::pair<size_t, size_t>> values;
  for (std::string_view key : {"filename=", "name="}) {
    size_t at = 0;
    while ((at = low.find(key, at)) != std::string::npos) {
      const bool starts = at == 0 || low[at - 1] == ';' || low[at - 1] == ' ' || low[at - 1] == '\t';
      const size_t v = at + key.size();
      at = v;
      if (!starts) continue;
      size_t e = v;
      if (v < head.size() && head[v] == '"') {
        e = head.find('"', v + 1);
        e = e == std::string::npos ? head.size() : e + 1;
      } else {
        while (e < head.size() && head[e] != ';' && head[e] != '\r' && head[e] != '\n') ++e;
        while (e > v && (head[e - 1] == ' ' || head[e - 1] == '\t')) --e;
      }
      values.emplace_back(v, e);
    }
  }
  std::sort(values.begin(), values.end());
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (values.empty()) {
    head.insert(0, "Content-Disposition: attachment; filename=" + quoted + "\r\n");
  } else {
    for (auto it = values.rbegin(); it != values.rend(); ++it) head.replace(it->first, it->second - it->first, quoted);
  }
  m->text.replace(p.begin, p.data_begin - p.begin, head);
  m->Parse();
  return kEdited;
}

int set_attachment_content(ReceivedMail* m, size_t n, std::string_view value) {
  const size_t index = attachment_index(*m, n);
  if (index == std::string::npos) return kEditNoSuchPart;
  const MailPart& p = m->parts[index];
  std::string content(value);
  if (p.delimiter != std::string::npos && !p.in_text) {
    content = std::string(without_final_crlf(content));
  } else if (!ends_crlf(content)) {
    content += kCrLf;
  }
  m->text.replace(p.begin, p.end - p.begin, content);
  m->Parse();
  return kEdited;
}

int set_recipients(ReceivedMail* m, std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ';') {
      std::string piece = trimmed(list.substr(start, i - start));
      if (!envelope_ok(piece)) return kEditBadValue;
      if (!(i == list.size() && piece.empty())) out.push_back(std::move(piece));
      start = i + 1;
    }
  }
  m->recipients = std::move(out);
  m->next_recipient = 0;
  return kEdited;
}

int set_recipient(ReceivedMail* m, size_t n, std::string_view address) {
  if (!envelope_ok(address) || n == 0) return kEditBadValue;
  if (n <= m->recipients.size()) m->recipients[n - 1] = std::string(address);
  else m->recipients.emplace_back(address);
  return kEdited;
}

int set_sender(ReceivedMail* m, std::string_view address) {
  if (!envelope_ok(address)) return kEditBadValue;
  m->mail_from = std::string(address);
  return kEdited;
}

}  // namespace tv::mail
