// Channel operations by kind: one dispatcher per operation (OPEN, CLOSE, PUT,
// UPDATE, DELETE, FREE, rewind, key settings and FIND, record-number seek,
// single-character input, record count) that checks the LUN and the access
// flags, keeps the block's statistics and switches on the channel kind. The
// table back ends (fast files, MongoDB, record files, ODBC) register their
// routines as a KindBackend (runtime/kind_backend.h) when they are installed;
// until then their kinds answer 270 NOTYETSUP on open.
// Every answer is 0 or a run-time error number the statement layer raises; a
// kind above 13 ends the run (SYS$FAIL). Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/channel_block.h"
#include "runtime/channel_requests.h"
#include "runtime/kind_backend.h"

namespace tv::channels {

using runtime::ChannelBlock;
using runtime::DESC_S;

// The table back ends' routines by kind (registered in runtime/kind_backend.h).
using runtime::KindBackend;
using runtime::set_kind_backend;

// The parameters of an open beside the name (runtime/channel_requests.h).
using runtime::OpenRequest;

// The text last stored by a failed text open ("Could not open <name>").
const std::string& pending_open_error();

// lun$open_channel: lun$open, the kind's open, then lun$reset_layout. On any
// failure the channel is closed again and the error answered.
int lun$open_channel(int* lun_variable, std::string_view name, int kind, const OpenRequest& request);
// lun$open_internal: the runtime's own opens (definition files, collections).
int lun$open_internal(int* lun_variable, std::string_view name, std::string_view def, int kind, int mode, int lock,
                      int options, int open_value, std::string_view password);
// channel$open_user: OPEN #n. 306 for n outside 0..239, 305 when #n is open.
// #0 opens as the console (kind 0), every other channel as kind 1.
int channel$open_user(int n, std::string_view name, const OpenRequest& request);

// temp$open_file: OPEN of a temporary file on #n: the name is resolved in the
// per-user temporary folder and made unique by "_" and an 8-digit hexadecimal
// counter before its extension (".tmp" when it has none); the counter starts at
// the process id and moves on by 48 while a candidate exists or is locked. The
// file is created exclusively with mode 0600. #n -1 does nothing; 306, 305.
// *name_out (when given) receives the name used.
int temp$open_file(int n, std::string_view name, const OpenRequest& request, std::string* name_out = nullptr);

// source$open: opens the program source (default extension ".tvsrc"); an
// empty name takes the current program name; the resolved name becomes the
// program name. Errors go to the message line. 1 on success, 0 on failure.
int source$open(std::string_view name);
// The LUN of the program source channel, -1 when none.
int source_lun();

// lun$reset_layout: zone min(margin, 20), timeout -1, column and row 1 (the
// console: the last row), line buffer (and write buffer of stream-output modes)
// of reclen + 128 bytes.
int lun$reset_layout(ChannelBlock* b);

// lun$close: the kind's close, then lun$free_block. The console is never closed
// (answers 0). Answers 0, or the error of the kind's close (a failed final
// flush), after the channel was freed all the same.
int lun$close(int* lun_variable, bool record_flag);
// channel$close_all: closes #1..#239 (never #0). Answers the first error.
int channel$close_all();

int lun$put(ChannelBlock* b);
int lun$update(int lun, const DESC_S* text);
int lun$delete(int lun, const DESC_S* request);
int lun$free(int lun, int value);
int lun$rewind(int lun);
int lun$set_key(ChannelBlock** block_out, int lun, int key_number, std::string_view key_value,
                std::string_view range_end, int match_mode, int key_request_bit);
void lun$clear_key(int lun);
int lun$find(ChannelBlock* b);
int lun$seek_record(int lun, int32_t record_number);
int lun$get_char(int lun, DESC_S* target);
int lun$record_count(int lun, int64_t* count);
// lun$collection_lookup: the lookup of collections on their temporary fast
// file, whose key text is a 4-byte record number: temporary fast files (modes 8
// and 9) read that record directly, other channels run FIND.
int lun$collection_lookup(int lun, std::string_view key_text);
// lun$get_kind10: the table layer's GET variant; only reserved kind 10 has it
// (its stub answers 1); 322 without input; other kinds 319.
int lun$get_kind10(int lun);
int lun$prepare_statements(int lun);

// The kind dispatch behind runtime's lun$read.
int lun$read_kind(ChannelBlock* b);

// lun$write_bytes: appends count bytes to the write buffer, writing the full
// buffer with lun$put whenever more follows. Answers 0 or lun$put's error.
int lun$write_bytes(ChannelBlock* b, int32_t count, const char* source);

// The user's request to cancel output (^O on the console); set by the window side.
extern bool output_cancelled;

}  // namespace tv::channels
