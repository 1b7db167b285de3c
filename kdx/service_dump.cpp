// Print lock, service messages and the dumps of the service's records.
#include "kdx/service_dump.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace tv::kdx {
namespace {

std::mutex g_print_lock;  // the process-wide print lock
constexpr char kBlanks[] = "                                       ";  // 39
constexpr int kMaxIndent = 39;

int vprint(FILE* s, const char* format, va_list ap) {
  std::lock_guard<std::mutex> guard(g_print_lock);
  const int n = std::vfprintf(s, format, ap);
  std::fflush(s);
  return n;
}

int ind(int n) { return n < 0 ? 0 : n > kMaxIndent ? kMaxIndent : n; }
unsigned long long addr(const void* p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }
unsigned long long u64(uint64_t v) { return static_cast<unsigned long long>(v); }
unsigned long long s64(int64_t v) { return static_cast<unsigned long long>(v); }
// A fixed field's text up to its NUL or its end.
int text_len(const char* t, size_t room) { return int(strnlen(t, room)); }

}  // namespace

int kdxx_print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vprint(stdout, format, ap);
  va_end(ap);
  return n;
}

int kdxx_fprint(FILE* stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vprint(stream, format, ap);
  va_end(ap);
  return n;
}

void kdxx_dump_queue_entry(FILE* s, int n, const RCRELQUEENT_DEF* e) {
  kdxx_fprint(s, "%.*sRCRELQUEENT_DEF (%016llX):\n", ind(n), kBlanks, addr(e));
  kdxx_fprint(s, "%.*snext:            %016llX   prev:            %016llX\n", ind(n + 3), kBlanks, s64(e->next),
              s64(e->prev));
}

void kdxx_dump_runid(FILE* s, int n, const OSRUNID_DEF* r) {
  kdxx_fprint(s, "%.*sOSRUNID_DEF (%016llX):\n", ind(n), kBlanks, addr(r));
  kdxx_fprint(s, "%.*spid:           %10d   tid:           %10d\n", ind(n + 3), kBlanks, int(r->pid), int(r->tid));
  kdxx_fprint(s, "%.*scluid:         %10d   reserved:        %08X\n", ind(n + 3), kBlanks, int(r->cluid),
              r->reserved);
}

void kdxx_dump_comm_buf(FILE* s, int n, const KDXX_COMM_BUF_DEF* b) {
  const int m = ind(n + 3);
  kdxx_fprint(s, "%.*sKDXX_COMM_BUF_DEF (%016llX):\n", ind(n), kBlanks, addr(b));
  kdxx_dump_queue_entry(s, n + 3, &b->link);
  kdxx_dump_runid(s, n + 3, &b->runid);
  kdxx_fprint(s, "%.*sthis_struct:    %016llX   bufsize:      %10d\n", m, kBlanks, u64(b->this_struct), b->bufsize);
  kdxx_fprint(s, "%.*scomm version:   %08X   cmdseqnum:    %10d\n", m, kBlanks, b->comm_version, b->cmdseqnum);
  kdxx_fprint(s, "%.*swaitquenum:   %10d   status:       %10d\n", m, kBlanks, b->waitquenum, b->status);
  kdxx_fprint(s, "%.*scmdtype:      %10d   netcmdtype:   %10d\n", m, kBlanks, int(b->cmdtype), int(b->netcmdtype));
}

void kdxx_dump_file_cmd(FILE* s, int n, const KDXX_CMD_FILE_DEF* f) {
  const int m = ind(n + 3);
  kdxx_fprint(s, "%.*sKDXX_CMD_FILE_DEF (%016llX):\n", ind(n), kBlanks, addr(f));
  kdxx_fprint(s, "%.*sopen:        %016llX   remote_open: %016llX\n", m, kBlanks, u64(f->open), u64(f->remote_open));
  kdxx_fprint(s, "%.*sconnection:  %016llX   openmode:    %02X\n", m, kBlanks, u64(f->connection),
              unsigned(f->openmode));
  kdxx_fprint(s, "%.*sfilename: %.*s\n", m, kBlanks, text_len(f->filename, sizeof f->filename), f->filename);
  kdxx_fprint(s, "%.*sfileid:   %.*s\n", m, kBlanks, text_len(f->fileid, sizeof f->fileid), f->fileid);
  kdxx_fprint(s, "%.*smasterip: %.*s\n", m, kBlanks, text_len(f->masterip, sizeof f->masterip), f->masterip);
}

