#include "mail/message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mail/codecs.h"
#include "mail/received_mail.h"
#include "platform/crypto_random.h"

namespace tv::mail {

namespace {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string_view> cut_list(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == ';') {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

std::string without_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

bool has_line_break(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

std::string new_uuid_text() {
  uint8_t b[16];
  if (!platform::crypto_random_bytes(b, sizeof b)) throw std::runtime_error("no random bytes for a MIME boundary");
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string h = hex_lower(b, 16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string Address::Format() const {
  const std::string n = without_line_breaks(name), a = without_line_breaks(address);
  if (n.empty() || n == a) return a;
  if (n.find_first_of("()<>@,;:\\/.[]") != std::string::npos) {
    // A quote or backslash inside the name would end the quoted string early.
    std::string q;
    for (char c : n) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return "\"" + q + "\" <" + a + ">";
  }
  return n + " <" + a + ">";
}

bool parse_recipients(std::string_view text, std::vector<Address>* out) {
  out->clear();
  for (std::string_view piece : cut_list(text)) {
    Address a;
    const size_t lt = piece.find('<');
    const size_t gt = piece.find('>');
    if (lt != piece.npos) {
      if (gt == piece.npos || gt < lt) {
        out->clear();
        return false;
      }
      a.name = trim(piece.substr(0, lt));
      a.address = trim(piece.substr(lt + 1, gt - lt - 1));
    } else {
      if (gt != piece.npos) {
        out->clear();
        return false;
      }
      a.address = trim(piece);
    }
    if (a.name.size() >= 2 && a.name.front() == '"' && a.name.back() == '"') a.name = a.name.substr(1, a.name.size() - 2);
    if (!a.address.empty()) out->push_back(std::move(a));
  }
  return true;
}

std::string normalise_body_text(std::string_view text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lf += '\n';
    } else {
      lf += text[i];
    }
  }
  std::string out;
  out.reserve(lf.size() + lf.size() / 16 + 2);
  bool line_start = true;
  for (char c : lf) {
    if (line_start && c == '.') out += '.';
    if (c == '\n') {
      out += "\r\n";
      line_start = true;
    } else {
      out += c;
      line_start = false;
    }
  }
  return out;
}

std::string encode_quoted_printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string esc;
  esc.reserve(text.size() + text.size() / 8);
  for (unsigned char c : text) {
    if ((c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == '=' || c >= 127) {
      esc += '=';
      esc += kHex[c >> 4];
      esc += kHex[c & 15];
    } else {
      esc += static_cast<char>(c);
    }
  }
  std::string out;
  out.reserve(esc.size() + esc.size() / 38);
  // A line that begins with a full stop only because a soft break fell before
  // it gets one more; the text's own lines already carry theirs.
  auto put = [&](std::string_view piece, bool after_soft_break) {
    if (after_soft_break && !piece.empty() && piece[0] == '.') out += '.';
    out += piece;
  };
  size_t j = 0;
  bool soft = false;
  const size_t n = esc.size();
  for (size_t k = 0; k < n; ++k) {
    const char c = esc[k];
    if (c == '\r' || c == '\n' || k == n - 1) {
      put(std::string_view(esc).substr(j, k - j + 1), soft);
      soft = false;
      j = k + 1;
    } else if (k - j > 76) {
      size_t cut = k;
      while (cut > j && !(std::isspace(static_cast<unsigned char>(esc[cut])) || (cut >= 2 && esc[cut - 2] == '=')))
        --cut;
      if (cut == j) cut = j + 76;
      put(std::string_view(esc).substr(j, cut - j + 1), soft);
      out += "=\r\n";
      soft = true;
      j = cut + 1;
      k = cut;
    }
  }
  return out;
}

// ---- BodyPart ---------------------------------------------------------------------

BodyPart::BodyPart() : boundary_(new_uuid_text()) {}

BodyPart::BodyPart(const BodyPart& other) { *this = other; }

BodyPart& BodyPart::operator=(const BodyPart& other) {
  if (this == &other) return *this;
  file_ = other.file_;
  title_ = other.title_;
  content_type_ = other.content_type_;
  charset_ = other.charset_;
  content_base_ = other.content_base_;
  content_id_ = other.content_id_;
  content_location_ = other.content_location_;
  text_ = other.text_;
  parent_ = other.parent_;
  boundary_ = other.boundary_;
  quoted_printable_ = other.quoted_printable_;
  children_.clear();
  for (const auto& c : other.children_) {
    auto copy = std::make_unique<BodyPart>(*c);
    copy->parent_ = this;
    children_.push_back(std::move(copy));
  }
  return *this;
}

bool BodyPart::SetFilename(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file_ = path;
  const size_t slash = path.find_last_of('/');
  title_ = slash == std::string::npos ? path : path.substr(slash + 1);
  content_type_ = "application/octet-stream";
  return true;
}

void BodyPart::SetBodyText(std::string_view text) {
  text_ = normalise_body_text(text);
  content_type_ = "text/plain";
}

size_t BodyPart::AddChild(const BodyPart& part) {
  auto copy = std::make_unique<BodyPart>(part);
  copy->parent_ = this;
  children_.push_back(std::move(copy));
  return children_.size() - 1;
}

void BodyPart::RemoveChild(size_t index) {
  if (index >= children_.size()) throw std::invalid_argument("body part index");
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
}

BodyPart* BodyPart::Child(size_t index) const {
  if (index >= children_.size()) throw std::invalid_argument("body part index");
  return children_[index].get();
}

BodyPart* BodyPart::FindChildByType(std::string_view type) const {
  for (const auto& c : children_)
    if (c->content_type_ == type) return c.get();
  return nullptr;
}

std::string BodyPart::Header() const {
  const std::string parent = parent_ != nullptr ? parent_->boundary_ : std::string();
  const std::string type = without_line_breaks(content_type_), cs = without_line_breaks(charset_);
  // A file name goes into a quoted parameter: quotes and line breaks are left out.
  std::string title;
  for (char c : title_)
    if (c != '"' && c != '\r' && c != '\n' && c != '\\') title += c;
  std::string h;
  if (file_.empty()) {
    h = "\r\n--" + parent + "\r\nContent-Type: " + type + "; charset=" + cs;
    if (!children_.empty()) h += "; Boundary=\"" + boundary_ + "\"";
    h += "\r\n";
    if (quoted_printable_) h += "Content-Transfer-Encoding: quoted-printable\r\n";
  } else {
    h = "\r\n\r\n--" + parent + "\r\nContent-Type: " + type + "; charset=" + cs + "; name=\"" + title + "\"";
    if (!children_.empty()) h += "; Boundary=\"" + boundary_ + "\"";
    h += "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + title + "\"\r\n";
  }
  if (!content_base_.empty()) h += "Content-Base: " + without_line_breaks(content_base_) + "\r\n";
  if (!content_id_.empty()) h += "Content-ID: " + without_line_breaks(content_id_) + "\r\n";
  if (!content_location_.empty()) h += "Content-Location: " + without_line_breaks(content_location_) + "\r\n";
  h += "\r\n";
  return h;
}

bool BodyPart::Body(std::string* out) const {
  if (file_.empty()) {
    *out = quoted_printable_ ? encode_quoted_printable(text_) : text_;
    return true;
  }
  std::ifstream in(file_, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return false;
  *out = base64_encode_lines(bytes.str());
  return true;
}

// ---- Message ----------------------------------------------------------------------

namespace {
constexpr std::string_view kPreamble = "This is a multi-part message in MIME format.\r\n";
}

Message::Message() = default;

int Message::AddRecipient(const Address& a, int kind) {
  if (kind < 0 || kind > 2) return -1;
  lists_[kind].push_back(a);
  return static_cast<int>(lists_[kind].size() - 1);
}

bool Message::AddMultipleRecipients(std::string_view text, int kind) {
  std::vector<Address> parsed;
  const bool ok = parse_recipients(text, &parsed);
  for (const Address& a : parsed) AddRecipient(a, kind);
  return ok;
}

void Message::SetPlainText(std::string_view text) {
  if (!mime_) {
    root_.SetBodyText(text);
    return;
  }
  if (BodyPart* p = root_.FindChildByType("text/plain")) {
    p->SetBodyText(text);
    return;
  }
  root_.SetBodyText(kPreamble);
  root_.SetContentType("multipart/mixed");
  BodyPart part;
  part.SetCharset(root_.Charset());
  part.SetBodyText(text);
  root_.AddChild(part);
}

void Message::SetHtmlText(std::string_view html, std::string content_base) {
  if (BodyPart* p = root_.FindChildByType("text/html")) {
    p->SetBodyText(html);
    p->SetContentType("text/html");
    return;
  }
  root_.SetBodyText(kPreamble);
  root_.SetContentType("multipart/related");
  BodyPart part;
  part.SetCharset(root_.Charset());
  part.SetBodyText(html);
  part.SetContentType("text/html");
  part.SetContentBase(std::move(content_base));
  root_.AddChild(part);
}

std::string Message::HtmlText() const {
  if (root_.ChildCount() > 0 && root_.Child(0)->ContentType() == "text/html") return root_.Child(0)->BodyText();
  return {};
}

void Message::SetMimeMode(bool on) {
  if (mime_ == on) return;
  mime_ = on;
  while (root_.ChildCount() > 0) root_.RemoveChild(root_.ChildCount() - 1);
  if (on) {
    std::string text = root_.BodyText();
    root_.SetBodyText(kPreamble);
    root_.SetContentType("multipart/mixed");
    if (!text.empty()) SetPlainText(text);
  }
}

size_t Message::AttachPart(const BodyPart& part) {
  SetMimeMode(true);
  return root_.AddChild(part);
}

int Message::AddMultipleAttachments(std::string_view list) {
  int count = 0;
  for (std::string_view piece : cut_list(list)) {
    const std::string name = trim(piece);
    if (name.empty()) continue;
    BodyPart part;
    if (!part.SetFilename(name)) continue;
    ++count;
    SetMimeMode(true);
    root_.AddChild(part);
  }
  return count;
}

std::string Message::EncodeHeaderWord(std::string_view text) const {
  bool high = false;
  for (unsigned char c : text)
    if (c > 127) high = true;
  if (!high) return std::string(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string w = "=?" + without_line_breaks(root_.Charset()) + "?q?";
  for (unsigned char c : text) {
    if (c == ' ') {
      w += '_';
    } else if (c > 127 || c == '=' || c == '?' || c == '_' || c < 32) {
      w += '=';
      w += kHex[c >> 4];
      w += kHex[c & 15];
    } else {
      w += static_cast<char>(c);
    }
  }
  return w + "?=";
}

std::string Message::Header() const {
  std::string date = date_override;
  if (date.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    date = mail_date_text(tm);
  }
  auto join = [](const std::vector<Address>& list) {
    std::string s;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) s += ",";
      s += list[i].Format();
    }
    return s;
  };
  std::string h = "From: " + EncodeHeaderWord(sender.Format()) + "\r\nTo: " + EncodeHeaderWord(join(lists_[kTo])) + "\r\n";
  if (const std::string cc = join(lists_[kCc]); !cc.empty()) h += "Cc: " + EncodeHeaderWord(cc) + "\r\n";
  h += "Subject: " + EncodeHeaderWord(without_line_breaks(subject)) + "\r\nDate: " + EncodeHeaderWord(date) +
       "\r\nX-Mailer: " + EncodeHeaderWord(without_line_breaks(mailer)) + "\r\n";
  const std::string type = without_line_breaks(root_.ContentType());
  if (mime_ && root_.ChildCount() > 0) {
    h += "MIME-Version: 1.0\r\nContent-Type: " + type + "; boundary=\"" + root_.Boundary() + "\"\r\n";
  } else if (mime_) {
    if (root_.QuotedPrintable()) h += "Content-Transfer-Encoding: quoted-printable\r\n";
    h += "MIME-Version: 1.0\r\nContent-Type: " + type + "\r\n";
  } else if (root_.ChildCount() > 0) {
    // An HTML body alone makes children without MIME mode: the header must
    // still name the boundary, or no reader could find the parts.
    h += "MIME-Version: 1.0\r\nContent-Type: " + type + "; boundary=\"" + root_.Boundary() + "\"\r\n";
  } else {
    h += "Content-Type: " + type + ";\r\n\tcharset=" + without_line_breaks(root_.Charset()) + "\r\n";
  }
  if (!read_receipt.empty()) h += "Disposition-Notification-To: " + without_line_breaks(read_receipt) + "\r\n";
  if (!reply_to.address.empty()) h += "Reply-To: " + reply_to.Format() + "\r\n";
  for (const std::string& line : extra_headers) h += without_line_breaks(line) + "\r\n";
  return h;
}

bool Message::AppendPart(const BodyPart& part, bool root, std::string* out) const {
  if (!root) *out += part.Header();
  std::string body;
  if (!part.Body(&body)) return false;
  *out += body;
  for (size_t i = 0; i < part.ChildCount(); ++i)
    if (!AppendPart(*part.Child(i), false, out)) return false;
  if (part.ChildCount() > 0) *out += part.Footer();
  return true;
}

bool Message::WireText(std::string* out) const {
  *out = Header();
  *out += "\r\n";
  if (root_.ChildCount() > 0 || mime_) return AppendPart(root_, true, out);
  *out += root_.BodyText();
  return true;
}

bool Message::WriteToPickupFolder(std::string* path_out) const {
  std::string text;
  if (!WireText(&text)) return false;
  std::string path = pickup_folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += new_uuid_text() + ".txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return false;
  if (path_out != nullptr) *path_out = path;
  return true;
}

std::string html_to_text(std::string_view html) {
  const std::string up = upper(html);
  size_t start = 0;
  if (size_t b = up.find("<BODY"); b != std::string::npos) {
    const size_t gt = up.find('>', b);
    start = gt == std::string::npos ? html.size() : gt + 1;
  }
  std::string text;
  if (size_t e = up.find("</BODY", start); e != std::string::npos) text = std::string(html.substr(start, e - start));
  else text = std::string(html);
  for (;;) {
    const size_t lt = text.find('<');
    if (lt == std::string::npos) break;
    const size_t gt = text.find('>', lt);
    if (gt == std::string::npos) break;
    text.erase(lt, gt - lt + 1);
  }
  return trim(text);
}

}  // namespace tv::mail
