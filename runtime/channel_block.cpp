// The LUN table, the open-mode table, valid_lun and the channel-layer hooks.
#include "runtime/channel_block.h"

#include <cstdio>

#include "runtime/pool.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::runtime {

// io_flags, state_flags (bits 7, 6, 3, 2, 1, 0), record_flags bit 0 per mode.
// Modes 0, 1, 2 are OPEN's "input", "outin", "output"; 5 writes new source
// files; 8 is the temporary fast file of collections.
const OpenModeRow open_mode_table[kOpenModes] = {
    {0x02, 0xC5, 0},      // 0 input
    {0x53, 0x8C, 1},      // 1 outin
    {0x51, 0x08, 1},      // 2 output
    {0x02, 0xC5, 1},      // 3
    {0x4F, 0x84, 1},      // 4 (the only mode that allows delete)
    {0x81, 0x08, 0},      // 5
    {0x81, 0x0A, 0},      // 6
    {0x81, 0x05, 0},      // 7
    {0x23, 0x0E, 0},      // 8
    {0x23, 0x04, 0},      // 9
    {0x02, 0x45, 1},      // 10
    {0x51, 0x0A, 1},      // 11
};

ChannelBlock* LunTable[kLunSlots];

namespace {
ChannelHooks g_hooks;
}

ChannelBlock* valid_lun(int lun) {
  if (static_cast<unsigned>(lun) > static_cast<unsigned>(kLunMax))
    signal_error_text(tv::status::BUGCHECK, "LUN was out of range in valid_lun()");
  ChannelBlock* block = LunTable[lun];
  if (block == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "LUN[%d] was zero in valid_lun()", lun);
    signal_error_text(tv::status::BUGCHECK, text);
  }
  return block;
}

void set_channel_hooks(const ChannelHooks& hooks) { g_hooks = hooks; }
const ChannelHooks& channel_hooks() { return g_hooks; }

void channel_text_free(char** text, int32_t* length) {
  if (*text != nullptr) pool$free(text);
  *text = nullptr;
  if (length != nullptr) *length = 0;
}

}  // namespace tv::runtime
