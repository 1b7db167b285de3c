// The per-operation dispatchers over the channel kinds and the open routines.
#include "channels/channel_ops.h"

#include <cstring>

#include "channels/channel_table.h"
#include "channels/console_channel.h"
#include "channels/print_path.h"
#include "channels/reserved_kinds.h"
#include "channels/sarray.h"
#include "channels/text_file.h"
#include "platform/process.h"
#include "platform/textfile.h"
#include "runtime/channel_open.h"
#include "runtime/filespec.h"
#include "runtime/pool.h"
#include "runtime/services.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::channels {

using namespace tv::runtime;

bool output_cancelled = false;

namespace {

std::string g_pending_open_error;

bool is_reserved(int kind) { return kind >= kKindReservedFirst && kind <= kKindReservedLast; }
[[noreturn]] void bad_kind() { fail_with_message("channel kind out of range"); }

// Calls a back end's routine, or answers 319 when it has none.
template <class F, class... A>
int call_backend(int kind, F KindBackend::*member, A... args) {
  const KindBackend* be = kind_backend(kind);
  if (be == nullptr || be->*member == nullptr) return tv::status::NOTALLOWED;
  return (be->*member)(args...);
}

void clear_held(ChannelBlock* b) { b->state_flags &= static_cast<uint8_t>(~kStateRecordHeld); }
void mark_held(ChannelBlock* b) {
  if ((b->state_flags & kStateNoLock) == 0) b->state_flags |= kStateRecordHeld;
}

// A descriptor over a view, for lun$open.
struct ViewDesc {
  DESC_S d;
  explicit ViewDesc(std::string_view s) { desc$init_text(&d, s.data(), static_cast<int32_t>(s.size())); }
};

template <class T>
void release(T** p) {
  if (*p != nullptr) pool$free(p);
  *p = nullptr;
}

}  // namespace

const std::string& pending_open_error() { return g_pending_open_error; }

int lun$reset_layout(ChannelBlock* b) {
  b->zone = b->margin < 20 ? b->margin : 20;
  b->input_timeout = -1;
  b->col = 1;
  b->cursor_row = 1;
  if (b->kind == kKindConsole) {
    b->cursor_row = b->screen_rows;
    b->scroll_top = 1;
    b->scroll_bottom = static_cast<uint8_t>(b->screen_rows > 255 ? 255 : b->screen_rows);
    if (auto* a = static_cast<channels::sarray*>(b->screen_array)) {
      console$notify_window(7046);
      channels::sarray$move(a, b->cursor_row, b->col);
    }
  }
  clear_held(b);
  if (int st = pool$get(&b->line_buffer, kPoolData, static_cast<int64_t>(b->reclen) + 128); st != 0) return st;
  if (b->io_flags & kIoStreamOutput) {
    if (int st = pool$get(&b->write_buffer, kPoolData, static_cast<int64_t>(b->reclen) + 128); st != 0) return st;
    b->write_fill = 0;
  }
  return 0;
}

int lun$open_channel(int* lun_variable, std::string_view name, int kind, const OpenRequest& r) {
  ViewDesc spec(name), def(r.def), data(r.data), headers(r.headers), verb(r.verb), password(r.password),
      referrer(r.referrer);
  OpenTexts texts;
  texts.data = &data.d;
  texts.password = r.password.empty() ? nullptr : &password.d;
  texts.text3 = &headers.d;
  texts.text4 = &verb.d;
  texts.text5 = &referrer.d;
  ChannelBlock* b = nullptr;
  int lun = -1;
  int st = lun$open(&b, &lun, &spec.d, &def.d, kind, r.mode, r.lock, r.options, r.open_value, texts);
  if (st != 0) {
    // A failed open may hold a slot; give it back so failures cannot fill the table.
    if (lun >= 0 && LunTable[lun] != nullptr) lun$free_block(&lun, LunTable[lun]);
    return st;
  }
  *lun_variable = lun;
  if (r.temporary) {
    b->open_extra |= kExtraTemporary;
    b->state_flags |= kStateMustBeNew;
  }
  b->open_value = r.open_value;
  b->fetch_timeout = r.fetch_timeout;
  switch (b->kind) {
    case kKindConsole: st = console$open(b); break;
    case kKindText:
    case kKindText2:
      st = open$textfile(b);
      // A handler channel's LUN takes the reply: PRINT to the console goes there.
      if (st == 0 && (b->record_flags & kOrgCgi)) {
        output_state().cgi_lun = lun;
        output_state().headers_pending = false;
      }
      if (st != 0) g_pending_open_error = "Could not open " + std::string(b->file_name, b->name_length);
      break;
    case kKindLayout: st = 0; break;
    default:
      if (is_reserved(b->kind)) st = reserved$call(ReservedOp::kOpen, b->kind, b);
      else if (is_backend_kind(b->kind)) st = kind_backend(b->kind) ? call_backend(b->kind, &KindBackend::open, b) : tv::status::NOTYETSUP;
      else bad_kind();
  }
  if (st == 0) st = lun$reset_layout(b);
  if (st != 0) {
    (void)lun$close(lun_variable, false);
    if (b->kind == kKindConsole) {  // the console's close keeps it; a failed console open is freed
      int variable = lun;
      if (LunTable[lun] == b) lun$free_block(&variable, b);
      *lun_variable = -1;
    }
    return st;
  }
  return 0;
}

