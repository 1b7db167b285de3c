// The "mailto://" device: open with its options, records collected as the
// body, the mail handed to the e-mail layer at close.
#include "channels/mailto_device.h"

#include <cstddef>
#include <string>

#include "channels/device_options.h"
#include "channels/mail_service.h"
#include "interp/status_table.h"
#include "runtime/logical_names.h"
#include "runtime/option_table.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::channels {

using runtime::ChannelBlock;

namespace {

const MailService* g_service = nullptr;

struct MailtoOptions {
  std::string subject, mailfrom, cc, server, bcc, to, username, password, pickupfolder, read_receipt, mime_type,
      friendlyname, replyto, attach, alternates, auth, tls, tls_noverify;
  int32_t timeout = 60;
  int32_t port = 25;
  int64_t wait = 0;
  int64_t nowait = 0;
  int32_t retry_interval = 60;
  int32_t max_retries = 100;
  int32_t maxpending = 1000;
  int32_t allow_remote_auth = 0;
};

#define TEXT_ROW(n, f) {n, runtime::kOptionText, offsetof(MailtoOptions, f), 0, nullptr, nullptr, nullptr, 0}
const runtime::OPTION_ENTRY kMailtoOptions[] = {
    TEXT_ROW("subject", subject),
    TEXT_ROW("mailfrom", mailfrom),
    TEXT_ROW("cc", cc),
    TEXT_ROW("server", server),
    TEXT_ROW("bcc", bcc),
    TEXT_ROW("to", to),
    TEXT_ROW("username", username),
    TEXT_ROW("password", password),
    TEXT_ROW("pickupfolder", pickupfolder),
    TEXT_ROW("read_receipt", read_receipt),
    TEXT_ROW("mime_type", mime_type),
    TEXT_ROW("friendlyname", friendlyname),
    TEXT_ROW("replyto", replyto),
    TEXT_ROW("auth", auth),
    TEXT_ROW("tls", tls),
    TEXT_ROW("tls_noverify", tls_noverify),
    {"attach", runtime::kOptionTextList, offsetof(MailtoOptions, attach), 0, nullptr, nullptr, nullptr, 0},
    {"alternate server", runtime::kOptionTextList, offsetof(MailtoOptions, alternates), 0, nullptr, nullptr, nullptr,
     0},
    {"alternate_server", runtime::kOptionTextList, offsetof(MailtoOptions, alternates), 0, nullptr, nullptr, nullptr,
     0},
    {"timeout", runtime::kOptionInteger, offsetof(MailtoOptions, timeout), 60, nullptr, nullptr, nullptr, 0},
    {"port", runtime::kOptionInteger, offsetof(MailtoOptions, port), 25, nullptr, nullptr, nullptr, 0},
    {"wait", runtime::kOptionPresence, offsetof(MailtoOptions, wait), 1, nullptr, nullptr, nullptr, 0},
    {"nowait", runtime::kOptionPresence, offsetof(MailtoOptions, nowait), 1, nullptr, nullptr, nullptr, 0},
    {"retry_interval", runtime::kOptionInteger, offsetof(MailtoOptions, retry_interval), 60, nullptr, nullptr,
     nullptr, 0},
    {"max_retries", runtime::kOptionInteger, offsetof(MailtoOptions, max_retries), 100, nullptr, nullptr, nullptr, 0},
    {"maxpending", runtime::kOptionInteger, offsetof(MailtoOptions, maxpending), 1000, nullptr, nullptr, nullptr, 0},
    {"allow_remote_auth", runtime::kOptionSwitch, offsetof(MailtoOptions, allow_remote_auth), 0, nullptr, nullptr,
     nullptr, 0},
};
#undef TEXT_ROW

struct MailtoDevice {
  MailRequest request;
  bool forwarding = false;   // no address: a channel for forwarded mails
  bool too_long = false;
  int64_t records = 0;
};

MailtoDevice* device_of(ChannelBlock* b) { return static_cast<MailtoDevice*>(b->device_object); }

// Percent escapes of the address part ("a%40b.c") are decoded as in options.
std::string decode_address(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

void set_mail_service(const MailService* service) { g_service = service; }
const MailService* mail_service() { return g_service; }

bool is_mailto(const ChannelBlock* b) { return b->device_object != nullptr && (b->device_flags2 & runtime::kDev2Mailto); }

int mailto$open(ChannelBlock* b, std::string_view name) {
  if (!runtime::text_starts_with_nocase(name, "mailto://")) return -1;
  if (g_service == nullptr || g_service->send == nullptr) return status::NOTYETSUP;
  if ((b->io_flags & runtime::kIoOutput) == 0) return status::NOTOUTPUT;
  std::string_view rest = name.substr(9);
  const size_t q = rest.find('?');
  std::string address = decode_address(rest.substr(0, q));
  while (!address.empty() && address.back() == ' ') address.pop_back();
  MailtoOptions o;
  if (q != std::string_view::npos) option$parse(rest.substr(q), kMailtoOptions, std::size(kMailtoOptions), &o);
  // An address, a server or a folder with a line break could add a command or
  // a recipient: refused. Names and the subject only lose their line breaks
  // when the header is made.
  for (const std::string* f : {&address, &o.to, &o.cc, &o.bcc, &o.mailfrom, &o.replyto, &o.read_receipt, &o.server,
                               &o.alternates, &o.pickupfolder, &o.attach}) {
    if (f->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      runtime::last_system_error.store(status::BADFORMAT);
      return status::BADFORMAT;
    }
  }
  if (o.subject.empty()) o.subject = "(none)";
  if (o.server.empty()) {
    char buf[256] = {};
    int32_t n = 0;
    static constexpr char kLogical[] = "Tarvex$SMTPServer";
    if (runtime::lnm$translate(&n, sizeof buf - 1, buf, sizeof kLogical - 1, kLogical) == 0 && n > 0)
      o.server.assign(buf, static_cast<size_t>(n));
    while (!o.server.empty() && o.server.back() == ' ') o.server.pop_back();
  }
  if (o.server.empty() && o.pickupfolder.empty()) {
    runtime::last_system_error.store(status::BADFORMAT);
    return status::BADFORMAT;
  }
  if (address.empty() && o.to.empty() && !o.mailfrom.empty()) return status::MISSING_MAILTO;
  if (o.port <= 0 || o.port > 65535) o.port = 25;
  auto* d = new MailtoDevice();
  MailRequest& r = d->request;
  r.to = address.empty() ? o.to : (o.to.empty() ? address : address + "," + o.to);
  r.mailfrom = o.mailfrom;
  r.subject = o.subject;
  r.cc = o.cc;
  r.bcc = o.bcc;
  r.replyto = o.replyto;
  r.friendlyname = o.friendlyname;
  r.read_receipt = o.read_receipt;
  r.pickupfolder = o.pickupfolder;
  r.server = o.server;
  r.alternates = o.alternates;
  r.username = o.username;
  r.password = o.password;
  r.attach = o.attach;
  r.auth = o.auth;
  if (!o.tls.empty()) r.tls = o.tls;
  r.tls_noverify = o.tls_noverify;
  r.mime_type = o.mime_type.empty() ? "text" : o.mime_type;
  r.html = r.mime_type == "html" || r.mime_type == "HTML";
  r.wait = o.wait != 0 && o.nowait == 0;
  r.timeout = o.timeout > 0 ? o.timeout : 60;
  r.port = o.port;
  r.retry_interval = o.retry_interval > 0 ? o.retry_interval : 60;
  r.max_retries = o.max_retries >= 0 ? o.max_retries : 100;
  r.allow_remote_auth = o.allow_remote_auth != 0;
  r.maxpending = o.maxpending > 0 ? o.maxpending : 1000;
  r.counters = std::make_shared<MailChannelCounters>();
  d->forwarding = r.to.empty();
  b->device_object = d;
  b->device_flags2 |= runtime::kDev2Mailto;
  b->io_flags |= runtime::kIoOutput;
  return 0;
}

int mailto$write(ChannelBlock* b, const char* data, int32_t length) {
  MailtoDevice* d = device_of(b);
  if (d == nullptr) return status::BADMEMADDR;
  if (d->forwarding) return status::NOTOUTPUT;
  std::string& body = d->request.body;
  const bool separator = (b->access_flags & runtime::kOptUnformatted) == 0 && d->records > 0;
  if (static_cast<int64_t>(body.size()) + length + 2 > kMailBodyLimit) {
    d->too_long = true;
    b->last_status = status::RECEXCEDED;
    return status::RECEXCEDED;
  }
  if (separator) body += "\r\n";
  body.append(data, static_cast<size_t>(length));
  ++d->records;
  return 0;
}

int mailto$set_attribute(ChannelBlock* b, const std::string& name, const std::string& value) {
  MailtoDevice* d = device_of(b);
  if (d == nullptr) return status::BADMEMADDR;
  if (!runtime::text_equal_nocase(name, "session") && !runtime::text_equal_nocase(name, "transaction"))
    return status::BADATTR;
  if (!d->forwarding) return status::NOTALLOWED;
  const int check = g_service->session_check == nullptr ? -1 : g_service->session_check(value);
  if (check < 0) return status::BADFORMAT;
  if (check == 0) {
    // A mail without recipients goes nowhere: dropped, and counted.
    ++d->request.counters->no_recipients;
    return 0;
  }
  ++d->request.counters->transactions;
  MailRequest copy = d->request;
  copy.session = value;
  copy.wait = false;
  std::string cause;  // a queued mail fails later, on a sender thread
  uint32_t code = 0;
  return g_service->send(std::move(copy), &cause, &code);
}

int mailto$ask_attribute(ChannelBlock* b, const std::string& name, std::string* out) {
  MailtoDevice* d = device_of(b);
  if (d == nullptr) return status::BADMEMADDR;
  const MailChannelCounters& k = *d->request.counters;
  if (runtime::text_equal_nocase(name, "pending")) {
    *out = std::to_string(k.retry_pending.load());
    return 0;
  }
  if (!runtime::text_equal_nocase(name, "statistics")) return status::BADATTR;
  const std::pair<int64_t, const char*> lines[] = {
      {k.sent.load(), "emails sent"},
      {k.permanent_failures.load(), "permanent send failures"},
      {k.waiting.load(), "emails waiting to be sent"},
      {k.retry_overflows.load(), "times retry queue went over max"},
      {k.retry_pending.load(), "retries pending"},
      {k.failed_after_retries.load(), "emails failed after max retries"},
      {k.no_recipients.load(), "emails discarded (no recipients)"},
      {k.no_servers.load(), "emails discarded (tried all alternates and no retries desired)"},
      {k.transactions.load(), "transactions received"},
  };
  *out = "\r\nMAILTO statistics:\r\n";
  for (const auto& [number, label] : lines) *out += "\t\t\t\t\t" + std::to_string(number) + " " + label + "\r\n";
  return 0;
}

int mailto$close(ChannelBlock* b) {
  MailtoDevice* d = device_of(b);
  b->device_object = nullptr;
  b->device_flags2 &= static_cast<uint8_t>(~runtime::kDev2Mailto);
  if (d == nullptr) return 0;
  int answer = 0;
  if (d->too_long) answer = status::RECEXCEDED;
  else if (!d->forwarding && g_service != nullptr) {
    std::string cause;
    uint32_t code = 0;
    answer = g_service->send(std::move(d->request), &cause, &code);
    // The error names what failed: the cause fills FILEERROR's text.
    if (answer == status::FILEERROR && !cause.empty()) interp::map$engine_error(code, cause);
  }
  delete d;
  return answer;
}

}  // namespace tv::channels
