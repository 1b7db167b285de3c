// String descriptors: the DESC_S record that carries every string value, the SID
// change serials, and the elementary operations that create, fill, copy, move,
// share and release descriptors. Callers: every layer above platform/.
// Thread safety: a descriptor is used by one thread at a time. The SID counter is
// atomic and the literal descriptor is per thread, so service threads (mail, SMTP,
// TCP) may work on their own descriptors while the interpreter works on its own.
//
// Invariants (cited as "invariant (N)"):
//  (1) Owned text: class 1, state 'A', text is the start of a string-heap block of
//      usable size capacity, capacity > length, NUL after the text. Only such a
//      descriptor ever frees its text.
//  (2) Inline text: state 'I', class 5, text == inline_text, capacity 24,
//      length <= 23, NUL after the text. Class-5 records are never copied byte for
//      byte (text would point into the other record): str$move copies by value.
//  (3) Program constants and literals: class 5, text not owned, capacity 0. A
//      store first turns such a descriptor into an empty class-1 one.
//  (4) Every writer (str$get_buffer, str$store, str$copy_text, desc$unshare) ends
//      the text with a NUL inside the buffer; capacity counts text plus NUL.
//  (5) share_link: A and B naming each other point at one buffer and carry one
//      SID; whichever is written or released first takes a private copy
//      (desc$unshare). A link whose partner points elsewhere is stale.
//  (6) magic is kDescMagic in every descriptor written here; clearing keeps it.
//  (7) SIDs: equal SIDs mean equal text; SID 0 only ever marks an empty text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::runtime {

inline constexpr uint32_t kDescMagic = 0x12E97B3;
// Longest text a string may hold; longer or negative lengths give STROVF (217).
inline constexpr int64_t kMaxStringLength = 0x7FFF8000;
// Texts shorter than this live inside the descriptor.
inline constexpr int32_t kInlineSize = 24;

// dtype codes of language values (stored in pcode and symbol records -- never renumber).
enum : uint8_t {
  kDtypeDynamic = 0,   // the value carries its type in dynamic_type
  kDtypeInteger = 1,   // signed 32-bit
  kDtypeReal = 2,      // 16 bytes: whole part, fraction in 1e-16 units
  kDtypeString = 3,    // DESC_S
  kDtypeText = 14,     // DESC_S::dtype once a descriptor holds a text
};

// Descriptor classes (DESC_S::class_).
enum : uint8_t {
  kClassDynamic = 1,   // owns (or may own) its buffer
  kClassFixed = 5,     // program constant, literal, or inline text; never freed
  kClassView = 6,      // a view of another variable
};

// Descriptor states (DESC_S::state).
enum : char {
  kStateUnset = 'U',
  kStateConstant = 'P',
  kStateInline = 'I',
  kStateAllocated = 'A',
  kStateReleased = 'D',
  kStateView = 'V',
};

