// The "fingerprint://" device over the outside reader library (see
// fingerprint_device.h).
#include "channels/fingerprint_device.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <atomic>

#include "channels/device_options.h"
#include "platform/dir.h"
#include "platform/shared_library.h"
#include "runtime/logical_names.h"
#include "runtime/option_table.h"
#include "runtime/pool.h"
#include "runtime/services.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::channels {

using runtime::ChannelBlock;

namespace {

constexpr std::string_view kScheme = "fingerprint://";
constexpr char kDefaultLibrary[] = "tvfp.dll";  // tvfp.so or libtvfp.so
constexpr char kLibraryLogical[] = "TARVEX_FINGERPRINT_LIBRARY";
constexpr int32_t kMessageSize = 500;
constexpr int32_t kAskCapacity = 65536;  // the room an attribute's value may take (bytes)

// The library's entry points.
struct Library {
  int32_t (*init)(FingerprintParameters*, char*, int32_t) = nullptr;
  int32_t (*open)(ChannelBlock*, FingerprintParameters*) = nullptr;
  int32_t (*close)(ChannelBlock*) = nullptr;
  int32_t (*shutdown)(char*, int32_t) = nullptr;
  int32_t (*enroll)(ChannelBlock*) = nullptr;
  int32_t (*verify)(ChannelBlock*) = nullptr;
  int32_t (*get_data)(ChannelBlock*, int32_t, int32_t, char*, int32_t*) = nullptr;
  int32_t (*get_db_info)(ChannelBlock*, int32_t, int32_t, char*, int32_t*) = nullptr;
  int32_t (*set_data)(ChannelBlock*, int32_t, const char*) = nullptr;
  bool loaded = false;
};

// Process-wide; interpreter thread only, but for the shutdown at the
// process's end, which only reads the loaded mark first (no lock: the end may
// come while other threads are gone mid-call).
std::atomic<bool> g_loaded{false};
Library g_library;
FingerprintParameters g_parameters{};
int32_t g_last_status = 0;         // the library's OS error
int32_t g_last_status_number = 0;  // 100 after a failed load
std::string g_db_path;             // db_path of the last open that gave one
std::string g_current_directory;   // read once

// The options; the integers land in the parameter record.
struct Options {
  int32_t enroll_reads = 3, verify_reads = 3, enroll_threshold = 50, verify_threshold = 50, finger = 2,
          timeout = 30;
  std::string db_path;
};

#define TV_FP_INT(name, def) \
  {#name, runtime::kOptionInteger, offsetof(Options, name), def, nullptr, nullptr, nullptr, 0}
const runtime::OPTION_ENTRY kOptions[] = {
    TV_FP_INT(enroll_reads, 3),     TV_FP_INT(verify_reads, 3), TV_FP_INT(enroll_threshold, 50),
    TV_FP_INT(verify_threshold, 50), TV_FP_INT(finger, 2),       TV_FP_INT(timeout, 30),
    {"db_path", runtime::kOptionText, offsetof(Options, db_path), 0, nullptr, nullptr, nullptr, 0},
};
#undef TV_FP_INT
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

std::string translate(const char* name) {
  char buffer[1024] = {};
  int32_t length = 0;
  if (runtime::lnm$translate(&length, sizeof buffer - 1, buffer, static_cast<int32_t>(std::strlen(name)), name) != 0)
    return {};
  std::string value(buffer, static_cast<size_t>(length > 0 ? length : 0));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

const std::string& current_directory() {
  if (g_current_directory.empty()) {
    char buffer[4096];
    if (platform::current_directory(buffer, sizeof buffer) == 0) g_current_directory = buffer;
  }
  return g_current_directory;
}

// A path made absolute against the current directory.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string base = current_directory();
  if (!base.empty() && base.back() != '/') base += '/';
  return base + path;
}

// Records a failed load: the OS error in the last-status cell, 100 in the
// last-status-number cell, the text in the debug window; 309.
int load_failed(const std::string& text, int os_error) {
  g_last_status = os_error;
  g_last_status_number = 100;
  runtime::debug_window_write(text + "\n");
  return status::FILENOTFOUND;
}

bool has_current_record(const ChannelBlock* b) { return b->current_address != nullptr && b->cursize > 0; }

}  // namespace

int fingerprint$load(FingerprintParameters* p) {
  if (g_library.loaded) return 0;
  std::string name = translate(kLibraryLogical);
  if (name.empty()) name = kDefaultLibrary;
  std::string error;
  errno = 0;
  void* handle = platform::library_load(name, &error);
  if (handle == nullptr) {
    const int code = errno != 0 ? errno : ENOENT;
    return load_failed("LoadLibrary failed for " + name + ": code " + std::to_string(code), code);
  }
  Library lib;
  struct Entry {
    const char* name;
    void** slot;
  } entries[] = {
      {"FPLib_Init", reinterpret_cast<void**>(&lib.init)},
      {"FPLib_Open", reinterpret_cast<void**>(&lib.open)},
      {"FPLib_Close", reinterpret_cast<void**>(&lib.close)},
      {"FPLib_Shutdown", reinterpret_cast<void**>(&lib.shutdown)},
      {"FPLib_Enroll", reinterpret_cast<void**>(&lib.enroll)},
      {"FPLib_Verify", reinterpret_cast<void**>(&lib.verify)},
      {"FPLib_GetData", reinterpret_cast<void**>(&lib.get_data)},
      {"FPLib_GetDBInfo", reinterpret_cast<void**>(&lib.get_db_info)},
      {"FPLib_SetData", reinterpret_cast<void**>(&lib.set_data)},
  };
  for (const Entry& e : entries) {
    *e.slot = platform::library_symbol(handle, e.name);
    if (*e.slot == nullptr)
      return load_failed("GetProcAddress failed for " + std::string(e.name) + ": error " + std::to_string(ENOENT),
                         ENOENT);
  }
  char message[kMessageSize + 1] = {};
  const int32_t st = lib.init(p, message, kMessageSize);
  if (st != 0) {
    runtime::debug_window_write(std::string(message, strnlen(message, kMessageSize)) + "\n");
    return st;
  }
  lib.loaded = true;
  g_library = lib;
  g_loaded.store(true, std::memory_order_release);
  return 0;
}

int fingerprint$open(ChannelBlock* b, std::string_view name) {
  if (name.size() < kScheme.size() || !runtime::text_starts_with_nocase(name, kScheme)) return -1;
  b->device_flags2 &= static_cast<uint8_t>(~runtime::kDev2Fingerprint);
  b->device_object = nullptr;
  // 1. The record's fixed fields, the options' defaults (db_path kept from an
  // earlier open) and the options given.
  FingerprintParameters& p = g_parameters;
  p.fixed_268 = 25;
  p.fixed_272 = 85;
  p.fixed_276 = 50;
  p.fixed_280 = 40;
  p.fixed_284 = 50;
  p.fixed_296 = 80;
  p.main_window = nullptr;
  p.last_status = &g_last_status;
  p.last_status_number = &g_last_status_number;
  Options o;
  const size_t q = name.find('?');
  if (q != std::string_view::npos) option$parse(name.substr(q), kOptions, kOptionCount, &o);
  if (!o.db_path.empty()) g_db_path = o.db_path;
  // 2. The reads' counts, and no channel for output only.
  if (o.enroll_reads < 1 || o.enroll_reads > 3 || o.verify_reads < 1 || o.verify_reads > 3) {
    runtime::last_system_error.store(status::SYNERR);
    return status::SYNERR;
  }
  if ((b->io_flags & runtime::kIoOutput) && !(b->io_flags & runtime::kIoInput)) return status::NOTALLOWED;
  p.enroll_reads = o.enroll_reads;
  p.verify_reads = o.verify_reads;
  p.enroll_threshold = o.enroll_threshold;
  p.verify_threshold = o.verify_threshold;
  p.finger = o.finger;
  // 3. The time-out in milliseconds; the library.
  p.timeout_ms = o.timeout > 0 && o.timeout < INT32_MAX / 1000 ? o.timeout * 1000 : 0;
  if (const int st = fingerprint$load(&p); st != 0) return st;
  // 4. The database: the path given (absolute), else the "tarvex" logical
  // name's translation, else the current directory. A path the record's
  // field cannot hold is refused rather than cut.
  std::string path = !g_db_path.empty() ? absolute(g_db_path) : translate("tarvex");
  if (path.empty()) path = current_directory();
  if (path.size() >= sizeof p.db_path) return status::BADFILENAME;
  std::memset(p.db_path, 0, sizeof p.db_path);
  std::memcpy(p.db_path, path.data(), path.size());
  // 5. The library's open; the channel's current record is a zero-filled
  // buffer of the record size it reported.
  if (const int32_t st = g_library.open(b, &p); st != 0) return st;
  b->device_flags2 |= runtime::kDev2Fingerprint;
  const int32_t size = p.record_size > 0 ? p.record_size : 1;
  if (const int st = runtime::pool$get(&b->current_address, runtime::kPoolData, size); st != 0) {
    (void)g_library.close(b);
    b->device_flags2 &= static_cast<uint8_t>(~runtime::kDev2Fingerprint);
    return st;
  }
  std::memset(b->current_address, 0, static_cast<size_t>(size));
  b->cursize = size;
  return 0;
}

int fingerprint$read(ChannelBlock* b) {
  if (!g_library.loaded) return status::NOTYETSUP;
  const bool enroll = (b->io_flags & runtime::kIoInput) && !(b->io_flags & runtime::kIoOutput);
  const int32_t st = enroll ? g_library.enroll(b) : g_library.verify(b);
  if (st == 0 && b->record_length > 0 && b->record_buffer != nullptr && b->current_address != nullptr) {
    const int32_t n = std::min(b->record_length, g_parameters.record_size);
    if (n > 0) {
      std::memcpy(b->current_address, b->record_buffer, static_cast<size_t>(n));
      b->cursize = n;
    }
  }
  return st;
}

int fingerprint$ask_attribute(ChannelBlock* b, std::string_view name, std::string* out) {
  struct Named {
    std::string_view name;
    int32_t kind;
    bool data;  // FPLib_GetData (needs a current record); else FPLib_GetDBInfo
  };
  static constexpr Named kNames[] = {{"data", 1, true},          {"record_added", 2, true},
                                     {"record_deleted", 3, true}, {"record_modified", 4, true},
                                     {"db_created", 5, false},    {"db_modified", 6, false},
                                     {"db_reorganized", 7, false}, {"record_count", 8, false}};
  for (const Named& n : kNames) {
    if (!runtime::text_equal_nocase(name, n.name)) continue;
    if (n.data && !has_current_record(b)) return status::NOCURREC;
    if (!g_library.loaded) return status::NOTYETSUP;
    std::string buffer(kAskCapacity, '\0');
    int32_t length = 0;
    const int32_t st = (n.data ? g_library.get_data : g_library.get_db_info)(b, n.kind, kAskCapacity, buffer.data(),
                                                                            &length);
    out->assign(buffer.data(), static_cast<size_t>(std::clamp(length, 0, kAskCapacity)));
    return st;
  }
  return status::ILLSYMNAM;
}

int fingerprint$set_attribute(ChannelBlock* b, std::string_view name, std::string_view value) {
  if (!runtime::text_equal_nocase(name, "data")) return status::ILLSYMNAM;
  if (!has_current_record(b)) return status::NOCURREC;
  if (!g_library.loaded) return status::NOTYETSUP;
  return g_library.set_data(b, static_cast<int32_t>(value.size()), value.data());
}

int fingerprint$close(ChannelBlock* b) {
  if ((b->device_flags2 & runtime::kDev2Fingerprint) == 0) return 0;
  b->device_flags2 &= static_cast<uint8_t>(~runtime::kDev2Fingerprint);
  return g_library.loaded ? g_library.close(b) : 0;
}

void fingerprint$shutdown() {
  if (!g_loaded.exchange(false, std::memory_order_acq_rel)) return;
  char message[kMessageSize + 1] = {};
  (void)g_library.shutdown(message, kMessageSize);
  g_library.loaded = false;
}

}  // namespace tv::channels
