// The channel block: the record every channel operation works on, the LUN table
// that owns the blocks, the channel kinds, the open-mode table and the flag bits.
// The runtime's lun$open and lun$read fill and read blocks; the channel layer
// (channels/) allocates them, runs the kinds and installs the hooks below.
// Thread safety: interpreter thread only, like the programs that use channels.
#pragma once

#include <cstdint>

#include "runtime/descriptor.h"

namespace tv::runtime {

// LUN slots; 0..398 are valid LUNs (slot 399 is never handed out).
inline constexpr int kLunSlots = 400;
inline constexpr int kLunMax = 398;
inline constexpr int kMaxFileName = 8191;      // longest resolved file name
inline constexpr int kNameBufferSize = 8200;   // the standard name buffer of an open

// ChannelKind: what the operations switch on.
enum ChannelKind : uint8_t {
  kKindConsole = 0,
  kKindText = 1,
  kKindText2 = 2,      // second text kind: opened like kind 1
  kKindFastFile = 3,
  kKindMongo = 4,
  kKindLayout = 5,     // layout only: no device work
  kKindReservedFirst = 6,
  kKindReservedLast = 11,
  kKindRecordFile = 12,
  kKindOdbc = 13,
};
inline constexpr int kKindMax = 13;

// io_flags (the access flags): what the channel allows.
enum : uint8_t {
  kIoOutput = 1 << 0,        // PRINT, PUT, UPDATE allowed (else 323)
  kIoInput = 1 << 1,         // reads allowed (else 322)
  kIoDelete = 1 << 3,        // DELETE allowed (else 319)
  kIoStreamOutput = 1 << 4,  // the channel owns its write buffer; UPDATE answers 323
};
// state_flags.
enum : uint8_t {
  kStateNoLock = 1 << 0,      // reads take no record lock
  kStateMustBeNew = 1 << 1,   // 303 when the file exists
  kStateCreates = 1 << 3,     // the mode creates its file (exclusive unless mode 1)
  kStateRecordHeld = 1 << 4,  // a read or FIND holds the current record
};
// record_flags (the organisation flags).
enum : uint8_t {
  kOrgModeBit = 1 << 0,
  kOrgRelative = 1 << 1,
  kOrgMailMessage = 1 << 2,
  kOrgCgi = 1 << 3,
  kOrgConsole = 1 << 4,
  kOrgOptimized = 1 << 5,
  kOrgSeekPending = 1 << 6,
  kOrgStreamDevice = 1 << 7,  // console-like output through the screen-aware writer
};
// access_flags (the option flags).
enum : uint8_t {
  kOptCancel = 1 << 0,
  kOptLock = 1 << 1,
  kOptIndexed = 1 << 2,
  kOptTerminalInput = 1 << 3,
  kOptTerminalOutput = 1 << 4,
  kOptUnformatted = 1 << 5,
  kOptNulSafe = 1 << 7,
};
// device_flags.
enum : uint8_t {
  kDevConsoleCaps = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 4),
  kDevWidthChange = 1 << 1,
  kDevScreenArray = 1 << 3,
  kDevSmtp = 1 << 5,
  kDevUdp = 1 << 6,
  kDevTcp = 1 << 7,
};
// device_flags2.
enum : uint8_t {
  kDev2Fingerprint = 1 << 0,
  kDev2Data = 1 << 1,
  kDev2Stdout = 1 << 2,
  kDev2Mailto = 1 << 3,
  kDev2TextWindow = 1 << 4,  // a textwindow:// channel (its window may since have been closed by its user)
};
// Option bits of an open call.
enum : int {
  kOpenUnformatted = 1 << 0,
  kOpenOptimize = 1 << 1,
  kOpenNulSafe = 1 << 3,
  kOpenKeepSharing = 1 << 4,
};

// open_extra bit 1: the open makes a temporary file (created exclusively, mode 0600).
inline constexpr uint8_t kExtraTemporary = 1 << 1;

// One row of the open-mode table.
struct OpenModeRow {
  uint8_t io;      // io_flags, all eight bits
  uint8_t state;   // state_flags bits 7, 6, 3, 2, 1, 0 (bits 4 and 5 are 0 here)
  uint8_t record;  // record_flags bit 0
};
inline constexpr int kOpenModes = 12;
extern const OpenModeRow open_mode_table[kOpenModes];