// The string descriptor. Natural alignment, 128 bytes; process-private (never
// stored), so the layout may be recompiled, but its field order is the design's.
// A dynamic INTEGER lives in the low 32 bits of length; a dynamic REAL in the 16
// bytes of length and text (whole part, then fraction).
struct DESC_S {
  int64_t length;           // bytes of text (readers use the low 32 bits); 0 when text is null
  char* text;               // first byte or null; a view: its base's symbol record
  int64_t SID;              // change serial of the text, invariant (7)
  int64_t capacity;         // usable bytes (text + NUL) of the writable buffer; view: last resolved length
  int64_t view_start;       // views: 1-based start (window kind: negative counts from the end)
  int64_t base_sid;         // views: the base's SID at the last resolution
  DESC_S* view_separator;   // views: own copy of the separator / opening delimiter
  DESC_S* view_closer;      // views: own copy of the closing delimiter
  uint32_t dynamic_word;    // interpreter's word for dynamic values; copied by str$share
  uint8_t dynamic_type;     // storage of a dynamic variable: 0 untyped, 1, 2 or 3
  uint8_t dynamic_flag;     // interpreter's byte; copied by str$share
  uint8_t dtype;            // 0 after descriptor_init, 14 once it holds a text
  uint8_t class_;           // kClassDynamic / kClassFixed / kClassView (0 in a zero-filled record)
  char state;               // kState* letter
  char inline_text[24];     // texts of at most 23 bytes plus NUL, invariant (2)
  DESC_S* share_link;       // copy-on-write partner, invariant (5)
  uint32_t magic;           // kDescMagic, invariant (6)
  int32_t view_element;     // views: element (or window) number, at least 1
  uint8_t view_between;     // views: delimiter kind
  uint8_t view_split;       // views: separator kind
  uint8_t is_view;          // 1 for a view
  uint8_t view_nested;      // views: delimiters nest
  uint8_t view_trim;        // views: trim white space off the element
};
static_assert(sizeof(DESC_S) == 128);
static_assert(offsetof(DESC_S, length) == 0 && offsetof(DESC_S, text) == 8);
static_assert(offsetof(DESC_S, SID) == 16 && offsetof(DESC_S, capacity) == 24);
static_assert(offsetof(DESC_S, view_start) == 32 && offsetof(DESC_S, base_sid) == 40);
static_assert(offsetof(DESC_S, view_separator) == 48 && offsetof(DESC_S, view_closer) == 56);
static_assert(offsetof(DESC_S, dynamic_word) == 64 && offsetof(DESC_S, dynamic_type) == 68);
static_assert(offsetof(DESC_S, dtype) == 70 && offsetof(DESC_S, class_) == 71);
static_assert(offsetof(DESC_S, state) == 72 && offsetof(DESC_S, inline_text) == 73);
static_assert(offsetof(DESC_S, share_link) == 104 && offsetof(DESC_S, magic) == 112);
static_assert(offsetof(DESC_S, view_element) == 116 && offsetof(DESC_S, view_trim) == 124);

// ---- SIDs -------------------------------------------------------------------

// Takes the next serial from the process-wide counter (atomic; never 0, never
// handed out twice). Each thread takes SIDs from a block of its own, reserved
// from the counter in one atomic step, so stamping costs no locked instruction.
// Blocks are kSidBlock serials aligned on kSidBlock, so the thread's next serial
// alone tells when its block is used up (its low bits wrap to zero; a thread's
// zero-filled start reads the same way): one thread-local load, one test.
namespace detail {
inline constexpr int64_t kSidBlock = 4096;  // serials per block, a power of two
struct SidBlock {  // trivial: a zero-filled thread_local, reached without a wrapper
  int64_t next;    // next SID of this thread's block; a multiple of kSidBlock: none left
};
extern thread_local constinit SidBlock t_sid_block;  // constinit: reached with no init wrapper
[[nodiscard]] int64_t take_sid_block();  // reserves a new block, returns its first SID
}  // namespace detail
[[nodiscard]] inline int64_t take_sid() {
  const int64_t sid = detail::t_sid_block.next;
  if ((sid & (detail::kSidBlock - 1)) != 0) [[likely]] {
    detail::t_sid_block.next = sid + 1;
    return sid;
  }
  return detail::take_sid_block();
}

// Stamps d with a fresh SID; a view with a base also restamps its base first
// (base a, view a + 1, base_sid = a).
void desc$new_sid(DESC_S* d);

// The SID of d. For a view whose base changed since the last look, base and view
// are restamped first, so a view's SID changes whenever its base does. Every SID
// comparison in the system goes through here.
int64_t descriptor_serial_of_view(DESC_S* d);
[[nodiscard]] inline int64_t descriptor_serial(DESC_S* d) {
  return d->is_view && d->text != nullptr ? descriptor_serial_of_view(d) : d->SID;
}

// ---- Creating ----------------------------------------------------------------

// d becomes an empty dynamic string: zero fields, magic, dtype 0, class 1,
// state 'U', a fresh SID. Returns d.
DESC_S* descriptor_init(DESC_S* d);

// d describes n existing bytes it does not own: class 5 state 'P' for n > 0,
// else class 1 state 'U'; dtype 0; a fresh SID.
void desc$init_text(DESC_S* d, const char* bytes, int32_t n);

// The calling thread's literal descriptor pointed at c_text (class 5, dtype 14,
// capacity 0, fresh SID). Valid until this thread's next call: hand it on at once.
DESC_S* literal_descriptor(const char* c_text);

