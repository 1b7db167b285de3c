// The "cgi://" device (see cgi_device.h).
#include "channels/cgi_device.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "channels/print_path.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/symbols.h"

namespace tv::channels {

using runtime::ChannelBlock;

namespace {

constexpr std::string_view kScheme = "cgi://";

// The device object of a cgi:// channel.
struct CgiDevice {
  TviisConnection* connection;
  CgiUrl url;
  bool had_request;  // the last read got a request
};

CgiDevice* g_current = nullptr;  // the process's open cgi:// channel

CgiDevice* device_of(ChannelBlock* b) { return static_cast<CgiDevice*>(b->device_object); }

}  // namespace

int cgi$open(ChannelBlock* b, std::string_view name) {
  if (!runtime::text_starts_with_nocase(name, kScheme)) return -1;
  auto* d = new CgiDevice{};
  tviis$parse_cgi_url(name.substr(kScheme.size()), &d->url);
  if (d->url.name[0] == '\0') {
    delete d;
    b->last_status = tviis_st::NOTFOUND;
    return tv::status::FILEERROR;
  }
  const int st = tviis$connect(&d->connection);
  if (st != tviis_st::OK) {
    delete d;
    b->last_status = st;
    return tv::status::FILEERROR;
  }
  b->record_flags |= runtime::kOrgCgi;
  // Each PRINT is one record of the reply: the channel keeps no line buffer.
  b->io_flags = static_cast<uint8_t>((b->io_flags | runtime::kIoOutput | runtime::kIoInput) & ~runtime::kIoStreamOutput);
  b->device_object = d;
  g_current = d;
  return 0;
}

int cgi$read(ChannelBlock* b) {
  CgiDevice* d = device_of(b);
  (void)tviis$end_request(d->connection);
  int st = tviis_st::TIMEOUT;
  if (d->had_request) {
    for (int i = 0; i < kCgiRetriesAfterRequest && st == tviis_st::TIMEOUT; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      st = tviis$accept_request(d->connection, 100);
    }
  } else {
    for (int i = 0; i < kCgiRetriesIdle && st == tviis_st::TIMEOUT; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      st = tviis$accept_request(d->connection, 0);
    }
  }
  d->had_request = st == tviis_st::OK;
  b->record_length = b->record_length < 0 ? 0 : b->record_length;
  if (st == tviis_st::TIMEOUT) {
    b->record_length = 0;
    b->last_status = tviis_st::TIMEOUT;
    return 0;
  }
  if (st != tviis_st::OK) {
    b->record_length = 0;
    b->last_status = st;
    return tv::status::FILEERROR;
  }
  std::string method;
  (void)tviis$get_server_variable(d->connection, "REQUEST_METHOD", &method);
  const size_t n = std::min(method.size(), static_cast<size_t>(b->record_length));
  std::memcpy(b->record_buffer, method.data(), n);
  b->record_length = static_cast<int32_t>(n);
  b->last_status = 0;
  // A new reply: the first PRINT to the console sends the automatic headers.
  output_state().headers_pending = !method.empty();
  return 0;
}

int cgi$write(ChannelBlock* b, const char* data, int32_t length) {
  CgiDevice* d = device_of(b);
  const uint32_t flags = b->last_print_end != 0 ? 1u : 0u;
  const int st = tviis$write_record(d->connection, static_cast<uint32_t>(length < 0 ? 0 : length), data, flags);
  if (st != tviis_st::OK) {
    b->last_status = st;
    return tv::status::FILEERROR;
  }
  return 0;
}

int cgi$close(ChannelBlock* b) {
  CgiDevice* d = device_of(b);
  if (d == nullptr) return 0;
  tviis$close(d->connection);
  if (g_current == d) g_current = nullptr;
  delete d;
  b->device_object = nullptr;
  b->record_flags = static_cast<uint8_t>(b->record_flags & ~runtime::kOrgCgi);
  return 0;
}

int cgi$ask_attribute(ChannelBlock* b, std::string_view name, std::string* out) {
  out->clear();
  CgiDevice* d = device_of(b);
  if (d == nullptr || name.size() >= 512) return 0;
  (void)tviis$get_cgi_name(d->connection, name, out);
  return 0;
}

TviisConnection* cgi$connection() { return g_current != nullptr ? g_current->connection : nullptr; }

void cgi$install_symbol_hooks() {
  runtime::SymbolSourceHooks& h = runtime::symbol_source_hooks();
  h.handler_channel_open = [] { return g_current != nullptr; };
  h.handler_variable = [](std::string_view name, std::string* out) {
    TviisConnection* c = cgi$connection();
    if (c == nullptr) return false;
    return (tviis$get_cgi_name(c, name, out) & 1) != 0;
  };
}

}  // namespace tv::channels