int lun$open_internal(int* lun_variable, std::string_view name, std::string_view def, int kind, int mode, int lock,
                      int options, int open_value, std::string_view password) {
  OpenRequest r;
  r.mode = mode;
  r.lock = lock;
  r.options = options;
  r.open_value = open_value;
  r.def = def;
  r.password = password;
  return lun$open_channel(lun_variable, name, kind, r);
}

int channel$open_user(int n, std::string_view name, const OpenRequest& r) {
  if (n < 0 || n > kUserChannelMax) return tv::status::BADCHANNEL;
  int dummy = 0;
  if (user_channel_lun(n, &dummy) == 0) return tv::status::CHANNELINUSE;
  if (n != 0) screen$refresh();
  const int st = lun$open_channel(&UserChannelMap[n], name, n == 0 ? kKindConsole : kKindText, r);
  if (st == 0 && n != 0 && (LunTable[UserChannelMap[n]]->record_flags & kOrgCgi)) output_state().cgi_channel = n;
  return st;
}

int temp$open_file(int n, std::string_view name, const OpenRequest& request, std::string* name_out) {
  if (n == -1) return 0;
  if (n < 0 || n > kUserChannelMax) return tv::status::BADCHANNEL;
  int dummy = 0;
  if (user_channel_lun(n, &dummy) == 0) return tv::status::CHANNELINUSE;
  std::string folder;
  if (int st = platform::user_temp_folder(&folder); st != 0) return map_os_error(st);
  std::string resolved;
  FileSpecParts parts;
  if (int st = filespec$resolve(name, folder, &resolved, &parts); st != 0) return st;
  std::string stem = resolved.substr(0, static_cast<size_t>(parts.folder + parts.name));
  std::string ext = parts.type > 0 ? resolved.substr(static_cast<size_t>(parts.folder + parts.name)) : ".tmp";
  static uint32_t counter = static_cast<uint32_t>(platform::current_pid());
  OpenRequest r = request;
  r.temporary = true;
  for (int tries = 0; tries < 100000; ++tries) {
    char number[16];
    std::snprintf(number, sizeof number, "_%08x", counter);
    std::string candidate = stem + number + ext;
    int st = lun$open_channel(&UserChannelMap[n], candidate, n == 0 ? kKindConsole : kKindText, r);
    if (st != tv::status::ALREADYEXISTS && st != tv::status::FILELOCKED) {
      if (st == 0 && name_out != nullptr) *name_out = candidate;
      return st;
    }
    counter += 48;
  }
  return tv::status::ALREADYEXISTS;
}

namespace {
int g_source_lun = -1;
int32_t g_source_open_id = 0;  // the open that g_source_lun belongs to
}

int source_lun() {
  if (g_source_lun >= 0 &&
      (LunTable[g_source_lun] == nullptr || LunTable[g_source_lun]->open_sequence != g_source_open_id))
    g_source_lun = -1;  // closed by someone else (CLOSE ALL, a reset): never touch a reused LUN
  return g_source_lun;
}

int source$open(std::string_view name) {
  std::string chosen(name.empty() ? std::string_view(program$name()) : name);
  if (source_lun() >= 0) (void)lun$close(&g_source_lun, false);
  int st = lun$open_internal(&g_source_lun, chosen, ".tvsrc", kKindText, 0, 0, 0, 0, "");
  if (st != 0) {
    display_message(st, chosen);
    g_source_lun = -1;
    return 0;
  }
  ChannelBlock* b = LunTable[g_source_lun];
  g_source_open_id = b->open_sequence;
  program$name_store(std::string_view(b->file_name, static_cast<size_t>(b->name_length)));
  return 1;
}

