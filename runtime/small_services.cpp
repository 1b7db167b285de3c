// GUIDs, sounds, mail temporary files and the mail count (see small_services.h).
#include "runtime/small_services.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/crypto_random.h"
#include "platform/file.h"
#include "platform/textfile.h"
#include "runtime/filespec.h"
#include "runtime/message_output.h"
#include "runtime/pool.h"
#include "runtime/program_exit.h"

namespace tv::runtime {

namespace {

MailPendingCounter g_mail_counter = nullptr;
std::atomic<uint32_t> g_temp_counter{0};  // shared by the mail and URL-fetch copies

int form_length(int type) {
  switch (type) {
    case 0: return 22;
    case 1: return 32;
    case 2: return 36;
    case 3: return 38;
    case -1: return 8;
    default: return -1;
  }
}

}  // namespace

int guid_text(char* buffer, int32_t* size, int type) {
  const int length = form_length(type);
  if (length < 0 || size == nullptr || *size < length) return 0;
  *size = length;
  if (buffer == nullptr) return 1;
  unsigned char b[16];
  if (!platform::crypto_random_bytes(b, sizeof b)) return 0;
  b[7] = static_cast<unsigned char>((b[7] & 0x0F) | 0x40);  // version 4, in the third field's high byte
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the standard variant
  const uint32_t d1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  const unsigned d2 = unsigned(b[4]) | unsigned(b[5]) << 8;
  const unsigned d3 = unsigned(b[6]) | unsigned(b[7]) << 8;
  switch (type) {
    case 0: {
      // Standard base64 of the 16 bytes (24 characters with "=="), then
      // "+" -> "-" and "/" -> "_" in the 22 that count.
      static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      int n = 0;
      for (int i = 0; i < 15; i += 3) {
        const uint32_t v = uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2];
        buffer[n++] = kAlphabet[v >> 18 & 63];
        buffer[n++] = kAlphabet[v >> 12 & 63];
        buffer[n++] = kAlphabet[v >> 6 & 63];
        buffer[n++] = kAlphabet[v & 63];
      }
      buffer[n++] = kAlphabet[b[15] >> 2];
      buffer[n++] = kAlphabet[(b[15] & 3) << 4];
      buffer[n++] = '=';
      buffer[n++] = '=';
      for (int i = 0; i < 22; ++i) {
        if (buffer[i] == '+') buffer[i] = '-';
        else if (buffer[i] < '0') buffer[i] = '_';
      }
      return 1;
    }
    case 1:
      std::snprintf(buffer, 33, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", d1, d2, d3, b[8], b[9], b[10], b[11],
                    b[12], b[13], b[14], b[15]);
      return 1;
    case 2:
    case 3:
      std::snprintf(buffer, static_cast<size_t>(length + 1), "%s%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X%s",
                    type == 3 ? "{" : "", d1, d2, d3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15],
                    type == 3 ? "}" : "");
      return 1;
    default:
      std::memcpy(buffer, b + 8, 8);
      return 1;
  }
}

SoundHooks& sound_hooks() {
  static SoundHooks hooks;
  return hooks;
}

int play_sound(std::string_view name, int flags, std::string* played) {
  if (name.size() > 2047) name = name.substr(0, 2048);
  if (name.empty()) {
    if (sound_hooks().stop != nullptr) sound_hooks().stop();
    return 0;
  }
  std::string path;
  if (name[0] == '@') {
    path = default_directory();  // ends in "/"
    path.append(name.substr(1));
  } else {
    path.assign(name);
  }
  (void)logical$expand_path(&path);
  if (played != nullptr) *played = path;
  const bool ok = sound_hooks().play != nullptr && sound_hooks().play(path, flags);
  last_system_error.store(ok ? 1 : 0);
  return 0;
}

int numbered_temp_file(std::string_view stem, std::string* out_name) {
  std::string folder;
  if (platform::user_temp_folder(&folder) != 0) return -1;
  // A name a file already holds is skipped, never opened.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t n = g_temp_counter.fetch_add(1) + 1;
    const std::string name = folder + std::string(stem) + std::to_string(n);
    int fd = -1;
    const int st = platform::file_open(name.c_str(),
                                       platform::kFileWrite | platform::kFileCreate | platform::kFileExclusive |
                                           platform::kFilePrivate,
                                       &fd);
    if (st == 0) {
      platform::file_close(fd);
      *out_name = name;
      return 1;
    }
    if (st != EEXIST) return -1;
  }
  return -1;
}

int email_temp_file(std::string* out_name) { return numbered_temp_file("email", out_name); }

void set_mail_pending_counter(MailPendingCounter counter) { g_mail_counter = counter; }

int mail$pending_count() { return g_mail_counter != nullptr ? g_mail_counter() : 0; }

void shutdown$wait_for_mail() {
  while (mail$pending_count() > 0 && !break_pending()) platform::sleep_ms(10);
}

void install_runtime_services() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  (void)add_shutdown_step(ShutdownStage::kWaitMail, shutdown$wait_for_mail);
}

}  // namespace tv::runtime
