#include "mail/smtp_channel.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "mail/mail_edit.h"
#include "mail/session_block.h"
#include "mail/smtp_server.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"

namespace tv::mail {

namespace {

struct SmtpChannel {
  std::unique_ptr<SmtpServer> server;
  std::unique_ptr<ReceivedMail> current;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A header value as the program sees it: the blank after the colon kept, the
// line end gone, encoded words decoded.
std::string header_for_program(const ReceivedMail& m, std::string_view name, bool decode = true) {
  std::string v = m.RawHeader(name);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  return decode ? decode_encoded_words(v) : v;
}

std::string ipv4_zero_filled(const std::string& address) {
  std::string a = address.rfind("::ffff:", 0) == 0 ? address.substr(7) : address;
  unsigned p[4];
  if (std::sscanf(a.c_str(), "%u.%u.%u.%u", &p[0], &p[1], &p[2], &p[3]) != 4) return a;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03u.%03u.%03u.%03u", p[0] & 255, p[1] & 255, p[2] & 255, p[3] & 255);
  return buf;
}

std::string statistics_text(SmtpServer& s) {
  const SmtpServerStatistics k = s.statistics();
  char text[1024];
  std::snprintf(text, sizeof text,
                "\r\nSMTP receiver:\r\n%lld sessions received\r\n%lld timeouts\r\n%lld socket_errors\r\n%lld illegal "
                "relays\r\n%lld unrecognized commands received\r\n%lld bad command sequences received\r\n%lld blocked "
                "by DNSBL\r\n%lld emails completely received\r\n%zu received emails pending\r\n%lld max receive queues "
                "used\r\n0 worker threads killed\r\n0 listener threads killed\r\n%lld no sockets available\r\n",
                static_cast<long long>(k.sessions), static_cast<long long>(k.timeouts),
                static_cast<long long>(k.socket_errors), static_cast<long long>(k.illegal_relays),
                static_cast<long long>(k.unrecognized), static_cast<long long>(k.bad_sequence),
                static_cast<long long>(k.blocked), static_cast<long long>(k.received), s.pending(),
                static_cast<long long>(k.max_queue), static_cast<long long>(k.no_sockets));
  return text;
}

// An indexed name "stem#n": the stem and n (from 1); index 0 for a plain name.
// False for a number that is not one.
bool split_indexed(const std::string& name, std::string* stem, long* index) {
  *stem = name;
  *index = 0;
  const size_t hash = name.find('#');
  if (hash == std::string::npos) return true;
  *stem = name.substr(0, hash);
  char* end = nullptr;
  *index = std::strtol(name.c_str() + hash + 1, &end, 10);
  return end != name.c_str() + hash + 1 && *end == '\0' && *index >= 1;
}

int edit_status(int result) {
  return result == kEdited ? 0 : result == kEditNoSuchPart ? status::TOOFEWDATA : status::BADFORMAT;
}

}  // namespace

int smtp_channel_start(const channels::SmtpRequest& r, void** device) {
  SmtpServerOptions o;
  o.name = r.name;
  o.port = r.port;
  o.ipaddress = r.ipaddress;
  o.sockets = r.sockets;
  o.maxemailsize = r.maxemailsize;
  o.maxrecipients = r.maxrecipients;
  o.maxtextline = r.maxtextline;
  o.timeout = r.timeout;
  o.decodetext = r.decodetext;
  o.logging = r.logging;
  o.error_disconnect = r.error_disconnect;
  o.allow_remote_auth = r.allow_remote_auth;
  o.allow_loopback_auth = r.allow_loopback_auth;
  o.localdomains = r.localdomains;
  o.tls_certificate = r.tls_certificate;
  o.tls_key = r.tls_key;
  o.tls_required = r.tls_required;
  o.maxdupconnections = r.maxdupconnections;
  o.dnsbl = r.dnsbl;
  o.dnsbl_server = r.dnsbl_server;
  o.dnsbl_track = r.dnsbl_track;
  o.dnsbl_local = r.dnsbl_local;
  o.illegal_relay_table = r.illegal_relay_table;
  auto c = std::make_unique<SmtpChannel>();
  c->server = std::make_unique<SmtpServer>(o);
  if (int st = c->server->Start(); st != 0) {
    runtime::last_system_error.store(st);
    return status::FILEERROR;
  }
  *device = c.release();
  return 0;
}

int smtp_channel_read(void* device, std::string* sender) {
  auto* c = static_cast<SmtpChannel*>(device);
  c->current.reset();
  sender->clear();
  if (!c->server->listening()) return 0;
  c->current = c->server->Take(500);
  if (c->current) *sender = c->current->mail_from;
  return 0;
}

int smtp_channel_ask(void* device, const std::string& raw_name, std::string* out) {
  auto* c = static_cast<SmtpChannel*>(device);
  const std::string name = lower(raw_name);
  out->clear();
  if (name == "statistics") {
    *out = statistics_text(*c->server);
    return 0;
  }
  // Indexed names: stem "#" n, n counting from 1.
  std::string stem;
  long index = 0;
  if (!split_indexed(name, &stem, &index)) return status::BADATTR;
  if (index > 0 && stem != "attachment" && stem != "attachment_content" && stem != "attachment_data" &&
      stem != "recipient")
    return status::BADATTR;
  static const char* const kNames[] = {"from_smtp_server", "mail_from", "from", "reply_to", "data", "all_attachments",
                                       "text", "headers", "all_recipients", "recipient", "subject", "log", "date",
                                       "from_smtp_server_zf", "username", "password", "message_id", "path",
                                       "read_receipt", "blocked", "attachment", "attachment_content",
                                       "attachment_data", "session", "transaction"};
  bool known = false;
  for (const char* n : kNames) known = known || stem == n;
  if (!known) return status::BADATTR;
  if (!c->current) return status::NOCURREC;
  ReceivedMail& m = *c->current;
  const bool decode = c->server->options().decodetext;
  if (stem == "from_smtp_server") {
    *out = m.client_address.rfind("::ffff:", 0) == 0 ? m.client_address.substr(7) : m.client_address;
  } else if (stem == "from_smtp_server_zf") {
    *out = ipv4_zero_filled(m.client_address);
  } else if (stem == "mail_from") {
    *out = m.mail_from;
  } else if (stem == "from") {
    *out = header_for_program(m, "From");
  } else if (stem == "reply_to") {
    *out = header_for_program(m, "Reply-To");
  } else if (stem == "subject") {
    *out = header_for_program(m, "Subject");
  } else if (stem == "date") {
    *out = header_for_program(m, "Date");
  } else if (stem == "message_id") {
    *out = header_for_program(m, "Message-ID");
  } else if (stem == "read_receipt") {
    *out = header_for_program(m, "Disposition-Notification-To", false);
  } else if (stem == "session" || stem == "transaction") {
    *out = encode_session_block(m);
  } else if (stem == "data") {
    *out = m.text;
  } else if (stem == "headers") {
    *out = m.headers;
  } else if (stem == "text") {
    *out = m.Text(decode);
    if (out->size() >= 5 && out->compare(out->size() - 5, 5, "\r\n.\r\n") == 0) out->resize(out->size() - 5);
  } else if (stem == "all_recipients") {
    for (size_t i = 0; i < m.recipients.size(); ++i) {
      if (i > 0) *out += '\x1a';
      *out += lower(m.recipients[i]);
    }
  } else if (stem == "recipient" && index == 0) {
    if (m.next_recipient < m.recipients.size()) *out = lower(m.recipients[m.next_recipient++]);
  } else if (stem == "recipient") {
    if (static_cast<size_t>(index) <= m.recipients.size()) *out = lower(m.recipients[static_cast<size_t>(index - 1)]);
  } else if (stem == "username") {
    *out = m.username;
  } else if (stem == "password") {
    *out = m.password;
  } else if (stem == "path") {
    size_t pos = 0;
    const std::string& h = m.headers;
    while (pos < h.size()) {
      size_t eol = h.find("\r\n", pos);
      if (eol == std::string::npos) eol = h.size();
      const std::string line = h.substr(pos, eol - pos);
      const std::string low = lower(line);
      if (line.empty()) break;
      if (low.rfind("received:", 0) == 0 || low.rfind("return-path:", 0) == 0 || low.rfind("delivered-to:", 0) == 0)
        *out += line + "\r\n";
      pos = eol + 2;
    }
  } else if (stem == "all_attachments") {
    const auto list = m.Attachments();
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) *out += ';';
      *out += list[i]->filename;
    }
  } else if (stem == "attachment" || stem == "attachment_content" || stem == "attachment_data") {
    const auto list = m.Attachments();
    if (static_cast<size_t>(index) <= list.size()) {
      const MailPart& p = *list[static_cast<size_t>(index - 1)];
      *out = stem == "attachment" ? p.filename : stem == "attachment_content" ? p.raw : p.Decoded();
    }
  } else if (stem == "log") {
    *out = m.transcript;
  } else if (stem == "blocked") {
    if (m.blocked) *out = "dnsbl";
  }
  return 0;
}

