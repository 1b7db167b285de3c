// Descriptors: SIDs, creation, buffers, stores, copies, moves, sharing, release.
#include "runtime/descriptor.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/dynamic_value.h"
#include "runtime/fda.h"
#include "runtime/pool.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"
#include "runtime/view.h"
#include "runtime/working_descriptors.h"

namespace tv::runtime {

namespace {

// SID 1 belongs to desc$no_text, built at load time; the counter hands out
// blocks from kSidBlock on (serials 2 .. kSidBlock - 1 are never used).
constinit std::atomic<int64_t> g_next_sid{detail::kSidBlock};

constexpr DESC_S make_no_text() {
  DESC_S d{};
  d.SID = 1;
  d.dtype = kDtypeText;
  d.class_ = kClassDynamic;
  d.state = kStateUnset;
  d.magic = kDescMagic;
  return d;
}
constinit DESC_S g_no_text = make_no_text();

thread_local DESC_S t_literal{};

bool is_inline(const DESC_S* d) { return d->text != nullptr && d->text == d->inline_text; }

// Owns an FDA block: invariant (1).
bool owns_block(const DESC_S* d) {
  return d->class_ == kClassDynamic && d->state == kStateAllocated && d->text != nullptr;
}

// A writable buffer of d's own: an owned block or its inline bytes.
bool has_own_buffer(const DESC_S* d) { return owns_block(d) || (d->state == kStateInline && is_inline(d)); }

// Ends d's share of a buffer without copying: the partner keeps the buffer and d
// is left without text. For writers that replace d's whole text.
void detach_shared(DESC_S* d) {
  DESC_S* partner = d->share_link;
  if (!partner) return;
  d->share_link = nullptr;
  if (partner->share_link == d) partner->share_link = nullptr;
  if (partner->text == d->text && d->text != nullptr) {
    d->text = nullptr;
    d->length = 0;
    d->capacity = 0;
    d->state = kStateUnset;
    d->class_ = kClassDynamic;
  }
}

// Turns a class-5 descriptor (constant, literal, inline) into an empty class-1
// one without freeing anything: invariant (3).
void reset_fixed(DESC_S* d) {
  d->text = nullptr;
  d->length = 0;
  d->capacity = 0;
  d->dtype = kDtypeText;
  d->class_ = kClassDynamic;
  d->SID = take_sid();
}

int64_t slack_size(int64_t n) { return n + std::max<int64_t>(n / 2, 32); }

}  // namespace

DESC_S* const desc$no_text = &g_no_text;

// ---- SIDs -------------------------------------------------------------------

constinit thread_local detail::SidBlock detail::t_sid_block{};

int64_t detail::take_sid_block() {
  // The counter only ever moves by whole blocks, so every block stays aligned.
  const int64_t first = g_next_sid.fetch_add(kSidBlock, std::memory_order_relaxed);
  t_sid_block.next = first + 1;
  return first;
}

void desc$new_sid(DESC_S* d) {
  if (d->is_view && d->text != nullptr) {
    // A write through a view changed the base's bytes: restamp the base first.
    const SymbolAccess& acc = symbol_access();
    if (acc.value) {
      DESC_S* base = acc.value(d->text);
      desc$new_sid(base);
      d->SID = take_sid();
      d->base_sid = descriptor_serial(base);
      return;
    }
  }
  d->SID = take_sid();
}

// descriptor_serial's view path: a view whose base changed since the last look
// takes a fresh SID and records the base's current one.
int64_t descriptor_serial_of_view(DESC_S* d) {
  const SymbolAccess& acc = symbol_access();
  if (acc.value) {
    int64_t current = descriptor_serial(acc.value(d->text));
    if (current != d->base_sid) {
      d->SID = take_sid();
      d->base_sid = current;
    }
  }
  return d->SID;
}

// ---- Creating ----------------------------------------------------------------

DESC_S* descriptor_init(DESC_S* d) {
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->magic = kDescMagic;
  d->dtype = kDtypeDynamic;
  d->class_ = kClassDynamic;
  d->state = kStateUnset;
  d->SID = take_sid();
  return d;
}

void desc$init_text(DESC_S* d, const char* bytes, int32_t n) {
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->text = const_cast<char*>(bytes);
  d->length = n;
  d->magic = kDescMagic;
  d->dtype = kDtypeDynamic;
  d->class_ = n > 0 ? kClassFixed : kClassDynamic;
  d->state = n > 0 ? kStateConstant : kStateUnset;
  d->SID = take_sid();
}

DESC_S* literal_descriptor(const char* c_text) {
  DESC_S* d = &t_literal;
  if (d->magic != kDescMagic) descriptor_init(d);
  d->length = int64_t(std::strlen(c_text));
  d->text = const_cast<char*>(c_text);
  d->magic = kDescMagic;
  d->dtype = kDtypeText;
  d->class_ = kClassFixed;
  d->capacity = 0;
  d->SID = take_sid();
  return d;
}

// ---- Reading -----------------------------------------------------------------

// ---- Writing -----------------------------------------------------------------

void str$set_text(DESC_S* d, int32_t n, const char* bytes) {
  if (bytes != d->text && has_own_buffer(d) && !d->share_link && n >= 0 && bytes > d->text &&
      bytes + n <= d->text + d->capacity) {
    // Re-pointed inside its own buffer (a prefix dropped): the bytes move to the
    // buffer's start, so text stays the block's start (invariant (1)) and the
    // block can still be given back.
    std::memmove(d->text, bytes, size_t(n));
    bytes = d->text;
  }
  if (bytes != d->text) {
    // d is re-pointed at bytes it does not own: a block it owned would be lost
    // (and later writes would land in the caller's bytes), so it is given back.
    if (d->share_link) {
      detach_shared(d);
    } else if (owns_block(d)) {
      fda$free_ptr(&d->text);
    }
    if (d->class_ != kClassFixed) {
      d->state = kStateUnset;
      d->capacity = 0;
    }
  }
  d->text = const_cast<char*>(bytes);
  d->length = n;
  if (n == 0) {
    d->SID = 0;
  } else {
    desc$new_sid(d);
  }
}

int str$get_buffer(DESC_S* d, char** text_out, int32_t n) {
  desc$unshare(d);  // a kept buffer keeps its bytes, so it must be d's own
  if (uint32_t(n) > uint32_t(kMaxStringLength)) return status::STROVF;
  if (d->class_ == kClassFixed) reset_fixed(d);
  if (n < kInlineSize) {
    str$free(d);
    d->text = d->inline_text;
    d->state = kStateInline;
    d->capacity = kInlineSize;
    string_count(StringCounter::kShortStrings);
  } else {
    bool keep = owns_block(d) && d->capacity > n &&
                !(n < d->capacity / 4 && d->capacity - n > 0x20000);
    if (keep) {
      string_count(StringCounter::kReusedStrings);
    } else {
      str$free(d);
      int64_t usable = 0;
      void* block = fda$allocate(slack_size(n), &usable);
      if (!block) return status::NOMEMORY;
      d->text = static_cast<char*>(block);
      d->capacity = usable;
      d->state = kStateAllocated;
      string_count(StringCounter::kNewlyAllocatedStrings);
    }
  }
  d->text[n] = '\0';
  d->length = n;
  d->dtype = kDtypeText;
  d->class_ = n < kInlineSize ? kClassFixed : kClassDynamic;
  d->magic = kDescMagic;
  desc$new_sid(d);
  if (text_out) *text_out = d->text;
  return 0;
}

namespace {

// str$store without the stamp; the caller sets the SID.
int store_text(DESC_S* d, int32_t n, const char* source, int32_t m) {
  if (n < 0 || n > kMaxStringLength) return status::STROVF;
  m = std::max(m, n);  // a buffer sized below the text would be overrun
  detach_shared(d);
  if (d->class_ == kClassFixed) reset_fixed(d);
  if (m < kInlineSize) {
    char local[kInlineSize];
    if (n > 0) std::memcpy(local, source, size_t(n));  // source may be d's own buffer
    str$free(d);
    if (n > 0) std::memcpy(d->inline_text, local, size_t(n));
    d->inline_text[n] = '\0';
    d->text = d->inline_text;
    d->state = kStateInline;
    d->capacity = kInlineSize;
    string_count(StringCounter::kShortStrings);
  } else if (owns_block(d) && d->capacity > m) {
    copy(n, source, d->text);
    d->text[n] = '\0';
    string_count(StringCounter::kReusedStrings);
  } else {
    int64_t usable = 0;
    char* block = static_cast<char*>(fda$allocate(slack_size(m), &usable));
    if (!block) return status::NOMEMORY;
    copy(n, source, block);  // before the old buffer (maybe the source) goes
    block[n] = '\0';
    str$free(d);
    d->text = block;
    d->capacity = usable;
    d->state = kStateAllocated;
    string_count(StringCounter::kNewlyAllocatedStrings);
  }
  d->length = n;
  d->dtype = kDtypeText;
  d->class_ = m < kInlineSize ? kClassFixed : kClassDynamic;
  d->magic = kDescMagic;
  return 0;
}

}  // namespace

int str$store(DESC_S* d, char** text_out, int32_t n, const char* source, int32_t m) {
  int st = store_text(d, n, source, m);
  if (st != 0) return st;
  desc$new_sid(d);
  if (text_out) *text_out = d->text;
  return 0;
}

void str$free(DESC_S* d) {
  // A shared buffer stays with the partner (invariant (5)); d only lets go.
  detach_shared(d);
  if (owns_block(d)) fda$free_ptr(&d->text);
  d->text = nullptr;
  d->length = 0;
  d->capacity = 0;
  d->state = kStateReleased;
}

void desc_unshare_linked(DESC_S* d) {
  DESC_S* partner = d->share_link;
  if (!partner) return;
  if (partner->text != d->text) {
    d->share_link = nullptr;  // stale link
    return;
  }
  int64_t len = partner->text ? partner->length : 0;
  int64_t usable = 0;
  uint64_t want = uint64_t(len) + 1 + std::max<uint64_t>((uint64_t(len) + 1) / 2, 32);
  char* block = static_cast<char*>(fda$allocate(int64_t(want), &usable));
  if (!block) fail_with_message("desc$unshare: no string memory for a private copy\n");
  copy(len, partner->text, block);
  block[len] = '\0';
  d->text = block;
  d->length = len;
  d->capacity = usable;
  d->state = kStateAllocated;
  d->class_ = kClassDynamic;
  d->SID = descriptor_serial(partner);
  string_count(StringCounter::kNewlyAllocatedStrings);
  d->share_link = nullptr;
  if (partner->share_link == d) partner->share_link = nullptr;
}

void str$move(DESC_S* source, DESC_S* target) {
  if (source == target) return;
  if (source->class_ != kClassFixed && source->class_ != kClassView) {
    int64_t s = descriptor_serial(source);
    if (s != 0 && s == descriptor_serial(target)) return;
  }
  if (source->class_ == kClassFixed || source->class_ == kClassView) {
    // The text may lie inside the source record (inline) or be a view: copy.
    (void)str$copy(target, source, 0);
    return;
  }
  desc$unshare(source);
  str$free(target);
  std::memcpy(static_cast<void*>(target), source, sizeof *target);
  target->magic = kDescMagic;
  source->text = nullptr;
  source->length = 0;
  source->capacity = 0;
  source->SID = 0;
  source->class_ = kClassDynamic;
  source->state = kStateUnset;
  source->share_link = nullptr;
}

int str$copy(DESC_S* target, DESC_S* source, int force) {
  int64_t s;
  if (force) {
    s = take_sid();
  } else {
    s = descriptor_serial(source);
    if (s != 0 && s == descriptor_serial(target)) return 0;
  }
  if (target != source) detach_shared(target);
  int32_t n = 0;
  char* text = nullptr;
  str$text(source, &n, &text);
  if (int64_t(n) > kMaxStringLength || n < 0) return status::STROVF;
  int st = store_text(target, n, text, n);
  if (st != 0) return st;
  target->SID = s;
  return 0;
}

int str$assign(DESC_S* target, DESC_S* source) { return str$copy(target, source, 0); }

int str$copy_text(DESC_S* d, int32_t n, const char* bytes) {
  int32_t cur_len = 0;
  char* cur = nullptr;
  str$text(d, &cur_len, &cur);
  if (cur != nullptr && bytes != nullptr && cur_len == n && (n == 0 || std::memcmp(cur, bytes, size_t(n)) == 0)) {
    return 0;
  }
  desc$unshare(d);
  char* buffer = nullptr;
  if (has_own_buffer(d) && d->capacity > n) {
    buffer = d->text;
    string_count(StringCounter::kReusedStrings);
    copy(n, bytes, buffer);  // bytes may lie in this buffer: a move
    buffer[n] = '\0';
    str$set_text(d, n, buffer);
    d->dtype = kDtypeText;
    return 0;
  }
  if (n < 0 || n > kMaxStringLength) {
    // A negative length is an internal fault: copy() reports it and ends.
    if (n < 0) copy(n, bytes, nullptr);
    return status::STROVF;
  }
  // Here bytes cannot lie in a buffer of d's own (it is too small or absent),
  // so taking a new buffer loses nothing that is still to be read.
  int st = str$get_buffer(d, &buffer, n);
  if (st != 0) return st;
  copy(n, bytes, buffer);
  return 0;
}

void str$share(DESC_S* source, DESC_S* target) {
  if (source == target) return;
  // Only an owned heap buffer can be shared: an inline text lives inside the
  // source record and a constant needs no sharing, so those are copied.
  if (!owns_block(source)) {
    (void)str$copy(target, source, 0);
    return;
  }
  desc$unshare(source);
  desc$unshare(target);
  str$free(target);  // the target's own block would be lost otherwise
  target->text = source->text;
  target->state = source->state;
  target->length = source->length;
  target->capacity = source->capacity;
  target->dynamic_word = source->dynamic_word;
  target->dynamic_flag = source->dynamic_flag;
  target->SID = descriptor_serial(source);
  target->class_ = kClassDynamic;
  target->dtype = kDtypeText;
  target->magic = kDescMagic;
  target->share_link = source;
  source->share_link = target;
  string_count(StringCounter::kNoCopyReferenced);
}

void copy(int64_t n, const void* source, void* target) {
  if (uint64_t(n) > 0x3FFFFFFFFE8287BFull) {
    char message[96];
    std::snprintf(message, sizeof message, "copy() length unreasonable: %lld\n", static_cast<long long>(n));
    fail_with_message(message);
  }
  if (n > 0) std::memmove(target, source, size_t(n));
}

// ---- Pool-held descriptors -----------------------------------------------------

DESC_S* desc$alloc_dup(DESC_S* source) {
  void* block = nullptr;
  int st = pool$get(&block, kPoolData, int64_t(sizeof(DESC_S)));
  if (st != 0) signal_error(st);
  DESC_S* d = static_cast<DESC_S*>(block);
  std::memset(block, 0, sizeof(DESC_S));
  st = str$copy(d, source, 0);
  if (st != 0) {
    pool$free(&block);
    signal_error(st);
  }
  return d;
}

void desc$free_block(DESC_S** slot) {
  if (!slot || !*slot) return;
  DESC_S* d = *slot;
  str$free(d);
  d->text = nullptr;
  d->capacity = 0;
  d->SID = 0;
  pool$free(slot);
}

// ---- Values by type ------------------------------------------------------------

void let_by_dtype(int dtype, void* source, void* target) {
  if (dtype == kDtypeDynamic) {
    auto* s = static_cast<DESC_S*>(source);
    if (s->dynamic_type == 0) s->dynamic_type = kDtypeString;
    dtype = s->dynamic_type;
    CVTDYN(static_cast<DESC_S*>(target), dtype);
  }
  switch (dtype) {
    case kDtypeInteger:
      std::memcpy(target, source, 4);
      return;
    case kDtypeReal:
      std::memcpy(target, source, 16);
      return;
    case kDtypeString:
      (void)str$copy(static_cast<DESC_S*>(target), static_cast<DESC_S*>(source), 0);
      return;
    default: {
      char message[64];
      std::snprintf(message, sizeof message, "let_by_dtype: undefined dtype %d\n", dtype);
      fail_with_message(message);
    }
  }
}

void print_line$clear() {
  DESC_S* d = print_line();
  if (d->class_ == kClassView) return;  // the print line is never a view
  d->length = 0;
  d->SID = 0;
}

}  // namespace tv::runtime