int lun$close(int* lun_variable, bool record_flag) {
  int lun = *lun_variable;
  if (lun < 0 || lun > kLunMax + 1) fail_with_message("lun$close: LUN out of range");
  ChannelBlock* b = LunTable[lun];
  if (b == nullptr) return 0;
  int st = 0;
  switch (b->kind) {
    case kKindConsole: return 0;  // the console is never closed
    case kKindText:
      if (b->record_flags & kOrgCgi) {
        output_state().cgi_lun = -1;
        output_state().cgi_channel = -1;
        output_state().headers_pending = false;
      }
      st = close$textfile(b, record_flag);
      break;
    case kKindText2:
      // Opened like a text file: its handle and buffer are released too.
      if (b->kind_block != nullptr) st = close$textfile(b, record_flag);
      break;
    case kKindLayout: break;
    default:
      if (is_reserved(b->kind)) (void)reserved$call(ReservedOp::kClose, b->kind, b);
      else if (is_backend_kind(b->kind)) st = kind_backend(b->kind) ? call_backend(b->kind, &KindBackend::close, b, record_flag) : 0;
      else bad_kind();
  }
  lun$free_block(lun_variable, b);
  return st;
}

int channel$close_all() {
  int first = 0;
  for (int n = 1; n <= kUserChannelMax; ++n) {
    if (UserChannelMap[n] < 0) continue;
    int st = lun$close(&UserChannelMap[n], true);
    if (first == 0) first = st;
  }
  return first;
}

int lun$put(ChannelBlock* b) {
  ++b->block_count;
  int st = 0;
  switch (b->kind) {
    case kKindConsole: st = console$put(b); break;
    case kKindText: st = write$textfile(b); break;
    case kKindText2:
    case kKindLayout: b->write_fill = 0; break;
    default:
      if (is_reserved(b->kind)) st = reserved$call(ReservedOp::kPut, b->kind, b);
      else if (is_backend_kind(b->kind)) st = call_backend(b->kind, &KindBackend::put, b);
      else bad_kind();
  }
  if (st == 0) clear_held(b);
  return st;
}

int lun$update(int lun, const DESC_S* text) {
  ChannelBlock* b = valid_lun(lun);
  if ((b->io_flags & kIoOutput) == 0 || (b->io_flags & kIoStreamOutput)) return tv::status::NOTOUTPUT;
  ++b->update_count;
  int32_t n = 0;
  char* p = nullptr;
  str$text(const_cast<DESC_S*>(text), &n, &p);
  b->write_buffer = p;
  b->write_fill = n;
  b->col = 1;
  int st = 0;
  switch (b->kind) {
    case kKindConsole: st = tv::status::NOTALLOWED; break;
    case kKindText: st = stub$update_kind1(b); break;
    case kKindText2:
    case kKindLayout: break;
    default:
      if (is_reserved(b->kind)) st = reserved$call(ReservedOp::kUpdate, b->kind, b);
      else if (is_backend_kind(b->kind)) st = call_backend(b->kind, &KindBackend::update, b);
      else bad_kind();
  }
  b->write_buffer = nullptr;
  b->write_fill = 0;
  if (st == 0) clear_held(b);
  return st;
}

int lun$delete(int lun, const DESC_S* request) {
  ChannelBlock* b = valid_lun(lun);
  if ((b->io_flags & kIoDelete) == 0) return tv::status::NOTALLOWED;
  ++b->delete_count;
  int st = 0;
  switch (b->kind) {
    case kKindConsole: st = tv::status::NOTALLOWED; break;
    case kKindText: st = stub$delete_kind1(b); break;
    case kKindText2:
    case kKindLayout: break;
    default:
      if (is_reserved(b->kind)) st = reserved$call(ReservedOp::kDelete, b->kind, b);
      else if (is_backend_kind(b->kind)) st = call_backend(b->kind, &KindBackend::remove, b, request);
      else bad_kind();
  }
  if (st == 0) clear_held(b);
  return st;
}