int smtp_channel_set(void* device, const std::string& raw_name, const std::string& value) {
  auto* c = static_cast<SmtpChannel*>(device);
  const std::string name = lower(raw_name);
  std::string stem;
  long index = 0;
  if (!split_indexed(name, &stem, &index)) return status::BADATTR;
  if (index > 0 && stem != "attachment" && stem != "attachment_content" && stem != "recipient") return status::BADATTR;
  if (stem == "nocontext" && index == 0) {
    c->current.reset();
    return 0;
  }
  if ((stem == "session" || stem == "transaction") && index == 0) {
    // A listening server's mails come from its clients only.
    if (c->server->listening()) return status::BADATTR;
    auto m = std::make_unique<ReceivedMail>();
    if (!decode_session_block(value, m.get())) return status::BADFORMAT;
    c->current = std::move(m);
    return 0;
  }
  static const struct {
    const char* name;
    const char* header;
  } kHeaders[] = {{"subject", "Subject"},
                  {"reply_to", "Reply-To"},
                  {"from", "From"},
                  {"date", "Date"},
                  {"read_receipt", "Disposition-Notification-To"}};
  static const char* const kOthers[] = {"mail_from", "text", "headers", "all_recipients", "username", "password",
                                        "path", "attachment_content", "recipient", "attachment"};
  const char* header = nullptr;
  bool known = false;
  for (const auto& h : kHeaders)
    if (stem == h.name && index == 0) header = h.header;
  for (const char* n : kOthers) known = known || stem == n;
  if (header == nullptr && !known) return status::BADATTR;
  if (index == 0 && (stem == "attachment_content" || stem == "attachment" || stem == "recipient")) return status::BADATTR;
  if (!c->current) return status::NOCURREC;
  ReceivedMail* m = c->current.get();
  const auto n = static_cast<size_t>(index);
  if (header != nullptr) return edit_status(set_header(m, header, value));
  if (stem == "mail_from") return edit_status(set_sender(m, value));
  if (stem == "text") return edit_status(set_text(m, value));
  if (stem == "headers") return edit_status(set_headers(m, value));
  if (stem == "path") return edit_status(set_path(m, value));
  if (stem == "all_recipients") return edit_status(set_recipients(m, value));
  if (stem == "recipient") return edit_status(set_recipient(m, n, value));
  if (stem == "attachment") return edit_status(set_attachment_name(m, n, value));
  if (stem == "attachment_content") return edit_status(set_attachment_content(m, n, value));
  if (stem == "username") {
    m->username = value;
    return 0;
  }
  m->password = value;   // "password"
  return 0;
}

void smtp_channel_stop(void* device) {
  auto* c = static_cast<SmtpChannel*>(device);
  c->server->Stop();
  delete c;
}

}  // namespace tv::mail
