// Files: open, positioned read and write, sync, size, truncate, copy, remove, and
// byte-range locks. Locks are open-file-description locks (F_OFD_SETLK/SETLKW): they
// belong to one open of the file, so closing another descriptor of the same file
// never drops them, and they are released by the kernel when their holder dies.
// Every call returns 0 or an errno value. Thread-safe (plain descriptors).
//
// Fault injection for tests: file_fault_fail_nth(n) makes the n-th following call
// of this interface (every function below except file_fault_*) fail with EIO
// without touching the file; the count then stops. Process-wide. The failing-write
// and crash wrappers are in platform/file_fault.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::platform {

enum FileOpenFlags : uint32_t {
  kFileRead = 1,        // open for reading
  kFileWrite = 2,       // open for writing (with kFileRead: both)
  kFileCreate = 4,      // create when missing
  kFileTruncate = 8,    // empty an existing file
  kFileExclusive = 16,  // with kFileCreate: fail with EEXIST when it exists
  kFilePrivate = 32,    // a created file gets mode 0600 (else 0666 less the umask)
  kFileDirect = 64,     // bypass the system's buffering (O_DIRECT) where the file system allows it
};

// Opens `path`; never follows a symbolic link at the last component when creating.
[[nodiscard]] int file_open(const char* path, uint32_t flags, int* fd_out);
void file_close(int fd);

// Reads up to n bytes at offset; *done is the count read (short at end of file).
[[nodiscard]] int file_pread(int fd, void* buf, size_t n, uint64_t offset, size_t* done);
// Writes all n bytes at offset (retrying short writes and EINTR).
[[nodiscard]] int file_pwrite(int fd, const void* buf, size_t n, uint64_t offset);
[[nodiscard]] int file_fsync(int fd);
// Forces the file's data (and the size when it changed) to the disk.
[[nodiscard]] int file_fdatasync(int fd);
// Write-behind of a file written front to back, so that its pages do not pile
// up in the system's cache for one long forcing at the end (which keeps the
// disk from every other reader meanwhile). Neither makes the range durable:
// that is still file_fsync's. Where the file system cannot do it, both are 0.
// Starts the disk writes of the range's pages without waiting for them.
[[nodiscard]] int file_start_writeback(int fd, uint64_t offset, uint64_t length);
// Waits until the range's pages are written (starting any not yet started),
// then drops them from the system's cache: they will not be read back. An
// error is that of a failed write (a later fsync may no longer report it).
[[nodiscard]] int file_finish_writeback(int fd, uint64_t offset, uint64_t length);
// The alignment, in bytes, that buffers, offsets and lengths of unbuffered
// transfers on this file need (the system's direct-I/O alignment; 512 when the
// system does not say). Never fails.
[[nodiscard]] uint32_t file_direct_alignment(int fd);
// True when the descriptor was opened unbuffered (kFileDirect was granted).
[[nodiscard]] bool file_is_direct(int fd);
[[nodiscard]] int file_size(int fd, uint64_t* size);
[[nodiscard]] int file_truncate(int fd, uint64_t size);

// The file's identity: device and inode numbers (stable while the file exists).
[[nodiscard]] int file_identity(int fd, uint64_t* device, uint64_t* inode);
// The file's permission bits (st_mode & 07777).
[[nodiscard]] int file_permissions(int fd, uint32_t* mode);

// Exclusive (or shared) lock of [offset, offset + length). With wait the call
// blocks until granted; without, a range held elsewhere gives EAGAIN.
[[nodiscard]] int file_lock(int fd, uint64_t offset, uint64_t length, bool exclusive, bool wait);
[[nodiscard]] int file_unlock(int fd, uint64_t offset, uint64_t length);
// 0 when no other open of the file holds a lock that conflicts with reading
// (exclusive = false) or writing (exclusive = true) the range; EAGAIN when one does.
[[nodiscard]] int file_lock_test(int fd, uint64_t offset, uint64_t length, bool exclusive);

// Copies a file's bytes; without replace an existing target gives EEXIST.
[[nodiscard]] int file_copy(const char* from, const char* to, bool replace);
// Copies `from` into a new file `to` (O_EXCL|O_NOFOLLOW: EEXIST when the name
// is taken, a planted link refused) that ends with `from`'s permission bits; it
// is made 0600 and widened only once written, so no wider mode than the
// source's is ever visible. A partly written copy is removed. 0 or an errno.
[[nodiscard]] int file_copy_keep_mode(const char* from, const char* to);
[[nodiscard]] int file_remove(const char* path);
// Renames `from` to `to`, replacing `to` in one step (rename). 0 or an errno value.
[[nodiscard]] int file_rename(const char* from, const char* to);

// Maps [0, size) of the file shared, read and write; the mapping outlives the fd.
[[nodiscard]] int file_map(int fd, size_t size, void** addr);
void file_unmap(void* addr, size_t size);

// Test hooks (see above). n = 0 disarms.
void file_fault_fail_nth(uint64_t n);
// Calls made through this interface since the last arming (or process start).
[[nodiscard]] uint64_t file_fault_calls();

}  // namespace tv::platform
