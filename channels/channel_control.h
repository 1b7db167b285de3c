// Channel control: ASK #n and SET #n and the internal callers read and change
// a channel's settings through one dispatcher, channel_control, by control
// item number (page layout, input behaviour, the current record address,
// console settings, process-wide counters, named attributes of devices). Also
// the capability text and the channel status dump, and the install function
// that gives the interpreter's ASK, SET and console statements their channel
// and screen services. Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"
#include "runtime/channel_requests.h"

namespace tv::channels {

using runtime::ChannelBlock;

// The argument of one operation (runtime/channel_requests.h).
using runtime::ControlArgument;

// Process-wide values that control items read and write.
struct ControlGlobals {
  int32_t autoexit_minutes = 0;   // items 23/24
  int32_t printer_port = 0;       // items 25/26
  int32_t keystrokes = 0;         // item 42
  int32_t responses = 0;          // item 43
  int32_t errors = 0;             // item 44
  int32_t response_time = 0;      // items 45/46, hundredths
  int32_t indent = 0;             // items 57/58
  int32_t message_line = 0;       // items 55/56: the message line's row, 0 the default
  int32_t mouse = 0;              // items 61/62
  int32_t overstrike = 0;         // items 63/64
  std::string query_string;       // item 81
};
ControlGlobals& control_globals();

inline constexpr int32_t kQueryStringMax = 8199;

// channel_control: item on LUN lun. A LUN above 398 or an item the table does
// not define ends the run (SYS$FAIL); an empty slot answers 308. Counts one
// control operation. Answers 0 or a run-time error number (264, 265, 302,
// 354, 217, 319, 308 ...); a refused value leaves the setting as it was.
int channel_control(int lun, int item, ControlArgument& arg);

// channel$control_mapped: by user channel number; 306 outside 0..239, 308
// when #n is not open, else channel_control.
int channel$control_mapped(int n, int item, ControlArgument& arg);

// channel$capability: "INDEXED,", "RELATIVE,", "INPUT,", "OUTPUT," as they
// apply, without the last comma (item 35).
std::string channel$capability(const ChannelBlock* b);

// channel$status_dump_text: the channel table as the status dump prints it
// (every open user channel, then the other occupied LUNs except skip_lun).
std::string channel$status_dump_text(int skip_lun);
// channel$status_dump: prints it to LUN output_lun (0: the current output).
int channel$status_dump(int output_lun);

// Gives the interpreter's ASK, SET and console statement handlers the
// channel control, screen routines and CLOSE (interp::channel_service_hooks).
void channel_control$install();

}  // namespace tv::channels
