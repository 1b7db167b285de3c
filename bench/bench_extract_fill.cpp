// Makes the data of the EXTRACT + SORT benchmark (bench/bench_extract.sh): a
// record file of COUNT 40-byte records (a unique 4-byte id, then a 16-character
// key of letters and digits, not indexed) and the same rows as text for the
// peers: keys.txt (one key a line, for GNU sort) and rows.csv (id,key, for
// SQLite). The keys come from a seeded generator; the seed is printed.
// Usage: bench_extract_fill DIR COUNT [SEED]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kdx/kdx.h"

int main(int argc, char** argv) {
  using namespace tv::kdx;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR COUNT [SEED]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261218u;
  std::printf("seed %" PRIu64 "\n", seed);
  kdxfile_def* def = nullptr;
  kdxkey_def* key = nullptr;
  if (!kdx_ok(kdx_new_file_def(&def, 40, 0, 8, 0, 0)) ||
      !kdx_ok(kdx_add_key(def, &key, 0, 0, "ID", 0, KDX_KF_NODUPS, 0)) || !kdx_ok(kdx_add_segment(key, 0, 4, 19)))
    return 1;
  kdxctx_def* ctx = nullptr;
  if (!kdx_ok(kdx_create(&ctx, (dir + "/extract.kdx").c_str(), def, -1))) return 1;
  FILE* keys = std::fopen((dir + "/keys.txt").c_str(), "w");
  FILE* rows = std::fopen((dir + "/rows.csv").c_str(), "w");
  if (keys == nullptr || rows == nullptr) return 1;
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char record[40];
  for (long i = 1; i <= count; ++i) {
    std::memset(record, ' ', sizeof record);
    const auto id = static_cast<int32_t>(i);
    std::memcpy(record, &id, 4);
    for (int c = 0; c < 16; ++c) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      record[4 + c] = kAlphabet[seed % 36];
    }
    kdxrecptr_def rp{};
    if (!kdx_ok(kdx_put_record(ctx, &rp, record, sizeof record))) return 1;
    std::fprintf(keys, "%.16s\n", record + 4);
    std::fprintf(rows, "%ld,%.16s\n", i, record + 4);
  }
  std::fclose(keys);
  std::fclose(rows);
  return kdx_ok(kdx_close(ctx)) ? 0 : 1;
}
