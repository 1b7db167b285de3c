// The "smtp://" device: options, and READ, ASK and CLOSE handed to the e-mail layer.
#include "channels/smtp_device.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "channels/device_options.h"
#include "channels/mail_service.h"
#include "runtime/option_table.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::channels {

using runtime::ChannelBlock;

namespace {

struct SmtpOptions {
  int32_t sockets = 50, maxemailsize = 5000000, maxrecipients = 100, maxtextline = 200, maxdupconnections = 3,
          timeout = 300;
  std::string port, ipaddress, dnsbl, illegal_relay_table, localdomains, tls_certificate, tls_key, dnsbl_server;
  int32_t dnsbl_type = 0, logging = 0, decodetext = 0, error = 0, allow_remote_auth = 0, tls_required = 0, allow_loopback_auth = 0,
          dnsbl_local = 0;
};

const runtime::OPTION_CHOICE kDnsblTypes[] = {{"BLOCK", 0}, {"TRACK", 1}};
const runtime::OPTION_CHOICE kErrorModes[] = {{"DISCONNECT", 1}, {"CONTINUE", 0}};

#define INT_ROW(n, f, d) {n, runtime::kOptionInteger, offsetof(SmtpOptions, f), d, nullptr, nullptr, nullptr, 0}
#define TEXT_ROW(n, f) {n, runtime::kOptionText, offsetof(SmtpOptions, f), 0, nullptr, nullptr, nullptr, 0}
#define SWITCH_ROW(n, f) {n, runtime::kOptionSwitch, offsetof(SmtpOptions, f), 0, nullptr, nullptr, nullptr, 0}
const runtime::OPTION_ENTRY kSmtpOptions[] = {
    INT_ROW("sockets", sockets, 50),
    INT_ROW("maxemailsize", maxemailsize, 5000000),
    INT_ROW("maxrecipients", maxrecipients, 100),
    TEXT_ROW("port", port),
    TEXT_ROW("ipaddress", ipaddress),
    TEXT_ROW("dnsbl", dnsbl),
    TEXT_ROW("illegal_relay_table", illegal_relay_table),
    {"dnsbl_type", runtime::kOptionText, offsetof(SmtpOptions, dnsbl_type), 0, kDnsblTypes, nullptr, nullptr, 2},
    INT_ROW("maxtextline", maxtextline, 200),
    SWITCH_ROW("logging", logging),
    INT_ROW("maxdupconnections", maxdupconnections, 3),
    SWITCH_ROW("decodetext", decodetext),
    {"error", runtime::kOptionText, offsetof(SmtpOptions, error), 0, kErrorModes, nullptr, nullptr, 2},
    TEXT_ROW("localdomains", localdomains),
    SWITCH_ROW("allow_remote_auth", allow_remote_auth),
    SWITCH_ROW("allow_loopback_auth", allow_loopback_auth),
    INT_ROW("timeout", timeout, 300),
    TEXT_ROW("tls_certificate", tls_certificate),
    TEXT_ROW("tls_key", tls_key),
    SWITCH_ROW("tls_required", tls_required),
    TEXT_ROW("dnsbl_server", dnsbl_server),
    SWITCH_ROW("dnsbl_local", dnsbl_local),
};
#undef INT_ROW
#undef TEXT_ROW
#undef SWITCH_ROW

}  // namespace

int smtp$open(ChannelBlock* b, std::string_view name) {
  if (!runtime::text_starts_with_nocase(name, "smtp://")) return -1;
  const MailService* service = mail_service();
  if (service == nullptr || service->smtp_start == nullptr) return status::NOTYETSUP;
  std::string_view rest = name.substr(7);
  const size_t q = rest.find('?');
  std::string server_name(rest.substr(0, q));
  while (!server_name.empty() && server_name.back() == ' ') server_name.pop_back();
  if (server_name.size() >= 256 || server_name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    // A mailer name too long for the server's greeting (or one that would break
    // its lines) is malformed.
    runtime::last_system_error.store(status::SYNERR);
    return status::SYNERR;
  }
  SmtpOptions o;
  if (q != std::string_view::npos) option$parse(rest.substr(q), kSmtpOptions, std::size(kSmtpOptions), &o);
  SmtpRequest r;
  r.name = server_name.empty() ? "Tarvex 4GL SMTP" : server_name;
  if (o.port.empty()) {
    // Port 25 needs privileges; a user's server takes 2525 unless told otherwise.
    r.port = ::geteuid() == 0 ? 25 : 2525;
  } else if (runtime::text_equal_nocase(o.port, "none")) {
    r.port = 0;
  } else {
    r.port = std::atoi(o.port.c_str());
    if (r.port <= 0 || r.port > 65535) return status::FILEERROR;
  }
  r.ipaddress = o.ipaddress;
  r.localdomains = o.localdomains;
  r.sockets = std::clamp(o.sockets, 1, 4096);
  r.maxemailsize = std::max(o.maxemailsize, 1024);
  r.maxrecipients = std::max(o.maxrecipients, 1);
  r.maxtextline = std::clamp(o.maxtextline, 64, 1 << 20);
  r.timeout = std::max(o.timeout, 1);
  r.decodetext = o.decodetext != 0;
  r.logging = o.logging != 0;
  r.error_disconnect = o.error == 1;
  r.allow_remote_auth = o.allow_remote_auth != 0;
  r.allow_loopback_auth = o.allow_loopback_auth != 0;
  r.tls_certificate = o.tls_certificate;
  r.tls_key = o.tls_key;
  r.tls_required = o.tls_required != 0;
  r.maxdupconnections = o.maxdupconnections;
  r.dnsbl = o.dnsbl;
  r.dnsbl_server = o.dnsbl_server;
  r.dnsbl_track = o.dnsbl_type == 1;
  r.dnsbl_local = o.dnsbl_local != 0;
  r.illegal_relay_table = o.illegal_relay_table;
  if (r.dnsbl.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return status::BADFORMAT;
  void* device = nullptr;
  if (int st = service->smtp_start(r, &device); st != 0) return st;
  b->device_object = device;
  b->device_flags |= runtime::kDevSmtp;
  b->io_flags |= runtime::kIoInput;
  return 0;
}

int smtp$read(ChannelBlock* b) {
  const MailService* service = mail_service();
  std::string sender;
  const int st = service->smtp_read(b->device_object, &sender);
  const auto n = static_cast<int32_t>(std::min<size_t>(sender.size(), static_cast<size_t>(std::max(b->record_length, 0))));
  if (n > 0) std::memcpy(b->record_buffer, sender.data(), static_cast<size_t>(n));
  b->record_length = n;
  return st;
}

int smtp$ask_attribute(ChannelBlock* b, const std::string& name, std::string* out) {
  return mail_service()->smtp_ask(b->device_object, name, out);
}

int smtp$set_attribute(ChannelBlock* b, const std::string& name, const std::string& value) {
  return mail_service()->smtp_set(b->device_object, name, value);
}

int smtp$close(ChannelBlock* b) {
  if (b->device_object != nullptr) mail_service()->smtp_stop(b->device_object);
  b->device_object = nullptr;
  b->device_flags &= static_cast<uint8_t>(~runtime::kDevSmtp);
  return 0;
}

}  // namespace tv::channels
