// The request parser: request line, headers (with continuation lines), body by
// Content-Length or chunked, every limit checked before memory is taken; and
// the path normalisation that keeps a URL inside its root.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "webserver/internal.h"

namespace tv::webserver {
namespace {

struct NamedNumber {
  const char* name;
  int number;
};
constexpr NamedNumber kMethods[] = {{"HEAD", kHead},     {"GET", kGet},     {"PUT", kPut},        {"POST", kPost},
                                    {"DELETE", kDelete}, {"PATCH", kPatch}, {"OPTIONS", kOptions}};
constexpr NamedNumber kHeaderTypes[] = {{"Accept", 11},        {"Accept-Language", 12}, {"Accept-Encoding", 13},
                                        {"User-Agent", 21},    {"Host", 31},            {"Connection", 41},
                                        {"Content-Type", 51},  {"Content-Length", 52},  {"Referer", 60},
                                        {"Cookie", 70}};

int fail(int status, int code, int* out_code) {
  *out_code = code;
  return status;
}

std::string_view trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  return v;
}

bool has_token(std::string_view list, std::string_view token) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string_view t = trim(list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (t.size() == token.size() && strncasecmp(t.data(), token.data(), t.size()) == 0) return true;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) return &h.value;
  return nullptr;
}

bool normalise_path(std::string_view raw, std::string* out) {
  if (raw.empty() || raw[0] != '/') return false;
  std::string decoded;
  decoded.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size()) return false;
      int h = hex_value(raw[i + 1]), l = hex_value(raw[i + 2]);
      if (h < 0 || l < 0) return false;
      c = static_cast<char>(h * 16 + l);
      i += 2;
    }
    if (c == '\0') return false;
    decoded += c;
  }
  // Fold the segments: "." goes, ".." takes the one before it, never above "/";
  // empty segments ("//") collapse.
  std::vector<std::string_view> segs;
  std::string_view d = decoded;
  std::string_view last;
  size_t pos = 1;
  for (;;) {
    size_t slash = d.find('/', pos);
    std::string_view seg = d.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    last = seg;
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  bool trailing = last.empty() || last == "." || last == "..";
  std::string r = "/";
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i) r += '/';
    r += segs[i];
  }
  if (trailing && r.size() > 1) r += '/';
  *out = std::move(r);
  return true;
}

void RequestParser::reset() {
  head_done_ = false;
  done_ = false;
  done_consumed_ = 0;
  chunk_pos_ = 0;
  chunk_left_ = -1;
  in_trailer_ = false;
  trailer_lines_ = 0;
}

int RequestParser::parse(const char* data, size_t length, Request* out, size_t* consumed, int* code) {
  return parse_at(data, length, nullptr, out, consumed, code);
}

int RequestParser::parse_buffer(std::string* buffer, Request* out, size_t* consumed, int* code) {
  return parse_at(buffer->data(), buffer->size(), buffer, out, consumed, code);
}

int RequestParser::parse_at(const char* data, size_t length, std::string* buffer, Request* out, size_t* consumed,
                            int* code) {
  *code = 0;
  if (done_) {
    *consumed = done_consumed_;
    return 1;
  }
  if (!head_done_) {
    int st = parse_head(data, length, out, code);
    if (st != 1) return st;
    head_done_ = true;
    chunk_pos_ = out->head_length;
  }
  const size_t head = out->head_length;
  size_t need = 0;
  if (out->chunked) {
    int st = parse_chunks(data, length, out, &need, code);
    if (st == -1 && buffer && chunk_pos_ - head >= limits_.body_moved) {
      // The decoded bytes are in out->body: their raw form leaves the buffer.
      buffer->erase(head, chunk_pos_ - head);
      chunk_pos_ = head;
    }
    if (st != 1) return st;
    if (buffer && need - head >= limits_.body_moved) {
      buffer->erase(head, need - head);
      need = head;
    }
  } else {
    need = head + static_cast<size_t>(out->content_length < 0 ? 0 : out->content_length);
    if (length < need) return -1;
    size_t n = need - head;
    if (buffer && n >= limits_.body_moved) {
      // The body leaves the buffer as it is: the buffer keeps the head and
      // what follows the request.
      std::string rest = buffer->substr(need);
      std::string head_bytes = buffer->substr(0, head);
      buffer->erase(0, head);
      buffer->resize(n);
      out->body.swap(*buffer);
      buffer->assign(head_bytes).append(rest);
      need = head;
    } else if (n > 0) {
      out->body.assign(data + head, n);
    }
  }
  done_ = true;
  done_consumed_ = need;
  *consumed = need;
  return 1;
}

