// tv4gl programs over a record file as a structure: the shared-memory objects
// a run leaves behind once it has ended, and how a record header damaged on
// the disk reaches a program that reads the table.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kdx/data_bucket.h"
#include "kdx/kdx.h"
#include "kdx/os_layer.h"
#include "platform/shm.h"
#include "tests/tools/tools_fixture.h"

namespace tv::tools {
namespace {

using testing::TempDir;

constexpr uint32_t kRecLen = 40;

// The structure "t": three INTEGER fields (ID unique), its record file made
// by the engine in this process with `records` records, IDs 1, 2, ...
std::string make_table(const TempDir& dir, int records) {
  std::ofstream(dir.file("t.fdl")) << "FILE\n\tNAME\t\t\t\"t.kdx\"\n\n"
                                      "RECORD\n\tFORMAT\t\t\tfixed\n\tSIZE\t\t\t40\n\n"
                                      "KEY 0\n\tDUPLICATES\t\tno\n\tCHANGES\t\t\tno\n\tNAME\t\t\t\"id\"\n"
                                      "\tTYPE\t\t\tint4\n\tSEG0_LENGTH\t\t4\n\tSEG0_POSITION\t\t0\n";
  std::ofstream(dir.file("t.def"))
      << "ID             Record number, unique key         1    4IN                YMD     NN\n"
         "GRP            Group                             5    4IN                YMD     NN\n"
         "VAL            Value                             9    4IN                YMD     NN\n";
  std::ofstream(dir.file("t.str"))
      << "STR01 N\n"
         "DEFt.def                                                                     NNNN\n"
         "DATt.kdx                                                           KDX       NNNN\n";
  const std::string path = dir.file("t.kdx");
  kdx::kdxctx_def* ctx = nullptr;
  EXPECT_EQ(fdl_read_and_create(dir.file("t.fdl").c_str(), path.c_str(), 0, &ctx), 1u);
  if (ctx == nullptr) return path;
  for (int32_t id = 1; id <= records; ++id) {
    std::vector<uint8_t> r(kRecLen, 0);
    std::memcpy(r.data(), &id, 4);
    const int32_t val = id * 10;
    std::memcpy(r.data() + 8, &val, 4);
    kdx::kdxrecptr_def rp{};
    EXPECT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), kRecLen), 1u) << id;
  }
  EXPECT_EQ(kdx::kdx_close(ctx), 1u);
  return path;
}

// The entries of /dev/shm that belong to the record file at `path`: every
// object the engine names after the file's identity (the attach mutex
// "_SYNC", the control block, the lock table, the operation log, the cache
// sections).
std::vector<std::string> objects_of(const std::string& path) {
  std::vector<std::string> found;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return found;
  }
  char device_id[64], file_id[25];
  const kdx::KDX_STATUS st = kdx::kdx_os_file_identity(fd, path.c_str(), device_id, file_id);
  ::close(fd);
  char sys[256];
  if (st != 1 || !platform::shm_system_name((std::string(device_id) + file_id).c_str(), sys, sizeof sys)) {
    ADD_FAILURE() << "no identity for " << path;
    return found;
  }
  const std::string prefix = sys + 1;   // without the leading "/"
  if (DIR* d = ::opendir("/dev/shm")) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) found.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  return found;
}

struct ProgramRun {
  int status = -1;   // exit status, or -1 when the run did not exit normally
  std::string out, err;
};

