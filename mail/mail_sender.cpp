#include "mail/mail_sender.h"

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "mail/session_block.h"
#include "mail/smtp_channel.h"
#include "mail/smtp_client.h"
#include "platform/thread.h"
#include "runtime/message_output.h"
#include "runtime/program_exit.h"
#include "runtime/small_services.h"
#include "runtime/status_codes.h"

namespace tv::mail {

using channels::MailRequest;

namespace {

int auth_method(const MailRequest& r) {
  if (r.username.empty()) return kAuthNone;
  if (r.auth == "plain" || r.auth == "PLAIN") return kAuthPlain;
  if (r.auth == "cram-md5" || r.auth == "CRAM-MD5") return kAuthCramMd5;
  if (r.auth == "prompt") return kAuthLoginPrompt;
  return kAuthLogin;
}

std::vector<std::string> servers_of(const MailRequest& r) {
  std::vector<std::string> list;
  if (!r.server.empty()) list.push_back(r.server);
  size_t start = 0;
  const std::string& a = r.alternates;
  for (size_t i = 0; i <= a.size(); ++i) {
    if (i == a.size() || a[i] == ';') {
      std::string s = a.substr(start, i - start);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      while (!s.empty() && s.front() == ' ') s.erase(0, 1);
      if (!s.empty()) list.push_back(s);
      start = i + 1;
    }
  }
  return list;
}

// ---- the queue -------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct Pending {
  MailRequest request;
  int tries = 0;
  Clock::time_point due;
};

struct Service {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Pending> queue;      // ready to send
  std::vector<Pending> retry;     // waiting for their next try
  int in_flight = 0;
  int threads = 0;
  bool stopping = false;   // the program ends: the threads take no more work
  MailStatistics stats;
};

Service& service() {
  // Never destroyed: its threads may still wait on it while the process ends.
  static Service* s = new Service();
  return *s;
}

constexpr int kSenderThreads = 4;

void count(const Pending& p, std::atomic<int64_t> channels::MailChannelCounters::*field, int64_t by) {
  if (p.request.counters) ((*p.request.counters).*field) += by;
}

// A channel holds at most maxpending mails waiting for a retry: past that its
// oldest one is given up (counted as a retry overflow). Lock held.
void make_room_for_retry(Service& s, const Pending& p) {
  const auto* owner = p.request.counters.get();
  int64_t held = 0;
  for (const Pending& r : s.retry) held += r.request.counters.get() == owner;
  for (size_t i = 0; i < s.retry.size() && held >= std::max(p.request.maxpending, 1);) {
    if (s.retry[i].request.counters.get() == owner) {
      count(s.retry[i], &channels::MailChannelCounters::retry_pending, -1);
      count(s.retry[i], &channels::MailChannelCounters::retry_overflows, 1);
      ++s.stats.given_up;
      s.retry.erase(s.retry.begin() + static_cast<std::ptrdiff_t>(i));
      --held;
    } else {
      ++i;
    }
  }
}

void sender_thread() {
  // TLS writes to a server that has gone must fail, not end the process.
  (void)platform::thread_block_broken_pipe();
  Service& s = service();
  std::unique_lock<std::mutex> l(s.lock);
  for (;;) {
    if (s.stopping) {
      --s.threads;
      s.wake.notify_all();
      return;
    }
    // Retries whose time has come go back on the queue.
    const auto now = Clock::now();
    Clock::time_point next = now + std::chrono::hours(1);
    for (size_t i = 0; i < s.retry.size();) {
      if (s.retry[i].due <= now) {
        count(s.retry[i], &channels::MailChannelCounters::retry_pending, -1);
        count(s.retry[i], &channels::MailChannelCounters::waiting, 1);
        s.queue.push_back(std::move(s.retry[i]));
        s.retry.erase(s.retry.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        next = std::min(next, s.retry[i].due);
        ++i;
      }
    }
    if (s.queue.empty()) {
      s.wake.wait_until(l, next);
      continue;
    }
    Pending p = std::move(s.queue.front());
    s.queue.pop_front();
    count(p, &channels::MailChannelCounters::waiting, -1);
    ++s.in_flight;
    l.unlock();
    const int r = send_once(p.request);
    l.lock();
    --s.in_flight;
    ++p.tries;
    if (r == 1) {
      ++s.stats.sent;
      count(p, &channels::MailChannelCounters::sent, 1);
    } else if (r == 0) {
      ++s.stats.permanent_failures;
      count(p, &channels::MailChannelCounters::permanent_failures, 1);
    } else if (r == -3 && p.tries == 1) {
      // The server list ends in "0.0.0.0": no retries wanted.
      ++s.stats.given_up;
      count(p, &channels::MailChannelCounters::no_servers, 1);
    } else if (p.tries > p.request.max_retries) {
      ++s.stats.given_up;
      count(p, &channels::MailChannelCounters::failed_after_retries, 1);
    } else {
      ++s.stats.retries;
      p.due = Clock::now() + std::chrono::seconds(p.request.retry_interval);
      make_room_for_retry(s, p);
      count(p, &channels::MailChannelCounters::retry_pending, 1);
      s.retry.push_back(std::move(p));
    }
    s.wake.notify_all();
  }
}

int queue_mail(MailRequest&& r) {
  Service& s = service();
  std::lock_guard<std::mutex> g(s.lock);
  s.queue.push_back(Pending{std::move(r), 0, Clock::now()});
  count(s.queue.back(), &channels::MailChannelCounters::waiting, 1);
  ++s.stats.queued;
  if (s.threads < kSenderThreads && s.threads < static_cast<int>(s.queue.size()) + s.in_flight) {
    std::thread(sender_thread).detach();
    ++s.threads;
  }
  s.wake.notify_one();
  return 0;
}

int send_request(MailRequest&& r, std::string* cause, uint32_t* code) {
  if (!r.wait) return queue_mail(std::move(r));
  const bool was_blocked = platform::thread_block_broken_pipe();
  const int result = send_once(r, nullptr, cause, code);
  platform::thread_restore_broken_pipe(was_blocked);
  Service& s = service();
  std::lock_guard<std::mutex> g(s.lock);
  if (result == 1) {
    ++s.stats.sent;
    if (r.counters) ++r.counters->sent;
    return 0;
  }
  ++s.stats.permanent_failures;
  if (r.counters) ++r.counters->permanent_failures;
  return status::FILEERROR;
}

int session_check(const std::string& block) {
  ReceivedMail m;
  if (!decode_session_block(block, &m)) return -1;
  return m.recipients.empty() ? 0 : 1;
}

const channels::MailService kService{send_request, session_check, smtp_channel_start, smtp_channel_read, smtp_channel_ask,
                                     smtp_channel_set, smtp_channel_stop};

}  // namespace

void build_message(const MailRequest& r, Message* m) {
  m->SetMimeMode(r.html);
  m->SetCharset(r.charset);
  m->AddMultipleRecipients(r.to, kTo);
  if (!r.cc.empty()) m->AddMultipleRecipients(r.cc, kCc);
  if (!r.bcc.empty()) m->AddMultipleRecipients(r.bcc, kBcc);
  if (!r.subject.empty()) m->subject = r.subject;
  m->read_receipt = r.read_receipt;
  if (!r.body.empty()) {
    if (r.html) m->SetHtmlText(r.body);
    else m->SetPlainText(r.body);
  }
  if (!r.attach.empty()) m->AddMultipleAttachments(r.attach);
  m->sender = Address{r.friendlyname, r.mailfrom};
  m->reply_to = m->sender;
  if (!r.replyto.empty()) m->reply_to = Address{r.friendlyname, r.replyto};
  if (!r.pickupfolder.empty()) m->pickup_folder = r.pickupfolder;
}

// Why a try failed, for the program's error: the server the connection could
// not be made to and the system's reason, or the reply that refused the mail.
std::string failure_cause(const std::string& host, int port, const SmtpConnection& c, uint32_t* code) {
  const std::string where = host + " port " + std::to_string(port);
  *code = static_cast<uint32_t>(c.connect_error() != 0 ? c.connect_error() : c.last_code());
  if (c.connect_error() != 0) return "cannot connect to " + where + ": " + std::strerror(c.connect_error());
  std::string reply = c.last_response();
  while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n' || reply.back() == ' ')) reply.pop_back();
  if (reply.empty()) return "no answer from the mail server " + where;
  return "the mail server " + where + " answered: " + reply;
}

int send_once(const MailRequest& r, std::string* last_reply, std::string* cause, uint32_t* code) {
  Message m;
  ReceivedMail forwarded;
  const bool session = !r.session.empty();
  if (session) {
    if (!decode_session_block(r.session, &forwarded)) return 0;
  } else {
    build_message(r, &m);
    if (!m.pickup_folder.empty()) return m.WriteToPickupFolder() ? 1 : 0;
  }
  int result = -1;
  for (const std::string& host : servers_of(r)) {
    if (host == "0.0.0.0") {
      if (cause != nullptr) *cause = "no mail server to try (the server list says 0.0.0.0)";
      if (code != nullptr) *code = 0;
      return -3;
    }
    SmtpConnection c(r.timeout * 1000);
    c.set_allow_remote_plain_auth(r.allow_remote_auth);
    const int tls = r.tls == "off" || r.tls == "OFF"             ? SmtpConnection::kTlsOff
                    : r.tls == "required" || r.tls == "REQUIRED" ? SmtpConnection::kTlsRequired
                    : r.tls == "implicit" || r.tls == "IMPLICIT" ? SmtpConnection::kTlsImplicit
                                                                 : SmtpConnection::kTlsAuto;
    c.set_tls(tls, r.tls_noverify.empty() || r.tls_noverify != host);
    result = c.Connect(host, static_cast<uint16_t>(r.port), auth_method(r), false, r.username, r.password);
    if (result == 1) {
      // A forwarded mail goes as it was received: its lines already end in CR
      // LF; its leading dots are stuffed again for the wire.
      result = session ? c.SendRaw(forwarded.mail_from, forwarded.recipients, normalise_body_text(forwarded.text))
                       : c.SendMessage(m);
      if (last_reply != nullptr) *last_reply = c.last_response();
      if (result != 1 && cause != nullptr && code != nullptr) *cause = failure_cause(host, r.port, c, code);
      break;
    }
    if (last_reply != nullptr) *last_reply = c.last_response();
    if (cause != nullptr && code != nullptr) *cause = failure_cause(host, r.port, c, code);
  }
  return result;
}

MailStatistics mail_statistics() {
  Service& s = service();
  std::lock_guard<std::mutex> g(s.lock);
  MailStatistics st = s.stats;
  st.retry_pending = static_cast<int64_t>(s.retry.size());
  return st;
}

int mail_pending() {
  Service& s = service();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.stopping) return 0;   // what is left was given up at the end
  return static_cast<int>(s.queue.size()) + s.in_flight;
}

namespace {
// The end of the program: once the queue is empty (the runtime's mail step
// waits for that), the sender threads stop before the process's own clean-up
// runs, so no retry starts a send while the libraries are torn down.
void stop_senders() {
  Service& s = service();
  std::unique_lock<std::mutex> l(s.lock);
  // As long as mails are queued or in flight (a break ends the wait; its mails
  // are then given up).
  while (!(s.queue.empty() && s.in_flight == 0) && !runtime::break_pending())
    s.wake.wait_for(l, std::chrono::milliseconds(100));
  s.stopping = true;
  s.queue.clear();
  s.wake.notify_all();
  s.wake.wait_for(l, std::chrono::seconds(30), [&] { return s.threads == 0; });
}
}  // namespace

void install_mail_service() {
  channels::set_mail_service(&kService);
  runtime::set_mail_pending_counter(mail_pending);
  (void)runtime::add_shutdown_step(runtime::ShutdownStage::kWaitMail, stop_senders);
}

}  // namespace tv::mail
