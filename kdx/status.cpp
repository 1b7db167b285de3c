// Status texts, the engine-status to run-time-error pairs and the last-status
// values.
#include "kdx/status.h"

#include <atomic>
#include <cstring>

namespace tv::kdx {

namespace {

struct StatusEntry {
  KDX_STATUS code;
  const char* text;
};

#define TV_KDX_STATUS_ENTRY(name, value, text) {value, text},
constexpr StatusEntry kStatusTable[] = {TV_KDX_STATUS_LIST(TV_KDX_STATUS_ENTRY)};
#undef TV_KDX_STATUS_ENTRY

static_assert(sizeof(kStatusTable) / sizeof(kStatusTable[0]) == 106, "the table holds 106 codes");

constexpr bool texts_fit() {
  for (const StatusEntry& e : kStatusTable) {
    size_t n = 0;
    while (e.text[n] != '\0') ++n;
    if (n + 1 > kKdxStatusTextMax) return false;
  }
  return true;
}
static_assert(texts_fit(), "kKdxStatusTextMax holds every text");

// Run-time error numbers of the run-time's status table.
constexpr int kNoError = 0;
constexpr int kEofInp = 245;
constexpr int kFileNotFound = 309;
constexpr int kDupKey = 310;
constexpr int kTriedToChangeAKey = 311;
constexpr int kFileLocked = 313;
constexpr int kBadFileName = 314;
constexpr int kNotAllowed = 319;
constexpr int kFileError = 324;
constexpr int kExDiskQuota = 353;
constexpr int kRecordNotFound = 246;

struct ErrorPair {
  int32_t status;  // engine status; -1 ends the list
  int error;       // run-time error number
};

// Searched in order, first match wins; the end marker's partner is the default.
// Seek (30) and read (32) failures are I/O errors and take the default
// FILEERROR: reporting them as "Record not found" would let a program treat a
// failing disk as a missing record and carry on.
constexpr ErrorPair kErrorPairs[] = {
    {1, kNoError},         {10, kExDiskQuota},     {24, kBadFileName},         {26, kFileNotFound},
    {40, kFileLocked},     {66, kDupKey},          {62, kFileError},           {74, kTriedToChangeAKey},
    {68, kEofInp},         {108, kEofInp},         {110, kRecordNotFound},     {28, kFileLocked},
    {234, kNotAllowed},    {-1, kFileError},
};

std::atomic<uint32_t> g_last0{0};
std::atomic<uint32_t> g_last1{0};
std::atomic<uint64_t> g_last_error{0};

}  // namespace

size_t kdx_status_count() { return sizeof(kStatusTable) / sizeof(kStatusTable[0]); }

const char* kdx_status_text_of(KDX_STATUS status) {
  for (const StatusEntry& e : kStatusTable) {
    if (e.code == status) return e.text;
  }
  return nullptr;
}

KDX_STATUS kdx_status_text(char* buffer, KDX_STATUS status) {
  const char* text = kdx_status_text_of(status);
  if (text == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, text, std::strlen(text) + 1);
  return ks::SUCCESS;
}

int kdx_status_to_runtime_error(KDX_STATUS status) {
  g_last0.store(status, std::memory_order_relaxed);
  g_last1.store(status, std::memory_order_relaxed);
  if (kdx_ok(status)) return kNoError;
  g_last_error.store(status, std::memory_order_relaxed);
  const ErrorPair* p = kErrorPairs;
  while (p->status != -1 && static_cast<KDX_STATUS>(p->status) != status) ++p;
  return p->error;
}

KdxLastStatus kdx_last_status() {
  KdxLastStatus s{};
  s.last[0] = g_last0.load(std::memory_order_relaxed);
  s.last[1] = g_last1.load(std::memory_order_relaxed);
  s.last_error = g_last_error.load(std::memory_order_relaxed);
  return s;
}

}  // namespace tv::kdx
