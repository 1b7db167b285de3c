// Text channels: open and create by name and scheme, line reads, record writes,
// flush and close; default extensions, the safe-mode rule, device options.
#include "channels/text_file.h"

#include <cerrno>
#include <cstring>

#include "channels/cgi_device.h"
#include "channels/fingerprint_device.h"
#include "channels/mailto_device.h"
#include "channels/smtp_device.h"
#include "channels/serial_device.h"
#include "channels/tcp_device.h"
#include "channels/text_window_device.h"
#include "channels/url_fetch.h"
#include "channels/udp_device.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/std_stream.h"
#include "platform/textfile.h"
#include "runtime/descriptor.h"
#include "runtime/filespec.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/sys_fail.h"

namespace tv::channels {

using namespace tv::runtime;

namespace {

TextFileBlock* tf(ChannelBlock* b) { return static_cast<TextFileBlock*>(b->kind_block); }

// The OS error of a channel operation: stored as channel and process status and
// answered as the mapped run-time error.
int os_failure(ChannelBlock* b, int error) {
  b->last_status = error;
  last_system_error.store(error);
  return map_os_error(error);
}

void free_kind_block(ChannelBlock* b) {
  TextFileBlock* t = tf(b);
  if (t == nullptr) return;
  if (t->handle >= 0) platform::file_close(t->handle);
  if (t->buffer != nullptr) pool$free(&t->buffer);
  if (t->delete_on_close != nullptr) {
    (void)platform::file_remove(t->delete_on_close);
    pool$free(&t->delete_on_close);
  }
  pool$free(&b->kind_block);
}

uint64_t current_address(const ChannelBlock* b) {
  uint64_t a = 0;
  std::memcpy(&a, b->current_address, 8);
  return a;
}
void set_current_address(ChannelBlock* b, uint64_t a) { std::memcpy(b->current_address, &a, 8); }

// Reads the next chunk into the buffer; 0 with *got, or an errno value.
int read_chunk(TextFileBlock* t, size_t* got) {
  int st = platform::file_pread(t->handle, t->buffer, kTextChunk, t->file_offset, got);
  if (st != 0) return st;
  t->file_offset += *got;
  t->read_position = t->buffer;
  t->buffer_end = t->buffer + *got;
  return 0;
}

int write_out(ChannelBlock* b, TextFileBlock* t) {
  if (t->write_fill <= 0) return 0;
  int st = platform::file_pwrite(t->handle, t->buffer, static_cast<size_t>(t->write_fill), t->file_offset);
  if (st != 0) return os_failure(b, st);
  t->file_offset += static_cast<uint64_t>(t->write_fill);
  t->write_fill = 0;
  return 0;
}

std::string_view name_of(const ChannelBlock* b) { return {b->file_name, static_cast<size_t>(b->name_length)}; }

bool is_network_scheme(std::string_view name) {
  static constexpr std::string_view kSchemes[] = {"cgi://",  "udp://",  "tcp://",        "fingerprint://",
                                                  "smtp://", "com://",  "textwindow://", "mailto://"};
  for (std::string_view s : kSchemes)
    if (text_starts_with_nocase(name, s)) return true;
  return false;
}

bool is_url_scheme(std::string_view name) {
  static constexpr std::string_view kSchemes[] = {"http://", "https://", "http-post://", "file://"};
  for (std::string_view s : kSchemes)
    if (text_starts_with_nocase(name, s)) return true;
  return false;
}

// Fetches the channel's URL into a temporary file (*path). 1 when fetched, 0
// when the name is no URL the fetch knows, or minus the run-time error.
int fetch_url(ChannelBlock* b, std::string* path) {
  auto text = [](const char* p, int32_t n) { return p != nullptr && n > 0 ? std::string_view(p, static_cast<size_t>(n)) : std::string_view(); };
  UrlRequestTexts texts;
  texts.data = text(b->open_data, b->open_data_length);
  texts.headers = text(b->open_text3, b->open_text3_length);
  texts.verb = text(b->open_text4, b->open_text4_length);
  texts.password = text(b->open_password, b->open_password_length);
  texts.referrer = text(b->open_text5, b->open_text5_length);
  int status = 0;
  std::string local;
  const int got = fetch_url_to_file(name_of(b), &local, &status, (b->access_flags & kOptUnformatted) != 0,
                                    b->fetch_timeout, texts);
  if (got == 0) return 0;
  if (got < 0) {
    b->last_status = status;
    last_system_error.store(status);
    if (status == -2) return -tv::status::FILETMO;
    if (status == 404 || status == 410) return -tv::status::FILENOTFOUND;
    return -tv::status::FILEERROR;
  }
  if (got == 1) b->access_flags |= kOptNulSafe;
  *path = local;
  return 1;
}

}  // namespace

int open$textfile(ChannelBlock* b) {
  if (b == nullptr) fail_with_message("open$textfile() FCB is zero");
  if (b->name_length > kMaxFileName) {
    b->last_status = tv::status::BADFILENAME;
    return tv::status::BADFILENAME;
  }
  TextFileBlock* t = nullptr;
  if (int st = pool$get(&t, kPoolTextFile, sizeof(TextFileBlock)); st != 0) {
    b->last_status = st;
    return tv::status::NOMEMORY;
  }
  std::memset(t, 0, sizeof *t);
  t->handle = -1;
  t->write_capacity = kTextBufferSize;
  b->kind_block = t;
  b->reclen = kTextReclen;
  b->margin = kTextMargin;
  b->screen_rows = 66;
  b->cursize = 8;
  if (int st = pool$get(&b->current_address, kPoolData, 8); st != 0) return st;
  set_current_address(b, 0);

  std::string_view name = name_of(b);
  if (text_equal_nocase(name, "data://")) {
    str$copy_text(&b->data_text, 0, "");
    b->device_flags2 |= kDev2Data;
    b->io_flags |= kIoInput | kIoOutput;
    return 0;
  }
  if (text_equal_nocase(name, "stdout://")) {
    b->record_flags |= kOrgStreamDevice;
    b->device_flags2 |= kDev2Stdout;
    b->io_flags |= kIoOutput;
    return 0;
  }
  if (const int st = cgi$open(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = udp$open(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = tcp$open(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = mailto$open(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = fingerprint$open(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = smtp$open(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = serial$open_channel(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (b->state_flags & kStateCreates) {
    if (is_url_scheme(name)) {
      free_kind_block(b);
      return tv::status::NOTYETSUP;
    }
    return create$textfile(b);
  }
  // A URL is fetched into a temporary copy, which is read and removed at close.
  std::string path(b->file_name, static_cast<size_t>(b->name_length));
  if (is_url_scheme(name)) {
    const int fetched = fetch_url(b, &path);
    if (fetched < 0) {
      free_kind_block(b);
      return -fetched;
    }
    if (fetched == 0) {
      free_kind_block(b);
      return tv::status::NOTYETSUP;
    }
    t->delete_on_close = nullptr;
    if (pool$get(&t->delete_on_close, kPoolTextFile, static_cast<int32_t>(path.size() + 1)) != 0) {
      (void)platform::file_remove(path.c_str());
      free_kind_block(b);
      return tv::status::NOMEMORY;
    }
    std::memcpy(t->delete_on_close, path.c_str(), path.size() + 1);
  }
  if (is_network_scheme(name)) {
    free_kind_block(b);
    return tv::status::NOTYETSUP;
  }

  int fd = -1;
  int st = platform::file_open(path.c_str(), platform::kFileRead, &fd);
  if (st == 0) {
    platform::PathInfo info;
    if (platform::path_stat(path.c_str(), &info) == 0 && info.is_dir) {
      platform::file_close(fd);
      st = EISDIR;
    }
  }
  if (st != 0) {
    free_kind_block(b);
    return os_failure(b, st);
  }
  t->handle = fd;
  t->flags = kTfReading;
  if (pool$get(&t->buffer, kPoolTextFile, kTextBufferSize) != 0) {
    free_kind_block(b);
    return tv::status::NOMEMORY;
  }
  size_t got = 0;
  if (int rs = read_chunk(t, &got); rs != 0) {
    free_kind_block(b);
    return os_failure(b, rs);
  }
  if (got == 0) t->flags |= kTfEof;
  return 0;
}

int create$textfile(ChannelBlock* b) {
  if (b == nullptr) return tv::status::BADMEMADDR;
  if (b->name_length > kMaxFileName) {
    b->last_status = tv::status::BADFILENAME;
    return tv::status::BADFILENAME;
  }
  TextFileBlock* t = tf(b);
  if (t == nullptr) {
    if (int st = pool$get(&t, kPoolTextFile, sizeof(TextFileBlock)); st != 0) return tv::status::NOMEMORY;
    std::memset(t, 0, sizeof *t);
    t->handle = -1;
    t->write_capacity = kTextBufferSize;
    b->kind_block = t;
  }
  std::string_view name = name_of(b);
  if (const int st = textwindow$open_channel(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = serial$open_channel(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (const int st = fingerprint$open(b, name); st >= 0) {
    if (st != 0) free_kind_block(b);
    return st;
  }
  if (is_network_scheme(name) || is_url_scheme(name)) {
    free_kind_block(b);
    return tv::status::NOTYETSUP;
  }
  // Create new; a missing folder is made once; an existing file is refused,
  // appended to (input and output) or emptied by the mode.
  int fd = -1;
  uint32_t create = platform::kFileWrite | platform::kFileCreate | platform::kFileExclusive;
  if (b->open_extra & kExtraTemporary) create |= platform::kFilePrivate;
  int st = platform::file_open(b->file_name, create, &fd);
  if (st == ENOENT && make_directory_path(name) == 0) st = platform::file_open(b->file_name, create, &fd);
  bool appending = false;
  if (st == EEXIST) {
    if (b->state_flags & kStateMustBeNew) {
      free_kind_block(b);
      b->last_status = tv::status::ALREADYEXISTS;
      return tv::status::ALREADYEXISTS;
    }
    if ((b->io_flags & (kIoInput | kIoOutput)) == (kIoInput | kIoOutput)) {
      st = platform::file_open(b->file_name, platform::kFileRead | platform::kFileWrite, &fd);
      if (st == 0) {
        (void)platform::file_touch(fd);
        appending = true;
      }
    } else {
      st = platform::file_open(b->file_name, platform::kFileWrite | platform::kFileTruncate, &fd);
    }
  }
  if (st != 0) {
    free_kind_block(b);
    return os_failure(b, st);
  }
  t->handle = fd;
  if (appending) {
    uint64_t size = 0;
    (void)platform::file_size(fd, &size);
    t->file_offset = size;
    t->written_total = static_cast<int64_t>(size);  // the first new record gets its separator
  }
  t->flags = kTfWriting;
  if (pool$get(&t->buffer, kPoolTextFile, kTextBufferSize) != 0) fail_with_message("create$textfile out of memory");
  return 0;
}

namespace {

// A pending seek: the read position moves to the channel's current address.
int apply_pending_seek(ChannelBlock* b, TextFileBlock* t) {
  if ((b->record_flags & kOrgSeekPending) == 0) return 0;
  uint64_t address = current_address(b);
  t->file_offset = address & ~static_cast<uint64_t>(0xFFFFFF);
  size_t got = 0;
  if (int st = read_chunk(t, &got); st != 0) return os_failure(b, st);
  size_t inside = address & 0xFFFFFF;
  t->read_position = t->buffer + (inside < got ? inside : got);
  t->flags &= ~(kTfEof | kTfHeldCr);
  t->line_bytes = 0;
  b->record_flags &= static_cast<uint8_t>(~kOrgSeekPending);
  return 0;
}

// The next unread byte, reading a chunk when the buffer is used up; false at
// the end of the file.
bool peek_byte(TextFileBlock* t, int* st, char* out) {
  *st = 0;
  if (t->read_position >= t->buffer_end) {
    size_t got = 0;
    if ((*st = read_chunk(t, &got)) != 0 || got == 0) return false;
  }
  *out = *t->read_position;
  return true;
}

}  // namespace

int getchar$textfile(ChannelBlock* b, char* out) {
  TextFileBlock* t = tf(b);
  if (t == nullptr || (t->flags & kTfReading) == 0) return tv::status::EOFINP;
  if (int st = apply_pending_seek(b, t); st != 0) return st;
  int st = 0;
  char c = 0;
  if (t->flags & kTfHeldCr) {
    // A LF after a held CR ends the line before; it is not a character of its own.
    t->flags &= ~kTfHeldCr;
    if (peek_byte(t, &st, &c) && c == '\n') {
      ++t->read_position;
      ++t->line_bytes;
    }
    if (st != 0) return os_failure(b, st);
  }
  // The character starts a new stretch of the file: the bytes taken before
  // it move the current address on, as at the start of a line.
  set_current_address(b, current_address(b) + static_cast<uint64_t>(t->line_bytes));
  t->line_bytes = 0;
  if (t->flags & kTfEof) return tv::status::EOFINP;
  if (!peek_byte(t, &st, &c)) {
    if (st != 0) return os_failure(b, st);
    t->flags |= kTfEof;
    return tv::status::EOFINP;
  }
  ++t->read_position;
  ++t->line_bytes;
  // A line end (CR LF) is one character, CR, as a keystroke's RETURN is.
  if (c == '\r') {
    char next = 0;
    if (peek_byte(t, &st, &next) && next == '\n') {
      ++t->read_position;
      ++t->line_bytes;
    }
    if (st != 0) return os_failure(b, st);
  } else if (c == '\n') {
    c = '\r';
  }
  *out = c;
  return 0;
}

int read$textfile(ChannelBlock* b) {
  if (b->record_buffer == nullptr) fail_with_message("read$textfile: no read buffer");
  TextFileBlock* t = tf(b);
  if (t != nullptr && (b->record_flags & kOrgCgi) && b->device_object != nullptr) return cgi$read(b);
  if (t != nullptr && (b->device_flags & kDevTcp)) return tcp$read(b);
  if (t != nullptr && (b->device_flags & kDevUdp)) return udp$read(b);
  if (t != nullptr && (b->device_flags2 & kDev2Fingerprint)) return fingerprint$read(b);
  if (t != nullptr && (b->device_flags & kDevSmtp) && b->device_object != nullptr) return smtp$read(b);
  if (t != nullptr && b->serial_device != nullptr) return serial$read(b);
  if (t == nullptr || (t->flags & kTfReading) == 0) return tv::status::EOFINP;
  if (int st = apply_pending_seek(b, t); st != 0) return st;
  bool lead_cr = false;
  if (t->flags & kTfHeldCr) {
    // The line before filled the room and ended in a CR: a LF next is that
    // line's end (its bytes count to that line), anything else follows a CR
    // that belongs to the text.
    t->flags &= ~kTfHeldCr;
    if (t->read_position >= t->buffer_end) {
      size_t got = 0;
      if (int st = read_chunk(t, &got); st != 0) return os_failure(b, st);
    }
    if (t->read_position < t->buffer_end && *t->read_position == '\n') {
      ++t->read_position;
      ++t->line_bytes;
    } else {
      lead_cr = true;
    }
  }
  if (lead_cr) {
    // The held CR was counted with the line before; it is this line's first byte.
    set_current_address(b, current_address(b) + static_cast<uint64_t>(t->line_bytes) - 1);
    t->line_bytes = 1;
  } else {
    set_current_address(b, current_address(b) + static_cast<uint64_t>(t->line_bytes));
    t->line_bytes = 0;
  }
  if (t->flags & kTfEof) return tv::status::EOFINP;

  const bool unformatted = (b->access_flags & kOptUnformatted) != 0;
  const bool nul_safe = (b->access_flags & kOptNulSafe) != 0;
  int32_t capacity = b->record_length;
  int32_t limit = unformatted ? (capacity - 511 > 0 ? capacity - 511 : 1) : capacity;
  char* out = b->record_buffer;
  int32_t n = 0;
  if (lead_cr) out[n++] = '\r';
  for (;;) {
    if (t->read_position >= t->buffer_end) {
      size_t got = 0;
      if (int st = read_chunk(t, &got); st != 0) return os_failure(b, st);
      if (got == 0) {
        t->flags |= kTfEof;
        b->record_length = n;
        return (n == 0 && t->line_bytes == 0) ? tv::status::EOFINP : 0;
      }
    }
    if (!unformatted) {
      // The bytes before the next LF or NUL that fit are copied at once; the
      // byte that stops the copy takes the byte-by-byte path below.
      const size_t avail = static_cast<size_t>(t->buffer_end - t->read_position);
      const size_t room = static_cast<size_t>(capacity - n);
      size_t k = avail < room ? avail : room;
      if (const void* lf = std::memchr(t->read_position, '\n', k))
        k = static_cast<size_t>(static_cast<const char*>(lf) - t->read_position);
      if (!nul_safe)
        if (const void* z = std::memchr(t->read_position, '\0', k))
          k = static_cast<size_t>(static_cast<const char*>(z) - t->read_position);
      if (k > 0) {
        std::memcpy(out + n, t->read_position, k);
        n += static_cast<int32_t>(k);
        t->read_position += k;
        t->line_bytes += static_cast<int32_t>(k);
        if (t->read_position >= t->buffer_end) continue;
      }
    }
    char c = *t->read_position++;
    ++t->line_bytes;
    if (unformatted) {
      out[n++] = c;
      if (n >= limit) break;
      continue;
    }
    if (c == '\n') {
      if (n > 0 && out[n - 1] == '\r') --n;
      break;
    }
    if (c == '\0' && !nul_safe && n > 0 && out[n - 1] == '\0') {
      --n;
      t->flags |= kTfEof;
      break;
    }
    if (n >= capacity) {  // the line ends here; the byte comes with the next read
      if (c == '\r') {
        // A CR LF just past a full room is this line's end, not an empty line
        // of its own.
        if (t->read_position < t->buffer_end) {
          if (*t->read_position == '\n') {
            ++t->read_position;
            ++t->line_bytes;
            break;
          }
        } else {
          t->flags |= kTfHeldCr;
          break;
        }
      }
      --t->read_position;
      --t->line_bytes;
      break;
    }
    out[n++] = c;
  }
  b->record_length = n;
  return 0;
}

int rewind$textfile(ChannelBlock* b) {
  TextFileBlock* t = tf(b);
  if (t == nullptr || (t->flags & kTfReading) == 0) return 1;
  set_current_address(b, 0);
  t->line_bytes = 0;
  t->flags &= ~kTfHeldCr;
  b->record_flags |= kOrgSeekPending;
  return 0;
}

int write$textfile(ChannelBlock* b) {
  const char* record = b->write_buffer;
  int32_t length = b->write_fill;
  b->write_fill = 0;
  b->col = 1;
  if (record == nullptr) return 0;
  if (length > kTextReclen) {
    b->last_status = tv::status::RECEXCEDED;
    return tv::status::RECEXCEDED;
  }
  TextFileBlock* t = tf(b);
  if (t == nullptr) fail_with_message("write$textfile() called with bad PTF");
  if (b->device_flags2 & kDev2Data) {
    int32_t n = 0;
    char* p = nullptr;
    str$text(&b->data_text, &n, &p);
    std::string joined(p == nullptr ? "" : p, static_cast<size_t>(n));
    joined.append(record, static_cast<size_t>(length));
    return str$copy_text(&b->data_text, static_cast<int32_t>(joined.size()), joined.data());
  }
  if (b->record_flags & kOrgCgi) return cgi$write(b, record, length);
  if (b->device_flags & kDevTcp) return tcp$write(b, record, length);
  if (b->device_flags & kDevUdp) return udp$write(b, record, length);
  if (b->device_flags2 & kDev2Fingerprint) return tv::status::NOTYETSUP;  // a reader takes no text
  if (b->device_flags2 & kDev2Mailto) return mailto$write(b, record, length);
  if (b->serial_device != nullptr) return serial$write_record(b, record, length);
  if (b->device_flags2 & kDev2TextWindow) return textwindow$write_record(b, record, length);
  if (b->device_flags2 & kDev2Stdout) {
    int st = platform::std_write(platform::kStdOut, record, static_cast<size_t>(length));
    return st == 0 ? 0 : os_failure(b, st);
  }
  if ((t->flags & kTfWriting) == 0) return tv::status::NOTOUTPUT;
  if (b->record_flags & kOrgSeekPending) {
    if (int st = write_out(b, t); st != 0) return st;
    t->file_offset = current_address(b);
    b->record_flags &= static_cast<uint8_t>(~kOrgSeekPending);
  }
  const bool separator = (b->access_flags & kOptUnformatted) == 0 && t->written_total > 0;
  int64_t need = static_cast<int64_t>(length) + (separator ? 2 : 0);
  if (t->write_fill + need > t->write_capacity)
    if (int st = write_out(b, t); st != 0) return st;
  if (separator) {
    t->buffer[t->write_fill++] = '\r';
    t->buffer[t->write_fill++] = '\n';
  }
  std::memcpy(t->buffer + t->write_fill, record, static_cast<size_t>(length));
  t->write_fill += length;
  t->written_total += need;
  return 0;
}

int flush$textfile(ChannelBlock* b) {
  if (b == nullptr) fail_with_message("flush$textfile called with zero FCB");
  TextFileBlock* t = tf(b);
  if (t == nullptr || (t->flags & kTfWriting) == 0 || t->write_fill == 0) return 0;
  return write_out(b, t);
}

int close$textfile(ChannelBlock* b, bool record_flag) {
  if (b == nullptr) return tv::status::BADMEMADDR;
  TextFileBlock* t = tf(b);
  if (t == nullptr) {
    // data:// and stdout:// keep their block too; a missing one is a fault.
    b->last_status = tv::status::BADMEMADDR;
    return tv::status::BADMEMADDR;
  }
  int answer = 0;
  // A record a PRINT left open (ended by ";" or ",") is the file's last one:
  // written, never dropped with the channel.
  if (b->write_fill > 0 &&
      ((t->flags & kTfWriting) || (b->device_flags2 & (kDev2Data | kDev2Stdout | kDev2Mailto)) ||
       (b->device_flags & (kDevTcp | kDevUdp)) || (b->record_flags & kOrgCgi) || b->serial_device != nullptr ||
       (b->device_flags2 & kDev2TextWindow))) {
    answer = write$textfile(b);
    if (answer != 0 && record_flag) last_system_error.store(b->last_status);
  }
  if (t->flags & kTfWriting) {
    if (const int st = flush$textfile(b); answer == 0) answer = st;
    if (answer != 0 && record_flag) last_system_error.store(b->last_status);
  }
  if (b->device_flags2 & kDev2Data) {
    str$free(&b->data_text);
    descriptor_init(&b->data_text);
  }
  if (b->record_flags & kOrgCgi) (void)cgi$close(b);
  if (b->device_flags & kDevTcp) (void)tcp$close(b);
  if (b->device_flags & kDevUdp) (void)udp$close(b);
  if (b->device_flags2 & kDev2Fingerprint) {
    if (const int st = fingerprint$close(b); answer == 0) answer = st;
  }
  if (b->device_flags2 & kDev2Mailto) {
    if (const int st = mailto$close(b); answer == 0) answer = st;
  }
  if (b->device_flags & kDevSmtp) (void)smtp$close(b);
  if (b->serial_device != nullptr) serial$close_channel(b);
  if (b->device_flags2 & kDev2TextWindow) textwindow$close_channel(b);
  if (t->delete_on_close != nullptr) (void)platform::file_remove(t->delete_on_close);
  free_kind_block(b);
  return answer;
}

int flush_text_channels() {
  int first = 0;
  for (ChannelBlock* b : LunTable) {
    if (b == nullptr || b->kind != kKindText || (b->record_flags & kOrgCgi)) continue;
    int st = flush$textfile(b);
    if (first == 0) first = st;
  }
  return first;
}

void file$default_extension(char* name, const char* def, int32_t def_length) {
  size_t n = std::strlen(name);
  if (n == 0 || def == nullptr || def_length <= 0) return;
  for (size_t i = n - 1; i > 0; --i) {
    if (name[i] == '.') return;
    if (name[i] == '/' || name[i] == '\\') break;
  }
  std::string_view d(def, static_cast<size_t>(def_length));
  size_t dot = d.rfind('.');
  if (dot == std::string_view::npos) return;
  if (d.find_first_of("/\\", dot) != std::string_view::npos) return;
  std::string_view ext = d.substr(dot);
  if (n + ext.size() >= static_cast<size_t>(kNameBufferSize)) return;
  std::memcpy(name + n, ext.data(), ext.size());
  name[n + ext.size()] = '\0';
}

std::string output_file$name(std::string_view program_name) {
  size_t dot = program_name.rfind('.');
  std::string out(program_name.substr(0, dot == std::string_view::npos ? program_name.size() : dot));
  out += "_output.txt";
  if (out.size() > 511) out.resize(511);
  return out;
}

}  // namespace tv::channels
