// Test helpers of the engine: a per-test folder, a file definition builder, the
// creation of a small file, and a structure check that reads every bucket the
// prologue reaches and checks its header and CRC.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kdx/kdx.h"

namespace tv::kdx::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kdx-test-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    if (d == nullptr) std::abort();
    path_ = d;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A definition with keys built from (offset, size) segment lists.
struct DefBuilder {
  std::vector<kdxseg_def> segs;
  std::vector<kdxkey_def> keys;
  kdxfile_def def{};

  explicit DefBuilder(uint32_t inirecsize = 100) { def.inirecsize = inirecsize; }

  DefBuilder& key(uint32_t value_size, std::vector<std::pair<uint32_t, uint16_t>> segments, uint32_t keybktsize = 0) {
    kdxkey_def k{};
    k.keysize = value_size;
    k.keybktsize = keybktsize;
    k.keynum = static_cast<uint8_t>(keys.size() + 1);
    std::snprintf(k.keyname, sizeof k.keyname, "KEY%u", static_cast<unsigned>(k.keynum));
    k.numsegs = static_cast<uint8_t>(segments.size());
    keys.push_back(k);
    pending.push_back(std::move(segments));
    return *this;
  }

  // Links the chains (call once, after the keys).
  const kdxfile_def* build() {
    segs.clear();
    size_t total = 0;
    for (auto& s : pending) total += s.size();
    segs.reserve(total);
    for (size_t i = 0; i < keys.size(); ++i) {
      kdxseg_def* prev = nullptr;
      keys[i].segs = nullptr;
      for (auto [off, size] : pending[i]) {
        segs.push_back(kdxseg_def{nullptr, off, size, 1});
        if (prev == nullptr) keys[i].segs = &segs.back();
        else prev->next = &segs.back();
        prev = &segs.back();
      }
      keys[i].next = i + 1 < keys.size() ? &keys[i + 1] : nullptr;
    }
    def.keys = keys.empty() ? nullptr : &keys[0];
    def.numkeys = static_cast<uint8_t>(keys.size());
    return &def;
  }

 private:
  std::vector<std::vector<std::pair<uint32_t, uint16_t>>> pending;
};

// cp -a of the files into the folder (or of one file to a new name): 0 when
// cp ended well.
inline int copy_preserving(const std::vector<std::string>& files, const std::string& folder) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> argv{"cp", "-a"};
    for (const std::string& f : files) argv.push_back(f.c_str());
    argv.push_back(folder.c_str());
    argv.push_back(nullptr);
    ::execvp("cp", const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Reads raw blocks of a file (no engine).
inline std::vector<uint8_t> read_blocks(const std::string& path, uint32_t first, uint32_t count) {
  std::vector<uint8_t> out(size_t{count} * 512);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::fseek(f, static_cast<long>(first - 1) * 512, SEEK_SET);
  const size_t n = std::fread(out.data(), 1, out.size(), f);
  std::fclose(f);
  out.resize(n);
  return out;
}

inline void write_bytes(const std::string& path, uint64_t offset, const void* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, static_cast<long>(offset), SEEK_SET);
  ASSERT_EQ(std::fwrite(data, 1, n, f), n);
  std::fclose(f);
}

inline kdxplg_def read_prologue_raw(const std::string& path, uint32_t block = 1) {
  kdxplg_def p{};
  auto b = read_blocks(path, block, 1);
  if (b.size() == 512) std::memcpy(&p, b.data(), 512);
  return p;
}

// Reads the bucket at block n of `blocks` blocks from the raw file and checks it
// as the engine does after a read; "" when it passes, else a description.
inline std::string check_raw_bucket(const std::string& path, uint32_t n, uint32_t blocks, uint8_t type) {
  auto b = read_blocks(path, n, blocks);
  if (b.size() != size_t{blocks} * 512) return "block " + std::to_string(n) + ": short read";
  auto* hdr = reinterpret_cast<const kdxid_def*>(b.data());
  const KDX_STATUS st = kdx_check_bucket(nullptr, n, hdr, false, b.size());
  if (!kdx_ok(st)) return "block " + std::to_string(n) + ": status " + std::to_string(st);
  if (hdr->bkttype != type) return "block " + std::to_string(n) + ": type " + std::to_string(hdr->bkttype);
  return "";
}

// Every bucket the prologue reaches (ID block, record-update block, key
// definitions, attribute chain, backup prologue) passes its header and CRC
// checks. Returns the problems found ("" when none).
inline std::string check_file(const std::string& path) {
  std::string problems;
  auto note = [&](const std::string& s) {
    if (!s.empty()) problems += s + "; ";
  };
  note(check_raw_bucket(path, 1, 1, KDX_BT_PROLOGUE));
  const kdxplg_def plg = read_prologue_raw(path);
  if (!problems.empty()) return problems;
  note(check_raw_bucket(path, plg.idblkptr, 1, KDX_BT_IDBLOCK));
  note(check_raw_bucket(path, plg.recupdptr, 4, KDX_BT_RECUPD));
  uint32_t p = plg.keydefptr;
  for (int i = 0; p != 0 && i < 256; ++i) {
    const std::string s = check_raw_bucket(path, p, 1, KDX_BT_KEYDEF);
    note(s);
    if (!s.empty()) break;
    auto b = read_blocks(path, p, 1);
    p = reinterpret_cast<const kdxkeydef_def*>(b.data())->keydefptr;
  }
  p = plg.attrbktptr;
  for (uint32_t i = 0; p != 0 && i <= plg.filesize; ++i) {
    const std::string s = check_raw_bucket(path, p, plg.attrbktsize, KDX_BT_ATTR);
    note(s);
    if (!s.empty()) break;
    auto b = read_blocks(path, p, 1);
    p = reinterpret_cast<const kdxattr_def*>(b.data())->attrbktptr;
  }
  if (plg.backupplgptr != 0) note(check_raw_bucket(path, plg.backupplgptr, 1, KDX_BT_PROLOGUE));
  return problems;
}

// A configuration file of the test's own, named through the environment.
class ConfigFile {
 public:
  explicit ConfigFile(const TempDir& dir, const std::string& text) : path_(dir.file("test.kdxcfg")) {
    FILE* f = std::fopen(path_.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ::setenv("KDX_KDXCFG", path_.c_str(), 1);
  }
  // Every keyword back to off, then no file at all.
  ~ConfigFile() {
    FILE* f = std::fopen(path_.c_str(), "w");
    std::fputs("CACHEFILE no\nTRACEGBLALO no\nCRCALWAYS no\nNOCRC no\nSMALLBKTS no\nMEMCLOSE no\n", f);
    std::fclose(f);
    ::setenv("KDX_KDXCFG", path_.c_str(), 1);
    (void)kdx_read_config();
    ::setenv("KDX_KDXCFG", "/nonexistent/kdx.kdxcfg", 1);
  }

 private:
  std::string path_;
};

}  // namespace tv::kdx::testing