// Runs `text` as a program with tv4gl -headless in `dir`, its state folder
// (where a failed run leaves its dump) inside `dir` too.
ProgramRun run_program(const TempDir& dir, const std::string& text) {
  std::ofstream(dir.file("p.tvsrc"), std::ios::trunc) << text;
  const std::string out = dir.file("out.txt"), err = dir.file("err.txt");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    if (::chdir(dir.file("").c_str()) != 0) ::_exit(126);
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    ::execl(TV4GL_PATH, "tv4gl", "-headless", "p.tvsrc", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ProgramRun r;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "tv4gl did not start";
    return r;
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = testing::read_text(out);
  r.err = testing::read_text(err);
  return r;
}

// A record file's shared objects live only while a process has the file open:
// neither the engine's creation nor a program's run leaves one behind in
// /dev/shm once it has ended, however the program ends (each run used to
// leave the file's 4 KB "_SYNC" object for good).
TEST(TableProgram, AnEndedRunLeavesNoSharedObjectsOfTheFile) {
  TempDir dir;
  const std::string path = make_table(dir, 3);
  EXPECT_EQ(objects_of(path), std::vector<std::string>()) << "after the file was created and filled";
  {
    // While the file is open here its objects are seen (the names are right).
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_SHARED, 0), 1u);
    const std::vector<std::string> open_objects = objects_of(path);
    EXPECT_EQ(kdx::kdx_close(ctx), 1u);
    bool sync = false;
    for (const std::string& name : open_objects) sync |= name.ends_with("_SYNC");
    EXPECT_TRUE(sync) << open_objects.size() << " objects while open";
  }
  const std::string open = "OPEN STRUCTURE n: NAME \"t\", ACCESS OUTIN\n";
  const std::string add = "ADD TABLE n\n  n(id) = 100%\n  n(val) = 7%\nEND ADD\n";
  const struct {
    const char* name;
    std::string text;
    int status;
  } cases[] = {
      {"adds and closes", open + add + "CLOSE TABLE n\nPRINT \"done\"\n", 0},
      {"reads and ends without a CLOSE",
       "OPEN STRUCTURE n: NAME \"t\"\nEXTRACT TABLE n\nEND EXTRACT\nFOR EACH n\n  PRINT n(id);\nNEXT n\n"
       "PRINT \"done\"\n",
       0},
      {"adds and ends at an uncaught error with the table open",
       "OPEN STRUCTURE n: NAME \"t\", ACCESS OUTIN\nADD TABLE n\n  n(id) = 200%\nEND ADD\nPRINT \"done\"\n"
       "Z% = 0%\nPRINT 1% / Z%\n",
       1},
      {"opens it twice", open + "OPEN STRUCTURE m: NAME \"t\"\nCLOSE TABLE n\nPRINT \"done\"\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = run_program(dir, c.text);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find("done"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(objects_of(path), std::vector<std::string>());
  }
}

// A data bucket whose first record's header holds the length 0 (its CRC
// stamped again, so only the length is wrong): a program reading the table
// ends with a report of the damaged data, by key and in storage order,
// instead of copying from nowhere (under the sanitizers that copy was a
// report of its own).
TEST(TableProgram, ARecordHeaderOfLengthZeroEndsTheReadWithAnError) {
  TempDir dir;
  const std::string path = make_table(dir, 5);
  const std::vector<uint32_t> data = testing::buckets_of_type(path, kdx::KDX_BT_DATABKT);
  ASSERT_FALSE(data.empty());
  testing::edit_bucket(path, data[0], [](uint8_t* b) {
    const auto* h = reinterpret_cast<const kdx::kdxdatabkt_def*>(b);
    ASSERT_GT(h->numptr, 0u);
    uint32_t off = 0, word = 0;
    std::memcpy(&off, b + h->ident.blksize - kdx::kDataSlotSize, 4);   // slot 0: record ID 1
    std::memcpy(&word, b + off, 4);
    word &= ~kdx::kRecLenMask;
    std::memcpy(b + off, &word, 4);
  });
  const std::string open = "OPEN STRUCTURE n: NAME \"t\"\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"by key", open + "EXTRACT TABLE n: KEY id = 1%\nEND EXTRACT\nFOR EACH n\n  PRINT n(val)\nNEXT n\n"},
      {"all records", open + "EXTRACT TABLE n\nEND EXTRACT\nFOR EACH n\n  PRINT n(val)\nNEXT n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = run_program(dir, c.text + "PRINT \"not reached\"\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("?? Error in file operation (KDX Error - Data corrupt)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;   // a sanitizer's report
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tv::tools
