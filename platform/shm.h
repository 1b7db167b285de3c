// POSIX shared memory with per-user names: the storage of every object that several
// processes share (sections, lock tables, queues, the named-event registry).
// Names are private to the user: "/tv.<uid>.<name>", created with mode 0600, and an
// attach refuses a segment that another user owns or that others may write.
// Callers: common/ (sections, pools, sync objects). Thread-safe; no shared state.
//
// Fault injection for tests: shm_fault_fail_nth(n) makes the n-th following system
// call of shm_open_map / shm_map_again (open, size, stat or map) fail with EIO
// without making it; the count then stops. Process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv::platform {

// A mapped shared segment. addr is where THIS process mapped it; other processes
// (and other mappings in this process) see the same bytes at other addresses.
struct ShmSegment {
  void* addr = nullptr;   // start of the mapping, page aligned
  size_t size = 0;        // bytes mapped
  int fd = -1;            // descriptor of the shared object, -1 once closed
};

// Whether a created object's pages are reserved at once (a full /dev/shm then
// fails the create with ENOSPC rather than a later first touch with SIGBUS),
// or left sparse for an object that is large by design but mostly untouched.
enum class ShmPages { kReserved, kSparse };

enum class ShmOpen {
  kCreateExclusive,  // fail with EEXIST when the name exists
  kAttach,           // fail with ENOENT when it does not
  kCreateOrAttach,   // create when missing, else attach; *created tells which
};

// The system name for a caller's name: "/tv.<uid>.<name>" with every byte other
// than A-Z a-z 0-9 . _ - written as %XX, so "\" or "/" can never make a path.
// Returns false when the result would not fit (name too long).
[[nodiscard]] bool shm_system_name(const char* name, char* out, size_t out_size);

// Opens and maps a segment of `size` bytes (rounded up to whole pages).
// A creator sizes the new object and maps it zero-filled. An attacher maps the
// size the object has (size 0 = whatever it has; else the object must be at least
// `size` bytes, or EAGAIN is returned). An attacher that meets an object its
// creator has not sized yet waits for the size, up to 2 s; past that the creator
// died before sizing it: kAttach returns EAGAIN, kCreateOrAttach removes the
// name once and creates the object anew. Callers need no retry loop of their own.
// Returns 0 or an errno value: EEXIST, ENOENT, EACCES (owned by another user or
// open to group/others), ENAMETOOLONG, EAGAIN, or the failing call's errno.
// REQUIRES: seg is not open.
[[nodiscard]] int shm_open_map(const char* name, ShmOpen how, size_t size,
                               ShmSegment* seg, bool* created = nullptr,
                               ShmPages pages = ShmPages::kReserved);

// Reserves the pages of bytes [offset, offset + length) of a sparse object
// (posix_fallocate): after 0 they are the object's, and a first touch of them
// cannot fail. ENOSPC when /dev/shm has no room for them, or errno. The range
// must lie inside the object's size (the object is never made longer).
[[nodiscard]] int shm_reserve(const ShmSegment& seg, uint64_t offset, uint64_t length);

// Maps the same object a second time (at another address) into this process.
// Used by tests to show that shared structures work at any address.
[[nodiscard]] int shm_map_again(const ShmSegment& seg, ShmSegment* second);

// Unmaps and closes; the object lives on while others have it open or mapped.
void shm_close(ShmSegment* seg);

// Removes the name; mappings that exist stay valid. 0, ENOENT or errno.
[[nodiscard]] int shm_unlink(const char* name);

// The caller's names (as given to shm_open_map) of this user's objects whose
// name ends with `suffix`. Objects of other programs and users are not listed.
[[nodiscard]] std::vector<std::string> shm_list(const char* suffix);

// Test hooks (see above). n = 0 disarms.
void shm_fault_fail_nth(uint64_t n);
// System calls counted since the last arming (or process start).
[[nodiscard]] uint64_t shm_fault_calls();

// The system's page size (the unit in which segments are sized).
[[nodiscard]] size_t page_size();

}  // namespace tv::platform