int lun$free(int lun, int value) {
  ChannelBlock* b = valid_lun(lun);
  b->free_value = static_cast<int16_t>(value);
  int st = 0;
  switch (b->kind) {
    case kKindConsole: st = tv::status::NOTALLOWED; break;
    case kKindText: st = stub$free_kind1(b); break;
    case kKindText2:
    case kKindLayout:
    case kKindOdbc: break;
    default:
      if (is_reserved(b->kind)) st = reserved$call(ReservedOp::kFree, b->kind, b);
      else if (is_backend_kind(b->kind)) st = call_backend(b->kind, &KindBackend::free, b);
      else bad_kind();
  }
  if (st == 0) clear_held(b);
  return st;
}

int lun$rewind(int lun) {
  ChannelBlock* b = valid_lun(lun);
  ++b->rewind_count;
  int st = 0;
  switch (b->kind) {
    case kKindConsole: st = tv::status::NOTALLOWED; break;
    case kKindText: st = rewind$textfile(b); break;
    case kKindText2:
    case kKindLayout: break;
    default:
      if (is_reserved(b->kind)) st = reserved$call(ReservedOp::kRewind, b->kind, b);
      else if (is_backend_kind(b->kind)) st = call_backend(b->kind, &KindBackend::rewind, b);
      else bad_kind();
  }
  if (st == 0) clear_held(b);
  return st;
}

int lun$set_key(ChannelBlock** block_out, int lun, int key_number, std::string_view key_value,
                std::string_view range_end, int match_mode, int key_request_bit) {
  ChannelBlock* b = valid_lun(lun);
  if (block_out != nullptr) *block_out = b;
  ++b->control_count;
  b->key_number = static_cast<int16_t>(key_number);
  auto store = [](char** slot, int32_t* length, std::string_view text) {
    release(slot);
    *length = 0;
    int st = pool$get(slot, kPoolData, static_cast<int64_t>(text.size()) + 1);
    if (st != 0) return st;
    if (!text.empty()) std::memcpy(*slot, text.data(), text.size());
    (*slot)[text.size()] = '\0';
    *length = static_cast<int32_t>(text.size());
    return 0;
  };
  if (int st = store(&b->key_value, &b->key_value_length, key_value); st != 0) return st;
  if (int st = store(&b->range_end, &b->range_end_length, range_end); st != 0) return st;
  b->match_mode = match_mode;
  if (key_request_bit >= 0)
    b->key_flags = static_cast<uint8_t>((b->key_flags & ~1) | (key_request_bit & 1));
  // An empty key value starts the table again (engine type 4 is the MongoDB kind).
  if (key_value.empty() && b->kind != kKindMongo) return lun$rewind(lun);
  return 0;
}

void lun$clear_key(int lun) {
  ChannelBlock* b = valid_lun(lun);
  ++b->control_count;
  b->key_number = 0;
  release(&b->key_value);
  release(&b->range_end);
  b->key_value_length = b->range_end_length = 0;
  b->key_flags &= static_cast<uint8_t>(~3);
  b->match_mode = 0;
  b->partial_key_length = 9999;
}

int lun$find(ChannelBlock* b) {
  int st = 0;
  switch (b->kind) {
    case kKindText: st = stub$find_kind1(b); break;
    case kKindText2:
    case kKindLayout: break;
    case kKindConsole:
    case kKindFastFile: st = tv::status::NOTALLOWED; break;
    default:
      if (is_reserved(b->kind)) st = reserved$call(ReservedOp::kFind, b->kind, b);
      else if (is_backend_kind(b->kind)) st = call_backend(b->kind, &KindBackend::find, b);
      else bad_kind();
  }
  if (st == tv::status::DEADLOCK) signal_error(tv::status::DEADLOCK);
  if (st == 0) mark_held(b);
  return st;
}

int lun$seek_record(int lun, int32_t record_number) {
  ChannelBlock* b = valid_lun(lun);
  if ((b->record_flags & kOrgRelative) == 0) return tv::status::NOTALLOWED;
  char bytes[4];
  std::memcpy(bytes, &record_number, 4);
  int st = lun$set_key(nullptr, lun, 0, std::string_view(bytes, 4), std::string_view(bytes, 4), 1, -1);
  if (st == 0) {
    switch (b->kind) {
      case kKindText: st = stub$seek_kind1(b); break;
      case kKindFastFile: st = call_backend(b->kind, &KindBackend::seek, b, record_number); break;
      case 8: st = stub$seek_kind8(b); break;
      case 10: st = stub$seek_kind10(b); break;
      default:
        if (b->kind > kKindMax) bad_kind();
        st = tv::status::NOTALLOWED;
    }
  }
  b->record_flags |= kOrgSeekPending;
  return st;
}