// The channel block. Process-private (never stored), so the layout is natural;
// the field order follows the design. Allocated zero-filled from pool 6.
struct ChannelBlock {
  uint8_t open_mode;          // 0..11
  uint8_t io_flags;           // kIo* (access flags)
  uint8_t state_flags;        // kState*
  uint8_t record_flags;       // kOrg* (organisation flags)
  uint8_t access_flags;       // kOpt* (option flags)
  uint8_t open_extra;         // bit 0: keep sharing even where the mode creates exclusively;
                              // bit 1 (kExtraTemporary): a temporary file, created new and private
  uint8_t kind;               // ChannelKind
  uint8_t terminator;         // last input terminator (10 line end, 26 end of input)
  uint8_t paint_attribute;    // control items 38/39
  uint8_t paint_character;    // control items 3/18; the console opens with '_'
  uint8_t busy_depth;         // nesting of operations in progress
  uint8_t device_flags;       // kDev*
  uint8_t device_flags2;      // kDev2*
  uint8_t key_flags;          // bit 0 from the key request, bit 1 partial key length set
  uint8_t character_set;      // 0 ASCII, 1 line drawing
  uint8_t scroll_top;         // console scroll region, rows 1..pagelen
  uint8_t scroll_bottom;
  void* serial_device;        // com:// port object, else null
  void* text_window;          // textwindow:// window, else null
  void* console_output;       // stdout:// output, else null
  int32_t reclen;             // largest record or line, bytes
  int32_t screen_rows;        // pagelen: page length in lines; console: screen rows
  int32_t margin;             // right margin (line width), columns
  int32_t zone;               // print zone width, columns
  int32_t cursor_row;         // current line (1-based); console: cursor row
  int32_t col;                // current column (1-based)
  int32_t attributes;         // current video attributes
  int32_t ext_col;            // saved cursor column (screen routines)
  int32_t ext_row;            // saved cursor row
  int32_t saved_attributes;
  uint8_t* current_address;   // RFA buffer: 8-byte byte position for text files
  int32_t cursize;            // bytes in current_address
  int32_t input_timeout;      // tenths of a second; 0 waits; -1 line editor
  int32_t open_value;         // last argument of the open
  int32_t last_status;        // last OS or operation status (0 success)
  int32_t secondary_status;   // result of the last console or CGI write
  int32_t console_input_handle;  // console: the input handle; 0 elsewhere
  int32_t console_output_handle; // console: the output handle
  void* kind_block;           // the kind's private block (owned)
  uint8_t* fast_record;       // record image of fast files (owned)
  char* record_buffer;        // target of the read in progress
  int32_t record_length;      // room on entry to a read, bytes delivered on exit
  char* write_buffer;         // text of the write in progress (owned when stream output)
  int32_t write_fill;         // bytes pending in write_buffer
  int32_t name_length;        // bytes of file_name
  char* file_name;            // resolved name, NUL-terminated (owned)
  int32_t default_spec_length;
  const char* default_spec_text;  // borrowed from the caller
  int16_t keys;
  int16_t key_number;
  int16_t partial_key_length;  // 9999 = whole key
  void* key_table;            // owned
  int32_t match_mode;
  int32_t key_value_length;
  char* key_value;            // owned
  int32_t range_end_length;
  char* range_end;            // owned
  int32_t read_count;         // statistics
  int32_t write_count;        // PRINTs
  int32_t block_count;        // physical writes (puts)
  int32_t update_count;
  int32_t control_count;
  int32_t rewind_count;
  int32_t delete_count;
  int32_t preset_length;      // default response of console input (owned)
  char* preset_text;
  DESC_S data_text;           // data:// string
  int32_t last_print_end;     // 0 none, 1 next zone, 2 new line
  void* device_object;        // network device object
  char* line_buffer;          // reclen + 128 bytes (owned)
  void* screen_array;         // the console screen array (console only)
  int32_t open_sequence;      // process-wide open counter value
  int32_t current_record;     // fast files
  int32_t open_password_length;
  char* open_password;        // owned, NUL-terminated
  int32_t open_text3_length;  // request headers
  char* open_text3;
  int32_t open_text4_length;  // request verb, at most 20 bytes
  char* open_text4;
  int32_t open_text5_length;  // referrer
  char* open_text5;
  int32_t structure_slot;
  void* structure;
  int32_t fetch_timeout;      // seconds; 0 or less means 60
  int16_t free_value;
  uint8_t* attribute_block;   // 13 bytes (owned); byte 0: control items 69/70
  int32_t open_data_length;   // request body
  char* open_data;
};

// The LUN table: slot n holds LUN n's block or null.
extern ChannelBlock* LunTable[kLunSlots];

// valid_lun: the block of LUN lun. A LUN above 398 (unsigned) raises 367 with
// "LUN was out of range in valid_lun()", an empty slot 367 with
// "LUN[lun] was zero in valid_lun()".
ChannelBlock* valid_lun(int lun);

// What the runtime's open and read need of the channel layer, installed by
// channel$init. Until then allocation answers 304 and reads 319.
struct ChannelHooks {
  // lun$alloc: lowest free slot, a zero-filled block. 0, 304, 324.
  int (*alloc)(int* lun_out) = nullptr;
  // The kind's read for every kind but data:// text channels, 2 and 5:
  // fills block->record_buffer, sets record_length. 0, 245 or an error.
  int (*read_kind)(ChannelBlock* block) = nullptr;
  // file$default_extension on a NUL-terminated buffer of kNameBufferSize bytes.
  void (*default_extension)(char* name, const char* def, int32_t def_length) = nullptr;
};
void set_channel_hooks(const ChannelHooks& hooks);
const ChannelHooks& channel_hooks();

// Releases a pool-6 text of a block and clears the slot and its length.
void channel_text_free(char** text, int32_t* length);

}  // namespace tv::runtime
