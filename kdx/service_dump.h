// Messages and structure dumps of the record-file service. Every line goes out
// through one process-wide print lock, so lines of the service's threads never
// mix; a dump of several lines may interleave with others line by line.
// Addresses print as 16 upper-case hexadecimal digits.
// Callers: kdxx_service and its transport. Thread-safe.
#pragma once

#include <cstdio>

#include "kdx/service_comm.h"
#include "kdx/service_wire.h"

namespace tv::kdx {

// printf to standard output / to stream under the print lock; the count printed.
int kdxx_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int kdxx_fprint(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Dumps at indentation n (at most 39 blanks); nested records at n + 3.
void kdxx_dump_command(FILE* s, int n, const KDXX_COMM_BUF_DEF* b);
void kdxx_dump_comm_buf(FILE* s, int n, const KDXX_COMM_BUF_DEF* b);
void kdxx_dump_runid(FILE* s, int n, const OSRUNID_DEF* r);
void kdxx_dump_queue_entry(FILE* s, int n, const RCRELQUEENT_DEF* e);
void kdxx_dump_file_cmd(FILE* s, int n, const KDXX_CMD_FILE_DEF* f);
void kdxx_dump_lock_cmd(FILE* s, int n, const KDXX_CMD_LOCK_DEF* l);
void kdxx_dump_recptr(FILE* s, int n, const kdxrecptr_def* r);
// A message as received: its header and the trailer at iosize - 8.
void kdxx_dump_inetiobuf(FILE* s, int n, const uint8_t* message);
// A 32-bit inetcmd word followed by a command buffer.
void kdxx_dump_inet_buf(FILE* s, int n, const uint8_t* record);

}  // namespace tv::kdx