void kdxx_dump_recptr(FILE* s, int n, const kdxrecptr_def* r) {
  const int m = ind(n + 3);
  kdxx_fprint(s, "%.*sKDXRECPTR_DEF (%016llX):\n", ind(n), kBlanks, addr(r));
  kdxx_fprint(s, "%.*sblkptr:       %10d\n", m, kBlanks, int(r->blkptr));
  kdxx_fprint(s, "%.*srecnum:       %10d   seqnum:       %10d\n", m, kBlanks, int(r->recnum), int(r->seqnum));
}

void kdxx_dump_lock_cmd(FILE* s, int n, const KDXX_CMD_LOCK_DEF* l) {
  const int m = ind(n + 3);
  kdxx_fprint(s, "%.*sKDXX_CMD_LOCK_DEF (%016llX):\n", ind(n), kBlanks, addr(l));
  kdxx_fprint(s, "%.*scmd:       %10d   lockstate:   %016llX\n", m, kBlanks, l->cmd,
              static_cast<unsigned long long>(static_cast<uint32_t>(l->lockstate)));
  kdxx_fprint(s, "%.*sopen:        %016llX   remote_open: %016llX\n", m, kBlanks, u64(l->open), u64(l->remote_open));
  kdxx_dump_recptr(s, n + 3, &l->recptr);
  kdxx_dump_recptr(s, n + 3, &l->recptr2);
}

void kdxx_dump_command(FILE* s, int n, const KDXX_COMM_BUF_DEF* b) {
  kdxx_dump_comm_buf(s, n, b);
  auto* mb = const_cast<KDXX_COMM_BUF_DEF*>(b);
  switch (b->cmdtype) {
    case KDXX_CMD_OPEN:
    case KDXX_CMD_CLOSE: kdxx_dump_file_cmd(s, n + 3, kdxx_file_body(mb)); break;
    case KDXX_CMD_LOCK: kdxx_dump_lock_cmd(s, n + 3, kdxx_lock_body(mb)); break;
    default: break;
  }
}

void kdxx_dump_inetiobuf(FILE* s, int n, const uint8_t* message) {
  INETIOBUF_DEF h;
  std::memcpy(&h, message, sizeof h);
  const int m = ind(n + 3);
  kdxx_fprint(s, "%.*sINETIOBUF_DEF (%016llX):\n", ind(n), kBlanks, addr(message));
  kdxx_dump_queue_entry(s, n + 3, reinterpret_cast<const RCRELQUEENT_DEF*>(message));
  kdxx_fprint(s, "%.*sprotocol:            %.4s   iosize:            %10d\n", m, kBlanks, h.protocol, h.iosize);
  kdxx_fprint(s, "%.*ssequence:          %10d   reserved1:           %08X\n", m, kBlanks, h.sequence, h.reserved1);
  kdxx_fprint(s, "%.*stimestamp:   %016llX\n", m, kBlanks, u64(h.timestamp));
  if (h.iosize >= kInetMinIosize && h.iosize <= kInetMaxIosize) {
    uint64_t t2;
    std::memcpy(&t2, message + h.iosize - 8, 8);
    kdxx_fprint(s, "%.*stimestamp2:  %016llX\n", m, kBlanks, u64(t2));
  }
}

void kdxx_dump_inet_buf(FILE* s, int n, const uint8_t* record) {
  int32_t inetcmd;
  std::memcpy(&inetcmd, record, 4);
  kdxx_fprint(s, "%.*sKDXX_INET_BUF_DEF (%016llX):\n", ind(n), kBlanks, addr(record));
  kdxx_fprint(s, "%.*sinetcmd:      %10d\n", ind(n + 3), kBlanks, inetcmd);
  KDXX_COMM_BUF_DEF b;
  std::memcpy(static_cast<void*>(&b), record + 4, sizeof b);
  kdxx_dump_command(s, n + 3, &b);
}

}  // namespace tv::kdx
