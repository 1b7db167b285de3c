// A stand-in fingerprint reader library for the fingerprint:// tests: the nine
// entry points, answering what they were given, so a program can see what
// reached the library. Enroll and verify deliver a line naming the options;
// the data is the last SET's value, else the current record; the database
// information names the path and how often the library was initialised.
#include <cstdio>
#include <cstring>
#include <string>

#include "channels/fingerprint_device.h"

namespace {

int g_inits = 0;
std::string g_data;
const tv::channels::FingerprintParameters* g_parameters = nullptr;

int32_t deliver(tv::runtime::ChannelBlock* b, const std::string& text) {
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(text.size()), b->record_length);
  std::memcpy(b->record_buffer, text.data(), static_cast<size_t>(n));
  b->record_length = n;
  return 0;
}

int32_t answer(const std::string& text, int32_t capacity, char* target, int32_t* length) {
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(text.size()), capacity);
  std::memcpy(target, text.data(), static_cast<size_t>(n));
  *length = n;
  return 0;
}

}  // namespace

extern "C" {

int32_t FPLib_Init(tv::channels::FingerprintParameters* p, char* message, int32_t size) {
  ++g_inits;
  g_parameters = p;
  if (p->fixed_268 != 25 || p->fixed_272 != 85 || p->fixed_296 != 80) {
    std::snprintf(message, static_cast<size_t>(size), "fixed fields wrong");
    return 77;
  }
  return 0;
}

int32_t FPLib_Open(tv::runtime::ChannelBlock*, tv::channels::FingerprintParameters* p) {
  p->record_size = 32;
  return 0;
}

int32_t FPLib_Close(tv::runtime::ChannelBlock*) { return 0; }
int32_t FPLib_Shutdown(char*, int32_t) { return 0; }

int32_t FPLib_Enroll(tv::runtime::ChannelBlock* b) {
  return deliver(b, "enrolled finger " + std::to_string(g_parameters->finger) + " reads " +
                        std::to_string(g_parameters->enroll_reads));
}

int32_t FPLib_Verify(tv::runtime::ChannelBlock* b) {
  return deliver(b, "verified threshold " + std::to_string(g_parameters->verify_threshold) + " ms " +
                        std::to_string(g_parameters->timeout_ms));
}

int32_t FPLib_GetData(tv::runtime::ChannelBlock* b, int32_t kind, int32_t capacity, char* target, int32_t* length) {
  if (kind != 1) return answer("kind " + std::to_string(kind), capacity, target, length);
  if (!g_data.empty()) return answer(g_data, capacity, target, length);
  return answer(std::string(reinterpret_cast<const char*>(b->current_address),
                            strnlen(reinterpret_cast<const char*>(b->current_address), size_t(b->cursize))),
                capacity, target, length);
}

int32_t FPLib_GetDBInfo(tv::runtime::ChannelBlock*, int32_t kind, int32_t capacity, char* target, int32_t* length) {
  if (kind == 5) {
    const std::string path = g_parameters->db_path;
    const size_t slash = path.rfind('/');
    return answer("db " + (slash == std::string::npos ? path : path.substr(slash + 1)), capacity, target, length);
  }
  return answer("inits " + std::to_string(g_inits), capacity, target, length);
}

int32_t FPLib_SetData(tv::runtime::ChannelBlock*, int32_t length, const char* value) {
  g_data.assign(value, static_cast<size_t>(length));
  return 0;
}

}  // extern "C"
