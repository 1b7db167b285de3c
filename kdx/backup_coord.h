// Online backup coordination: the backup process registers itself in the
// file's lock-table section; a writer about to overwrite a data bucket posts the
// bucket's block and waits until the backup has copied it, so the backup holds
// every bucket as it was before the write. Callers: the backup tool (begin,
// next, mark copied, end), the cache's data-bucket write (post and wait), cache
// attach and every thousandth cached read (check). Thread- and process-safe:
// the lists and the registration change only under the section lock (offset 0).
// Every call takes the mapped lock-table section; callers without a shared
// cache answer 174 (9 for post and wait) themselves.
#pragma once

#include <cstdint>
#include <string>

#include "kdx/status.h"
#include "platform/shm.h"

namespace tv::kdx {

inline constexpr uint64_t kBkEntBlock = 16;   // u32 posted block
inline constexpr uint64_t kBkEntCopied = 20;  // u8 0 posted, 1 copied

// 1 registered (or already this process), 178 another process is registered, 180.
[[nodiscard]] KDX_STATUS bk_begin(void* section);
// Frees every entry and clears the registration when this process registered
// or the registered process is dead: 1; 182 "No Such Process" when a living
// other process is registered (its registration is kept), 180.
[[nodiscard]] KDX_STATUS bk_end(void* section);
// The first posted block (it stays posted): 1, 176 none, 174 no backup, 180.
[[nodiscard]] KDX_STATUS bk_next_posted(void* section, uint32_t* block);
// Moves every pending entry of the block to the copied list: 1, 174, 180.
[[nodiscard]] KDX_STATUS bk_mark_copied(void* section, uint32_t block);
// Whether any bucket is posted and not yet copied, read without the section
// lock: a hint for a backup waiting for the operation lock (then
// bk_next_posted under the lock).
[[nodiscard]] bool bk_posted_hint(void* section);
// 9 at once without a backup; else posts and waits: 1 copied, 9 the backup went
// away meanwhile, 180 the section lock could not be had again.
[[nodiscard]] KDX_STATUS bk_post_and_wait(void* section, uint32_t block);
// 1 when a backup is registered and it is this process or alive; otherwise
// clears the lists and the registration: 174.
[[nodiscard]] KDX_STATUS bk_check(void* section);
// THE owner-died path of the backup registration: clears it and frees every
// entry. REQUIRES: the section lock.
void bk_clear_dead_backup(void* section);

// Copied-bucket marks ("<base>_BKMAP", a bit per block of the file at the
// backup's start): the backup makes the segment after its registration, while
// it holds the operation lock, and sets a bucket's bit (release) only once the
// bucket's image as of the snapshot is in its output and nothing more is read
// of it, right before it marks the bucket's posted entries copied. A writer whose bucket's bit is set skips the
// post and the wait. Its marks are trusted only while the registration that
// made them stands (same serial and process): a new backup's registration
// raises the serial, so old marks never stand for it, and a registration's
// change needs the operation lock, which a writing writer holds. A dead
// backup's marks let writers go on, which is what they do anyway once its
// registration is found dead. Without the segment writers post as before.
struct BkMapHeader {
  uint32_t magic;    // kBkMapMagic once the map is ready
  uint32_t serial;   // the registration's serial
  uint32_t pid;      // the backup's process
  uint32_t blocks;   // bits after the header: blocks 0 .. blocks-1
};
inline constexpr uint32_t kBkMapMagic = 0x4B4D4B42;   // "BKMK"
inline constexpr uint64_t kBkMapHeader = 64;
// The map's segment name for the file's shared base name.
[[nodiscard]] std::string bk_map_name(const char* base);
// The registration's serial (0 before the first backup of the section).
[[nodiscard]] uint32_t bk_serial(void* section);
// Makes a fresh map for this process's registration; 0 or an errno value (the
// backup then goes on without one).
[[nodiscard]] int bk_map_create(void* section, const char* base, uint32_t blocks, platform::ShmSegment* seg);
// Sets the bit of `block` (release); blocks past the map are left unmarked.
void bk_map_mark(const platform::ShmSegment& seg, uint32_t block);
// Whether the registered backup has copied the bucket at `block` (read with
// acquire); attaches *seg (this process's view, kept between calls) to the
// registration's map when needed. False when unsure.
[[nodiscard]] bool bk_map_copied(void* section, const char* base, platform::ShmSegment* seg, uint32_t block);

}  // namespace tv::kdx
