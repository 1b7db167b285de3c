// Text channels (kinds 1 and 2): files read line by line and written record by
// record, and the devices named by a scheme ("data://", "stdout://"; the network,
// mail, window and serial schemes answer 270 NOTYETSUP until their devices are
// built). Also the default-extension rule, the safe-mode rule for file names and
// the option syntax of device names (channels/device_options.h).
// Files are read in chunks of up to 16 MiB and written through a 0x1100002-byte
// buffer; records are separated by CR LF and the file ends without a line end
// after its last record (the stored text-file format of the system).
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"

namespace tv::channels {

using runtime::ChannelBlock;

inline constexpr int32_t kTextBufferSize = 0x1100002;   // read or write buffer, bytes
inline constexpr int32_t kTextChunk = 0x1000000;        // one read from the file, bytes
inline constexpr int32_t kTextReclen = 0x100002;        // longest record
inline constexpr int32_t kTextMargin = 0x100000;        // line width of text channels

// The kind block of a text channel (pool 12, owned by the channel).
struct TextFileBlock {
  uint32_t flags;             // kTf* bits
  int32_t line_bytes;         // bytes taken for the line being read
  int32_t write_fill;         // bytes waiting in the write buffer
  int32_t write_capacity;     // kTextBufferSize
  int64_t written_total;      // bytes handed to the file since open (separator rule)
  char* buffer_end;           // end of the valid bytes in the read buffer
  char* read_position;        // next unread byte
  char* buffer;               // read or write buffer (pool 12)
  int handle;                 // file descriptor, -1 when none
  uint64_t file_offset;       // reading: offset of the next chunk; writing: where the buffer goes
  char* delete_on_close;      // a file to delete at close, else null
};
// kTfHeldCr: a CR was taken at the end of a line that filled the reader's room;
// the next read drops the LF that follows it (the line end) or keeps the CR.
enum : uint32_t { kTfEof = 1, kTfReading = 2, kTfWriting = 4, kTfHeldCr = 8 };

// open$textfile: the open of kinds 1 and 2. 0, or 314, 193, 303, 270, the mapped
// OS error. A creating mode goes to create$textfile.
int open$textfile(ChannelBlock* b);
// create$textfile: the write open; an existing file is truncated (output), kept
// and appended to (outin), or refused with 303 (must-be-new modes); missing
// folders are created.
int create$textfile(ChannelBlock* b);
// read$textfile: the next line into b->record_buffer (room b->record_length).
// 0, 245 EOFINP at the end, or the mapped OS error.
int read$textfile(ChannelBlock* b);
// getchar$textfile: the next character of a file open for reading into *out
// (KEY INPUT from a channel); a line end (CR LF, or a lone LF) is one CR.
// 0, 245 EOFINP at the end, or the mapped OS error.
int getchar$textfile(ChannelBlock* b, char* out);
// rewind$textfile: a file open for reading goes back to its first line (the
// next read seeks to 0), so EXTRACT, RESET and RESTORE walk it again; 1 for a
// file open only for writing, which has nothing to walk.
int rewind$textfile(ChannelBlock* b);
// write$textfile: the pending write buffer as one record. 0, 343, mapped error.
int write$textfile(ChannelBlock* b);
// flush$textfile: buffered bytes to the file. 0 or the mapped OS error.
int flush$textfile(ChannelBlock* b);
// close$textfile: flush, close, delete the delete-on-close copy, free the kind
// block. 0, 329, or the flush's mapped error (the handle is closed regardless).
int close$textfile(ChannelBlock* b, bool record_flag);

// Flushes every open kind-1 channel (the run loop's periodic work). Answers
// the first error.
int flush_text_channels();

// file$default_extension: appends the default's extension when the name's last
// component has none. name is NUL-terminated with room for the extension.
void file$default_extension(char* name, const char* def, int32_t def_length);

// output_file$name: the program name before its last "." and "_output.txt".
std::string output_file$name(std::string_view program_name);

}  // namespace tv::channels
