// The "fingerprint://" device: a text channel that drives a fingerprint reader
// through an outside reader library, loaded once per process by the name the
// logical name TARVEX_FINGERPRINT_LIBRARY gives ("tvfp.dll", that is
// tvfp.so or libtvfp.so, by default). The library's entry points get the
// channel block and the process's parameter record below; GET enrolls (an
// INPUT channel) or verifies (any other), ASK and SET reach its data and
// database information by name. Callers: channels/text_file,
// channels/channel_control. Interpreter thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

// The parameter record every entry point receives: its layout is the reader
// library's interface (byte offsets fixed; little-endian, as the machine).
#pragma pack(push, 4)
struct FingerprintParameters {
  uint8_t reserved0[8];         // not used
  char db_path[260];            // the database path, NUL-terminated (at most 259 bytes)
  int32_t fixed_268;            // 25
  int32_t fixed_272;            // 85
  int32_t fixed_276;            // 50
  int32_t fixed_280;            // 40
  int32_t fixed_284;            // 50
  int32_t enroll_threshold;     // option enroll_threshold
  int32_t verify_threshold;     // option verify_threshold
  int32_t fixed_296;            // 80
  int32_t enroll_reads;         // option enroll_reads, 1..3
  int32_t verify_reads;         // option verify_reads, 1..3
  int32_t finger;               // option finger
  int32_t timeout_ms;           // option timeout, given in seconds
  uint8_t reserved316[12];      // not used
  void* main_window;            // the main window object (null without a window)
  int32_t record_size;          // filled by the library at open (bytes)
  int32_t* last_status;         // where the library stores its OS error
  int32_t* last_status_number;  // the process's last-status-number cell
};
#pragma pack(pop)
static_assert(offsetof(FingerprintParameters, db_path) == 8);
static_assert(offsetof(FingerprintParameters, fixed_268) == 268);
static_assert(offsetof(FingerprintParameters, enroll_threshold) == 288);
static_assert(offsetof(FingerprintParameters, verify_threshold) == 292);
static_assert(offsetof(FingerprintParameters, fixed_296) == 296);
static_assert(offsetof(FingerprintParameters, enroll_reads) == 300);
static_assert(offsetof(FingerprintParameters, verify_reads) == 304);
static_assert(offsetof(FingerprintParameters, finger) == 308);
static_assert(offsetof(FingerprintParameters, timeout_ms) == 312);
static_assert(offsetof(FingerprintParameters, main_window) == 328);
static_assert(offsetof(FingerprintParameters, record_size) == 336);
static_assert(offsetof(FingerprintParameters, last_status) == 340);
static_assert(offsetof(FingerprintParameters, last_status_number) == 348);
static_assert(sizeof(FingerprintParameters) == 356);

// fingerprint$open: -1 unless the name is at least 14 bytes and begins with
// "fingerprint://" (any case). Else 0, 23 SYNERR (enroll_reads or
// verify_reads outside 1..3; also the process status), 319 (a channel opened
// for output only), 309 FILENOTFOUND (no reader library, or one without an
// entry point: written to the debug window), or the library's own answer of
// FPLib_Init or FPLib_Open.
int fingerprint$open(runtime::ChannelBlock* b, std::string_view name);
// fingerprint$load: loads the library and its entry points once per process
// (later calls answer 0 at once) and runs FPLib_Init. 0, 309, or FPLib_Init's
// nonzero answer (its message to the debug window; the library counts as not
// loaded).
int fingerprint$load(FingerprintParameters* p);
// fingerprint$read (GET): FPLib_Enroll on an INPUT channel, FPLib_Verify on
// any other; a record delivered is also the channel's current address. The
// library's answer.
int fingerprint$read(runtime::ChannelBlock* b);
// fingerprint$ask_attribute: "data", "record_added", "record_deleted",
// "record_modified" (FPLib_GetData, 315 NOCURREC without a current record),
// "db_created", "db_modified", "db_reorganized", "record_count"
// (FPLib_GetDBInfo); any case, exact length. Other names 156 ILLSYMNAM.
int fingerprint$ask_attribute(runtime::ChannelBlock* b, std::string_view name, std::string* out);
// fingerprint$set_attribute: "data" (FPLib_SetData; 315 without a current
// record); other names 156.
int fingerprint$set_attribute(runtime::ChannelBlock* b, std::string_view name, std::string_view value);
// fingerprint$close: FPLib_Close and the channel is no fingerprint channel
// any more. The library's answer.
int fingerprint$close(runtime::ChannelBlock* b);
// fingerprint$shutdown: at the process's end, FPLib_Shutdown once when the
// library was loaded.
void fingerprint$shutdown();

}  // namespace tv::channels
