// The engine's configuration word and the machine-wide configuration file that
// sets it. The file is "/etc/kdx.kdxcfg" (the environment variable KDX_KDXCFG
// names another), read at the start of every create and open; a line holds a
// keyword and "yes" to switch a behaviour on. Bits of keywords the file does not
// name keep their value: the word is never reset as a whole.
// Callers: open and create, block I/O, memory, the tools. Thread-safety: the
// word is process-wide and updated without a lock (a thread opening a file while
// another reads the configuration may see either state of a bit).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kdx/status.h"

namespace tv::kdx {

inline constexpr uint32_t KDX_CFG_CACHEFILE = 0x1;     // reported only
inline constexpr uint32_t KDX_CFG_TRACEGBLALO = 0x2;   // trace global memory calls
inline constexpr uint32_t KDX_CFG_CRCALWAYS = 0x4;     // stamp the CRC also on cache entry
inline constexpr uint32_t KDX_CFG_NOCRC = 0x8;         // no CRC written or checked
inline constexpr uint32_t KDX_CFG_SMALLBKTS = 0x400;   // key buckets sized for 4 entries
inline constexpr uint32_t KDX_CFG_MEMCLOSE = 0x800;    // memory statistics at every close

inline constexpr size_t kConfigLineMax = 255;

// The configuration file's path (the environment override, else the default).
[[nodiscard]] const char* kdx_config_path();

// Reads the configuration file into the word: 1, or 26 when it cannot be opened
// (the word unchanged).
KDX_STATUS kdx_read_config();
// The word, and its address.
[[nodiscard]] uint32_t kdx_config_word();
KDX_STATUS kdx_get_config(void* buffer4);
[[nodiscard]] const std::atomic<uint32_t>* kdx_config_address();
// Sets bits of the word for this process (the FDL reader sets SMALLBKTS when a
// key area is given its own bucket size); a later read of the file keeps them
// unless the file names their keywords.
void kdx_config_set_bits(uint32_t bits);

// Applies one configuration line to a word (the parsing rule of the file).
void kdx_config_apply_line(const char* line, uint32_t* word);

// Line reader over a text file: lines of at most 255 characters (a longer line
// arrives as several).
class KdxLineReader {
 public:
  KdxLineReader();
  ~KdxLineReader();
  KdxLineReader(const KdxLineReader&) = delete;
  KdxLineReader& operator=(const KdxLineReader&) = delete;
  // 1, or 26 when the file cannot be opened.
  [[nodiscard]] KDX_STATUS open(const char* path);
  // 1 with the next line in out (kConfigLineMax + 1 bytes), 108 at the end.
  [[nodiscard]] KDX_STATUS next(char* out);
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv::kdx