// The one empty text descriptor (dtype 14, class 1, state 'U', no text), valid
// from load time; passed where an optional text is missing. Never write into it.
extern DESC_S* const desc$no_text;

// ---- Reading -----------------------------------------------------------------

// Text address and length of any descriptor, a view resolved; no text gives
// length 0 and null.
void str$resolve_view(DESC_S* view, char** text_out, int32_t* length_out);  // runtime/view.h
inline void str$text(DESC_S* d, int32_t* length_out, char** text_out) {
  if (d->class_ == kClassView) {
    str$resolve_view(d, text_out, length_out);
    return;
  }
  *text_out = d->text;
  *length_out = d->text != nullptr ? int32_t(d->length) : 0;
}

// ---- Writing -----------------------------------------------------------------

// Points d at a caller's n bytes (nothing copied, no NUL written). n == 0 sets
// SID 0, any other n stamps d.
void str$set_text(DESC_S* d, int32_t n, const char* bytes);

// Readies d for a text of n bytes: returns through text_out (if not null) where
// to write them; NUL at text[n], fresh SID. Texts under 24 bytes go inline.
// Returns 0, STROVF (217) when n > kMaxStringLength as unsigned (d unchanged but
// unshared), NOMEMORY (193) when the string heap has no block (d left empty).
int str$get_buffer(DESC_S* d, char** text_out, int32_t n);

// Copies n bytes of source into d, sizing the buffer for m bytes (callers pass
// m == n). Never shrinks a kept buffer. Returns 0, STROVF for n < 0, NOMEMORY.
int str$store(DESC_S* d, char** text_out, int32_t n, const char* source, int32_t m);

// Gives back d's heap block if it owns one (after desc$unshare); d is left with
// no text, capacity 0, state 'D'.
void str$free(DESC_S* d);

// When d shares its buffer (share_link), gives d a private copy with the same SID.
void desc_unshare_linked(DESC_S* d);
inline void desc$unshare(DESC_S* d) {
  if (d->share_link != nullptr) desc_unshare_linked(d);
}

// Moves source's text into target, taking the buffer over where it can; a
// class-1 source is left empty (SID 0), a class-5 source is copied.
void str$move(DESC_S* source, DESC_S* target);

// Copies source's text (views resolved) into target. Without force, a target with
// the source's non-zero SID is left alone. Target ends with the source's SID, or
// a fresh one when force != 0. Returns 0, STROVF, NOMEMORY.
int str$copy(DESC_S* target, DESC_S* source, int force);
int str$assign(DESC_S* target, DESC_S* source);

// Sets d to the n bytes at bytes; leaves d (and its SID) alone when it already
// holds exactly these bytes. Returns 0 or the status of str$get_buffer.
int str$copy_text(DESC_S* d, int32_t n, const char* bytes);

// The interpreter's referencing assignment: target takes source's buffer, state,
// length, capacity, dynamic_word, dynamic_flag and SID, and the two are linked
// (invariant (5)). Counts "No copy -- referenced instead".
void str$share(DESC_S* source, DESC_S* target);

// The checked byte copy of every string operation (overlap allowed). n above
// 0x3FFFFFFFFE8287BF as unsigned (every negative n) reports "copy() length
// unreasonable: !SL" to the debug window and ends in SYS$FAIL.
void copy(int64_t n, const void* source, void* target);

// ---- Pool-held descriptors -----------------------------------------------------

// A new descriptor in pool 6 holding a copy of source. Pool status 319 is raised
// as a run-time error ("Too much memory was requested"); other pool failures
// (324 lock time-out, 193) are raised with their own status.
DESC_S* desc$alloc_dup(DESC_S* source);

// Frees a descriptor made by desc$alloc_dup and clears the slot.
void desc$free_block(DESC_S** slot);

// ---- Values by type ------------------------------------------------------------

// Copies a language value of the given dtype (0 dynamic, 1 INTEGER, 2 REAL,
// 3 STRING) from source to target. Any other dtype ends in SYS$FAIL.
void let_by_dtype(int dtype, void* source, void* target);

// Empties the interpreter's shared print line: keeps its (resolved) text address,
// length 0, SID 0.
void print_line$clear();

}  // namespace tv::runtime
