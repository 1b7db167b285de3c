// Test wrappers of the file interface: failing the N-th write or sync, and a crash
// simulation that decides what became of the writes not yet synced when the
// "machine went down": all kept, all dropped, or torn sector by sector.
// Callers: tests (arming), platform/file.cpp (the hooks at the bottom).
// Thread-safe: one process-wide state under a mutex. Disarmed, the hooks cost an
// atomic load.
//
// Crash model:
//  (1) While armed, every write records, per file (device and inode), the bytes
//      each 512-byte sector held before its first write since that file's last
//      sync, and the file's size at that moment.
//  (2) A sync (fsync or fdatasync) of any descriptor of the file makes those
//      writes durable: its records are dropped.
//  (3) At the chosen sync (or file_crash_now) the crash happens: for every file,
//      each recorded sector keeps its newest bytes (keep), gets its old bytes
//      back (drop), or chooses one of the two at random (tear, seeded); a file
//      whose grown sectors were all dropped is cut back to its old size. From
//      then on every write and sync fails with EIO (the process is "dead") until
//      file_crash_disarm.
#pragma once

#include <cstdint>

namespace tv::platform {

// Fails the n-th following write or sync (file_pwrite, file_fsync,
// file_fdatasync) with EIO without making it; the count then stops. n = 0 disarms.
void file_fault_fail_nth_write(uint64_t n);
// Ends the process with SIGKILL at the n-th following write or sync, before it
// is made (a real kill -9 at that point); n = 0 disarms.
void file_fault_kill_nth_write(uint64_t n);
// Writes and syncs counted since the last arming.
[[nodiscard]] uint64_t file_fault_write_calls();

enum class CrashPolicy { kKeep, kDrop, kTear };

// Arms the crash simulation: the crash happens at the k-th following sync (that
// sync fails with EIO); k = 0 crashes only at file_crash_now.
void file_crash_arm(uint64_t kth_sync, CrashPolicy policy, uint64_t seed);
// Crashes now (model (3)).
void file_crash_now();
[[nodiscard]] bool file_crashed();
// Ends the simulation; recorded writes are forgotten (they stay as they are).
void file_crash_disarm();
// Sectors torn back to their old bytes by the last crash.
[[nodiscard]] uint64_t file_crash_sectors_restored();

// ---- hooks of platform/file.cpp ----------------------------------------------
// 0, or EIO when the write must fail; records the old bytes while armed.
[[nodiscard]] int file_fault_before_write(int fd, uint64_t offset, uint64_t length);
// 0 when the sync may go ahead (the file's records are dropped), else EIO.
[[nodiscard]] int file_fault_before_sync(int fd);

}  // namespace tv::platform