int RequestParser::parse_head(const char* data, size_t length, Request* out, int* code) {
  // Blank lines before a request are skipped (a client may send CR LF after a body).
  size_t start = 0;
  while (start < length && (data[start] == '\r' || data[start] == '\n')) ++start;
  std::string_view all(data + start, length - start);
  size_t eol = all.find('\n');
  if (eol == std::string_view::npos) {
    if (all.size() > limits_.max_line) return fail(362, 414, code);
    if (length > limits_.max_head) return fail(446, 400, code);
    return -1;
  }
  if (eol > limits_.max_line) return fail(362, 414, code);
  // The header block ends at an empty line.
  size_t end = std::string_view::npos, body_at = 0;
  for (size_t p = eol; p != std::string_view::npos; p = all.find('\n', p + 1)) {
    if (p + 1 < all.size() && all[p + 1] == '\n') {
      end = p + 1, body_at = p + 2;
      break;
    }
    if (p + 2 < all.size() && all[p + 1] == '\r' && all[p + 2] == '\n') {
      end = p + 1, body_at = p + 3;
      break;
    }
    if (p > limits_.max_head) break;
  }
  if (end == std::string_view::npos) {
    if (length > limits_.max_head) return fail(446, 400, code);
    return -1;
  }
  if (start + body_at > limits_.max_head) return fail(446, 400, code);
  *out = Request{};
  out->head_length = start + body_at;

  // The request line: method, target, optional version.
  std::string_view line = all.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (char c : line)
    if (c == '\0' || c == '\r') return fail(350, 400, code);
  size_t sp = 0;
  while (sp < line.size() && static_cast<unsigned char>(line[sp]) > ' ') ++sp;
  std::string_view method = line.substr(0, sp);
  if (method.size() >= 16) return fail(360, 400, code);
  for (const auto& m : kMethods)
    if (strlen(m.name) == method.size() && strncasecmp(m.name, method.data(), method.size()) == 0) {
      out->method = m.number;
      out->method_text = m.name;
    }
  if (out->method == kUnknown) return fail(360, method.empty() ? 400 : 501, code);
  if (line.size() <= 4) return fail(350, 400, code);
  std::string_view rest = line.substr(sp);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  size_t sp2 = rest.find(' ');
  std::string_view target = rest.substr(0, sp2);
  if (target.empty()) return fail(350, 400, code);
  if (sp2 != std::string_view::npos) {
    std::string_view version = rest.substr(sp2 + 1);
    while (!version.empty() && version.back() == ' ') version.remove_suffix(1);
    if (version.size() != 8 || strncasecmp(version.data(), "HTTP/1.", 7) != 0 ||
        (version[7] != '0' && version[7] != '1'))
      return fail(364, 505, code);
    out->version = "HTTP/1.";
    out->version += version[7];
  }
  out->target = target;
  if (target[0] != '/') return fail(350, 400, code);
  std::string_view t = target;
  size_t hash = t.find('#');
  if (hash != std::string_view::npos) t = t.substr(0, hash);
  size_t q = t.find('?');
  if (q != std::string_view::npos) {
    out->query = t.substr(q + 1);
    t = t.substr(0, q);
  }
  if (!normalise_path(t, &out->path)) return fail(38, 400, code);

  // Headers; a line that starts with a blank continues the one before.
  std::string_view block = all.substr(eol + 1, end - (eol + 1));
  size_t pos = 0;
  while (pos < block.size()) {
    size_t nl = block.find('\n', pos);
    std::string_view h = block.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? block.size() : nl + 1;
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    for (char c : h)
      if (c == '\0' || c == '\r') return fail(370, 400, code);
    if (!h.empty() && (h[0] == ' ' || h[0] == '\t')) {
      if (out->headers.empty()) return fail(370, 400, code);
      out->headers.back().value += ' ';
      out->headers.back().value += trim(h);
      continue;
    }
    if (out->headers.size() >= limits_.max_headers) return fail(446, 400, code);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon >= 128) return fail(456, 400, code);
    std::string_view name = h.substr(0, colon);
    for (char c : name)
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return fail(456, 400, code);
    Header hd{std::string(name), std::string(trim(h.substr(colon + 1))), 1};
    for (const auto& ty : kHeaderTypes)
      if (strlen(ty.name) == name.size() && strncasecmp(ty.name, name.data(), name.size()) == 0) hd.type = ty.number;
    out->headers.push_back(std::move(hd));
  }
  // Headers whose meaning the parser needs.
  const std::string* cl = nullptr;
  bool host_seen = false;
  for (const auto& h : out->headers) {
    if (h.type == 31) {
      if (host_seen) return fail(370, 400, code);  // two Host headers: which one names the site?
      host_seen = true;
      out->host = h.value;
    } else if (h.type == 52) {
      if (cl && *cl != h.value) return fail(350, 400, code);
      cl = &h.value;
    } else if (strcasecmp(h.name.c_str(), "Transfer-Encoding") == 0) {
      if (strcasecmp(h.value.c_str(), "chunked") != 0) return fail(350, 501, code);
      out->chunked = true;
    }
  }
  if (cl) {
    const std::string& v = *cl;
    if (v.empty() || v.size() > 18) return fail(350, v.empty() ? 400 : 413, code);
    int64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return fail(350, 400, code);
      n = n * 10 + (c - '0');
    }
    if (n > limits_.max_body) return fail(350, 413, code);
    out->content_length = n;
  }
  // Both framings at once is how requests are smuggled past a proxy: refused.
  if (cl && out->chunked) return fail(350, 400, code);
  if (out->method >= kPut && !cl && !out->chunked) {
    // A body-carrying method must say how long its body is.
    return fail(360, 411, code);
  }
  const std::string* conn = out->header("Connection");
  if (out->version == "HTTP/1.0") out->keep_alive = conn && has_token(*conn, "keep-alive");
  else out->keep_alive = !(conn && has_token(*conn, "close"));
  return 1;
}