int lun$get_char(int lun, DESC_S* target) {
  ChannelBlock* b = valid_lun(lun);
  if ((b->io_flags & kIoInput) == 0) return tv::status::NOTINPUT;
  ++b->read_count;
  if (b->kind == kKindConsole) return console$next_input_line(b, target);
  if (b->kind == kKindText) {
    char c = 0;
    const int st = getchar$textfile(b, &c);
    if (st != 0) return st;
    char* text = nullptr;
    return runtime::str$store(target, &text, 1, &c, 1);
  }
  if (b->kind > kKindMax) bad_kind();
  return tv::status::NOTALLOWED;
}

int lun$record_count(int lun, int64_t* count) {
  ChannelBlock* b = valid_lun(lun);
  (void)lun$free(lun, 0);
  *count = 0;
  switch (b->kind) {
    case kKindConsole: return tv::status::NOTALLOWED;
    case kKindMongo:
    case kKindRecordFile: {
      int st = call_backend(b->kind, &KindBackend::record_count, b, count);
      if (st != 0 && b->kind == kKindMongo) b->last_status = st = tv::status::NOACCESSDB;
      return st;
    }
    default:
      if (b->kind > kKindMax) bad_kind();
      return 0;
  }
}

int lun$collection_lookup(int lun, std::string_view key_text) {
  ChannelBlock* b = nullptr;
  if (int st = lun$set_key(&b, lun, 0, key_text, std::string_view(), 0, -1); st != 0) return st;
  if (b->kind != kKindText) {
    char line[64];
    std::snprintf(line, sizeof line, "type/mode %d %d\n", b->kind, b->open_mode);
    debug_window_write(line);
  }
  if (b->open_mode == 8 || b->open_mode == 9 || b->kind == kKindText) {
    if (key_text.size() < 4) return tv::status::NOTALLOWED;
    int32_t number = 0;
    std::memcpy(&number, key_text.data(), 4);
    b->record_length = 0;
    if (b->kind == kKindText) return 1;  // text channels cannot read by number
    int st = call_backend(b->kind, &KindBackend::read_by_number, b, number);
    if (st == 0 && b->current_address != nullptr && b->cursize >= 4) std::memcpy(b->current_address, &number, 4);
    return st;
  }
  return lun$find(b);
}

int lun$get_kind10(int lun) {
  ChannelBlock* b = valid_lun(lun);
  if ((b->io_flags & kIoInput) == 0) return tv::status::NOTINPUT;
  ++b->read_count;
  if (b->kind == 10) return stub$getkind10_kind10(b);
  if (b->kind > kKindMax) bad_kind();
  return tv::status::NOTALLOWED;
}

int lun$prepare_statements(int lun) {
  ChannelBlock* b = valid_lun(lun);
  if (b->kind == kKindOdbc) return call_backend(b->kind, &KindBackend::prepare_statements, b);
  if (b->kind == 11) return stub$prepare_kind11(b);
  if (b->kind > kKindMax) bad_kind();
  return 0;
}

int lun$read_kind(ChannelBlock* b) {
  switch (b->kind) {
    case kKindConsole: return console$get_line(b);
    case kKindText: return read$textfile(b);
    default:
      if (is_reserved(b->kind)) return reserved$call(ReservedOp::kGet, b->kind, b);
      if (is_backend_kind(b->kind)) return call_backend(b->kind, &KindBackend::read, b);
      bad_kind();
  }
}

int lun$write_bytes(ChannelBlock* b, int32_t count, const char* source) {
  if (b->write_buffer == nullptr || count <= 0) return 0;
  int32_t reclen = b->reclen > 0 ? b->reclen : 1;
  while (count > 0) {
    int32_t room = reclen - b->write_fill;
    if (room <= 0) {
      if ((b->record_flags & kOrgStreamDevice) && (b->access_flags & kOptCancel) && output_cancelled) {
        b->write_fill = 0;
        return 0;
      }
      if (int st = lun$put(b); st != 0) return st;
      if (b->write_fill >= reclen) b->write_fill = 0;  // a put that kept the bytes must not loop
      continue;
    }
    int32_t piece = count < room ? count : room;
    std::memcpy(b->write_buffer + b->write_fill, source, static_cast<size_t>(piece));
    b->write_fill += piece;
    source += piece;
    count -= piece;
  }
  return 0;
}

}  // namespace tv::channels
