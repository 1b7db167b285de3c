// An outgoing mail: addresses, MIME body parts (text parts quoted-printable,
// files as base64 lines) and the message with its header block. A message
// makes its whole wire text (header, empty line, body) with CR LF line ends
// and stuffed leading dots, ready for DATA or for a pickup file.
// Header values a program gives (subject, names, addresses, extra lines) never
// carry a line break into the header: CR and LF are left out, so program text
// cannot add a header or a recipient. Plain objects of one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::mail {

struct Address {
  std::string name;      // display name, may be empty
  std::string address;   // the mailbox, user@host
  // "name <address>", the name in double quotes when it holds one of
  // ()<>@,;:\/.[] ; the address alone when the name is empty or equal to it.
  std::string Format() const;
};

// Cuts a recipients text at commas and semicolons; "name <address>" pieces or
// bare addresses, trimmed; empty pieces skipped. A piece with "<" and no ">"
// after it makes the whole text invalid: false and an empty list.
bool parse_recipients(std::string_view text, std::vector<Address>* out);

class BodyPart {
 public:
  BodyPart();
  BodyPart(const BodyPart& other);
  BodyPart& operator=(const BodyPart& other);

  // A file part: false when the file does not exist (the part unchanged).
  bool SetFilename(const std::string& path);
  // Stores the text with CR LF line ends (CR, LF and CR LF all become CR LF)
  // and stuffed leading dots; the type becomes text/plain.
  void SetBodyText(std::string_view text);
  const std::string& BodyText() const { return text_; }
  const std::string& Filename() const { return file_; }
  const std::string& Title() const { return title_; }
  void SetContentType(std::string type) { content_type_ = std::move(type); }
  const std::string& ContentType() const { return content_type_; }
  void SetCharset(std::string charset) { charset_ = std::move(charset); }
  const std::string& Charset() const { return charset_; }
  void SetContentBase(std::string base) { content_base_ = std::move(base); }
  void SetContentId(std::string id) { content_id_ = std::move(id); content_location_.clear(); }
  void SetContentLocation(std::string loc) { content_location_ = std::move(loc); content_id_.clear(); }
  void SetQuotedPrintable(bool on) { quoted_printable_ = on; }
  bool QuotedPrintable() const { return quoted_printable_; }
  const std::string& Boundary() const { return boundary_; }

  size_t AddChild(const BodyPart& part);
  void RemoveChild(size_t index);
  BodyPart* Child(size_t index) const;
  size_t ChildCount() const { return children_.size(); }
  const BodyPart* Parent() const { return parent_; }
  BodyPart* FindChildByType(std::string_view type) const;

  // The part header (for a part under a parent): delimiter, content lines, empty line.
  std::string Header() const;
  // The body: quoted-printable or stored text; for a file, base64 lines of 76
  // characters each ended by CR LF. False when the file cannot be read.
  bool Body(std::string* out) const;
  // The closing delimiter of this part's children.
  std::string Footer() const { return "\r\n--" + boundary_ + "--"; }

 private:
  std::string file_, title_;
  std::string content_type_ = "text/plain";
  std::string charset_ = "iso-8859-1";
  std::string content_base_, content_id_, content_location_;
  std::string text_;
  std::vector<std::unique_ptr<BodyPart>> children_;
  BodyPart* parent_ = nullptr;
  std::string boundary_;
  bool quoted_printable_ = true;
};

// Quoted-printable of a CR LF text: bytes 0-8, 11, 12, 14-31, "=" and 127-255
// escaped, soft breaks so that no line passes 76 characters plus "=", and one
// added full stop on a line that starts with one only through a soft break.
std::string encode_quoted_printable(std::string_view text);
// CR LF line ends and doubled leading dots, as a body is stored.
std::string normalise_body_text(std::string_view text);

enum RecipientKind { kTo = 0, kCc = 1, kBcc = 2 };

class Message {
 public:
  Message();
  Address sender;
  Address reply_to;
  std::string subject;
  std::string mailer = "CSMTPConnection v2.24";
  std::string read_receipt;
  std::string pickup_folder;
  std::vector<std::string> extra_headers;
  // Fixed date text for byte-exact output (tests); empty: the current time.
  std::string date_override;

  int AddRecipient(const Address& a, int kind);
  bool AddMultipleRecipients(std::string_view text, int kind);
  const std::vector<Address>& Recipients(int kind) const { return lists_[kind]; }
  void SetCharset(std::string charset) { root_.SetCharset(std::move(charset)); }
  void SetPlainText(std::string_view text);
  void SetHtmlText(std::string_view html, std::string content_base = {});
  std::string HtmlText() const;
  void SetMimeMode(bool on);
  bool MimeMode() const { return mime_; }
  size_t AttachPart(const BodyPart& part);
  // Attachment files joined by "," or ";"; missing files are skipped. The count added.
  int AddMultipleAttachments(std::string_view list);
  BodyPart& Root() { return root_; }

  // The header block without the empty line that ends it.
  std::string Header() const;
  // One encoded word ("=?charset?q?...?=") when the text holds a byte above 127.
  std::string EncodeHeaderWord(std::string_view text) const;
  // Header, empty line and body, as sent after DATA (without the end-of-data
  // line). False when an attachment cannot be read.
  bool WireText(std::string* out) const;
  // Writes the wire text to a new file in the pickup folder (mode 0600); false on failure.
  bool WriteToPickupFolder(std::string* path_out = nullptr) const;

 private:
  bool AppendPart(const BodyPart& part, bool root, std::string* out) const;
  BodyPart root_;
  std::vector<Address> lists_[3];
  bool mime_ = false;
};

// The text without CR and LF bytes: what a header value carries.
std::string without_line_breaks(std::string_view text);
// True when the text holds a CR, LF or NUL byte (refused in an envelope command).
bool has_line_break(std::string_view text);
// A new random UUID in its 36-character text form.
std::string new_uuid_text();
std::string html_to_text(std::string_view html);

}  // namespace tv::mail
