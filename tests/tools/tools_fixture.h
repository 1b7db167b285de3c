// Helpers of the tools' tests: a temporary folder, FDL texts written to it, a
// record file made from one and filled with records, raw block edits that keep
// the CRC right, and the capture of what a tool's main prints.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kdx/block_io.h"
#include "kdx/open_close.h"
#include "kdx/record_ops.h"
#include "tools/fdl.h"

namespace tv::tools::testing {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tools-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    const std::string p = file(name);
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return p;
  }

 private:
  std::string path_;
};

inline std::string read_text(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A record of the fixture's files: a 12-byte id at 0, a 20-byte name at 12 (one
// name per ten records, so key 2 has duplicates), a 4-byte number at 40.
inline std::vector<uint8_t> fixture_record(int i) {
  std::vector<uint8_t> r(60, ' ');
  char id[13], name[21];
  std::snprintf(id, sizeof id, "ID%010d", i * 7919 % 100003);
  std::snprintf(name, sizeof name, "NAME%-16d", i / 10);
  std::memcpy(r.data(), id, 12);
  std::memcpy(r.data() + 12, name, 20);
  const int32_t n = i;
  std::memcpy(r.data() + 40, &n, 4);
  return r;
}

// The two-key FDL of the fixture; key_bucket_blocks > 0 gives both key areas
// their own (small) bucket size.
inline std::string fixture_fdl(uint32_t key_bucket_blocks = 0) {
  std::string t =
      "FILE\n\tNAME \"fixture.kdx\"\nRECORD\n\tSIZE 60\nAREA 0\n\tBUCKET_SIZE 4\n";
  if (key_bucket_blocks > 0) {
    t += "AREA 1\n\tBUCKET_SIZE " + std::to_string(key_bucket_blocks) + "\nAREA 2\n\tBUCKET_SIZE " +
         std::to_string(key_bucket_blocks) + "\n";
  }
  t += "KEY 0\n\tDUPLICATES no\n\tNAME \"id\"\n\tSEG0_LENGTH 12\n\tSEG0_POSITION 0\n"
       "KEY 1\n\tNAME \"name\"\n\tSEG0_LENGTH 20\n\tSEG0_POSITION 12\n\tSEG1_LENGTH 4\n\tSEG1_POSITION 40\n"
       "\tSEG1_DTYPE int4\n";
  return t;
}

// Makes `name` from the fixture FDL and adds `records` records.
inline void make_file(const TempDir& dir, const std::string& name, int records, uint32_t key_bucket_blocks = 0) {
  const std::string fdl = dir.write("fixture.fdl", fixture_fdl(key_bucket_blocks));
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(fdl_read_and_create(fdl.c_str(), name.c_str(), 0, &ctx), 1u);
  for (int i = 0; i < records; ++i) {
    const std::vector<uint8_t> r = fixture_record(i);
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), 1u) << i;
  }
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);
}

// Raw blocks of a file.
inline std::vector<uint8_t> read_blocks(const std::string& path, uint32_t first, uint32_t count) {
  std::vector<uint8_t> out(size_t{count} * 512);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, static_cast<long>(first - 1) * 512, SEEK_SET);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return out;
}
inline void write_blocks(const std::string& path, uint32_t first, const std::vector<uint8_t>& data) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  std::fseek(f, static_cast<long>(first - 1) * 512, SEEK_SET);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
}

// Changes a bucket in place and stamps its CRC again, so that only the change
// itself is a fault.
template <class F>
void edit_bucket(const std::string& path, uint32_t blk, F&& change, bool restamp = true) {
  auto first = read_blocks(path, blk, 1);
  const auto* h = reinterpret_cast<const kdx::kdxid_def*>(first.data());
  const uint32_t blocks = (h->blksize + 511) / 512;
  auto b = read_blocks(path, blk, blocks);
  change(b.data());
  auto* hdr = reinterpret_cast<kdx::kdxid_def*>(b.data());
  if (restamp) hdr->crc16 = kdx::kdx_bucket_crc(hdr, hdr->idflag & kdx::KDX_IDF_CRCMODE);
  write_blocks(path, blk, b);
}

// The blocks where buckets of a type start (walking the file by bucket sizes).
inline std::vector<uint32_t> buckets_of_type(const std::string& path, uint8_t type) {
  std::vector<uint32_t> out;
  const auto plg = read_blocks(path, 1, 1);
  const uint32_t filesize = reinterpret_cast<const kdx::kdxplg_def*>(plg.data())->filesize;
  for (uint32_t b = 7; b <= filesize;) {
    auto blk = read_blocks(path, b, 1);
    if (blk.size() < 512) break;
    const auto* h = reinterpret_cast<const kdx::kdxid_def*>(blk.data());
    if (h->bkttype == type && (h->idflag & 1) == 0) out.push_back(b);
    b += h->bkttype == kdx::KDX_BT_CLUSTER ? kdx::kClusterBlocks : (h->blksize + 511) / 512;
  }
  return out;
}

// Runs a tool's main in this process; gives its exit code and what it printed.
template <class Main>
int run_main(Main main, std::vector<std::string> args, std::string* printed) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStdout();
  const int rc = main(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  *printed = ::testing::internal::GetCapturedStdout();
  return rc;
}

}  // namespace tv::tools::testing