int RequestParser::parse_chunks(const char* data, size_t length, Request* out, size_t* consumed, int* code) {
  for (;;) {
    if (in_trailer_) {
      // Trailer lines up to an empty line; their content is not used.
      std::string_view rest(data + chunk_pos_, length - chunk_pos_);
      size_t nl = rest.find('\n');
      // Trailer lines are bounded as header lines are, complete or not.
      if (nl == std::string_view::npos ? rest.size() > limits_.max_line : nl > limits_.max_line)
        return fail(350, 400, code);
      if (nl == std::string_view::npos) return -1;
      bool empty = nl == 0 || (nl == 1 && rest[0] == '\r');
      if (!empty && ++trailer_lines_ > limits_.max_headers) return fail(446, 400, code);
      chunk_pos_ += nl + 1;
      if (empty) {
        *consumed = chunk_pos_;
        return 1;
      }
      continue;
    }
    if (chunk_left_ < 0) {
      std::string_view rest(data + chunk_pos_, length - chunk_pos_);
      size_t nl = rest.find('\n');
      // A size line longer than 64 bytes is refused whether its end has come or not.
      if (nl == std::string_view::npos ? rest.size() > 64 : nl > 64) return fail(350, 400, code);
      if (nl == std::string_view::npos) return -1;
      std::string_view sz = rest.substr(0, nl);
      if (!sz.empty() && sz.back() == '\r') sz.remove_suffix(1);
      size_t semi = sz.find(';');
      if (semi != std::string_view::npos) sz = sz.substr(0, semi);
      sz = trim(sz);
      if (sz.empty() || sz.size() > 15) return fail(350, 400, code);
      int64_t n = 0;
      for (char c : sz) {
        int v = hex_value(c);
        if (v < 0) return fail(350, 400, code);
        n = n * 16 + v;
      }
      if (static_cast<int64_t>(out->body.size()) + n > limits_.max_body) return fail(350, 413, code);
      chunk_pos_ += nl + 1;
      if (n == 0) {
        in_trailer_ = true;
        continue;
      }
      chunk_left_ = n;
    }
    // The chunk's bytes as they come (so a long chunk is never held twice),
    // then its line end.
    if (chunk_left_ > 0) {
      size_t take = std::min(length - chunk_pos_, static_cast<size_t>(chunk_left_));
      out->body.append(data + chunk_pos_, take);
      chunk_pos_ += take;
      chunk_left_ -= static_cast<int64_t>(take);
      if (chunk_left_ > 0) return -1;
    }
    size_t avail = length - chunk_pos_;
    if (avail < 1) return -1;
    if (data[chunk_pos_] == '\n') {
      chunk_pos_ += 1;
    } else if (data[chunk_pos_] == '\r') {
      if (avail < 2) return -1;
      if (data[chunk_pos_ + 1] != '\n') return fail(350, 400, code);
      chunk_pos_ += 2;
    } else {
      return fail(350, 400, code);
    }
    chunk_left_ = -1;
  }
}

}  // namespace tv::webserver
