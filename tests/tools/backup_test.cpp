// Backups of record files: the format's bytes and packing, kdxbackup and
// kdxrestore round trips, damaged backups, and online backups while writer
// processes add, update and delete records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kdx/cache_api.h"
#include "kdx/open_close.h"
#include "kdx/record_ops.h"
#include "platform/clock.h"
#include "tests/common/mp_harness.h"
#include "tests/tools/kdxchk_run.h"
#include "tests/tools/tools_fixture.h"
#include "tools/backup_format.h"
#include "tools/backup_mains.h"
#include "tools/key_dump.h"

namespace tv::tools {
namespace {

namespace ks = kdx::ks;
using testing::make_file;
using testing::read_text;
using testing::run_main;
using testing::TempDir;

std::vector<uint8_t> file_bytes(const std::string& path) {
  const std::string t = read_text(path);
  return std::vector<uint8_t>(t.begin(), t.end());
}
void put_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!b.empty()) {
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  }
  std::fclose(f);
}
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Every record of a record file, in physical order.
std::vector<std::string> all_records(const std::string& path) {
  std::vector<std::string> out;
  kdx::kdxctx_def* ctx = nullptr;
  if (kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0) != ks::SUCCESS) return {"<cannot open>"};
  constexpr uint32_t kCap = 1 << 20;
  std::vector<uint8_t> buf(kCap);
  kdx::kdxrecptr_def rp{};
  uint32_t len = 0;
  kdx::KDX_STATUS st = kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSFIRST, &rp, kCap, buf.data(), &len);
  for (; kdx::kdx_ok(st); st = kdx::kdx_phys_step(ctx, kdx::KDX_OP_PHYSNEXTRETRY, &rp, kCap, buf.data(), &len)) {
    out.emplace_back(reinterpret_cast<const char*>(buf.data()), len);
  }
  if (st != ks::NOMORE) out.push_back("<read failed " + std::to_string(st) + ">");
  (void)kdx::kdx_close(ctx);
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

void expect_clean(const std::string& path) {
  KdxChkResult res{};
  std::string log;
  (void)testing::run_kdxchk(path, &res, &log);
  EXPECT_EQ(res.errors, 0u) << log;
}

int backup(const std::string& in, const std::string& outdir, std::string* printed,
           std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"kdxbackup", in, outdir};
  args.insert(args.end(), more.begin(), more.end());
  return run_main(kdxbackup_main, args, printed);
}
int restore(const std::string& in, const std::string& outdir, std::string* printed,
            std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"kdxrestore", in, outdir};
  args.insert(args.end(), more.begin(), more.end());
  return run_main(kdxrestore_main, args, printed);
}

class BackupTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::create_directories(dir.file("bk"));
    std::filesystem::create_directories(dir.file("out"));
  }
  std::string in(const std::string& n) const { return dir.file("in/" + n); }
  std::string bk(const std::string& n) const { return dir.file("bk/" + n); }
  std::string out(const std::string& n) const { return dir.file("out/" + n); }
  TempDir dir;
};

TEST_F(BackupTool, HeaderBytesStandWhereReadersLookForThem) {
  make_file(dir, in("a.kdx"), 50);
  std::string p;
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p, {"nightly run"}), 0) << p;
  EXPECT_NE(p.find("  Successful backup of " + in("a.kdx")), std::string::npos) << p;
  const std::vector<uint8_t> b = file_bytes(bk("a.KDX_BACKUP"));
  ASSERT_GE(b.size(), 512u);
  EXPECT_EQ(b.size() % 512, 0u);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), "BHDR");
  EXPECT_EQ(u32_at(b, 112), 65024u);
  EXPECT_EQ(u32_at(b, 116) % 512, 0u);
  EXPECT_EQ(b[128], 2);
  EXPECT_EQ(b[129], 3);
  EXPECT_EQ(b[130] | (b[131] << 8), 203);
  EXPECT_EQ(b[132], 'S');
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 40), "KDXBACKUP V11.024 ");
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 68), "KDX V11.024");
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 40 + 124), "nightly run");
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 40 + 124 + 12), in("a.kdx").c_str());
  EXPECT_EQ(u32_at(b, 0), 40u + 126 + 11 + in("a.kdx").size()) << "the header's piece length";
  EXPECT_FALSE(std::filesystem::exists(bk("a.KDX_BACKUP.tmp")));

  // The segments in their order; "EHDR" is one bare 40-byte piece.
  BackupReader r;
  ASSERT_EQ(r.open(bk("a.KDX_BACKUP").c_str()), ks::SUCCESS);
  std::vector<std::string> tags;
  std::string tag;
  std::vector<uint8_t> data;
  while (r.next(&tag, &data) == ks::SUCCESS) tags.push_back(tag);
  ASSERT_GE(tags.size(), 5u);
  EXPECT_EQ(tags[0], "BHDR");
  EXPECT_EQ(tags[1], "PLG ");
  EXPECT_EQ(tags[2], "KYDF");
  EXPECT_EQ(tags[3], "KYDF");
  EXPECT_EQ(tags[4], "EHDR") << "no ATTR segment for a file without attribute data";
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "REC "), 50);
  EXPECT_EQ(tags.back(), "EOF ");
  const size_t ehdr = std::string(b.begin(), b.end()).find("EHDR");
  ASSERT_NE(ehdr, std::string::npos);
  for (size_t k = 4; k < 36; ++k) EXPECT_EQ(b[ehdr + k], 0) << k;
  EXPECT_EQ(u32_at(b, ehdr - 4), 40u);
}

// A write of the output failing on the write-behind's thread (here the
// second of 64 KiB): the file's backup fails with 34 and the system's error,
// the exit is 2, the last good backup stays as it was and no temporary file
// is left.
int fail_second_write(WriteBehind*) {
  static std::atomic<int> n{0};
  return n.fetch_add(1) == 1 ? ENOSPC : 0;
}

TEST_F(BackupTool, AFailedWriteOfTheOutputFailsTheFileAndKeepsTheLastBackup) {
  make_file(dir, in("a.kdx"), 5000);
  std::string p;
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p), 0) << p;
  const std::string good = read_text(bk("a.KDX_BACKUP"));
  ASSERT_GT(good.size(), 3u * 64 * 1024) << "the output takes several writes";
  WriteBehindLimits limits;
  limits.buffer = 64 * 1024;
  limits.before_write = fail_second_write;
  kdxbackup_set_output_limits(&limits);
  const int rc = backup(in("a.kdx"), dir.file("bk"), &p);
  kdxbackup_set_output_limits(nullptr);
  EXPECT_EQ(rc, 2) << p;
  EXPECT_NE(p.find("  ???Backup of " + in("a.kdx") + " FAILED"), std::string::npos) << p;
  char text[kdx::kKdxStatusTextMax + 1];
  ASSERT_NE(kdx::kdx_status_text(text, ks::WRITEERR), 0);
  EXPECT_NE(p.find(std::string("    ") + text + "\n"), std::string::npos) << p;
  EXPECT_NE(p.find(std::strerror(ENOSPC)), std::string::npos) << p;
  EXPECT_EQ(read_text(bk("a.KDX_BACKUP")), good) << "the last good backup stays";
  EXPECT_FALSE(std::filesystem::exists(bk("a.KDX_BACKUP.tmp")));
}

TEST_F(BackupTool, RestoreRebuildsTheFileWithEveryRecord) {
  make_file(dir, in("a.kdx"), 700);
  put_bytes(in("notes.txt"), {'h', 'i', '\n'});
  std::string p;
  ASSERT_EQ(backup(dir.file("in"), dir.file("bk"), &p, {"", "STATS"}), 0) << p;
  EXPECT_NE(p.find("  Bkts backed up:     "), std::string::npos) << p;
  EXPECT_NE(p.find("  Files with errors: 0"), std::string::npos) << p;
  EXPECT_EQ(read_text(bk("notes.txt")), "hi\n") << "a plain file is copied";
  ASSERT_EQ(restore(dir.file("bk"), dir.file("out"), &p, {"-stats"}), 0) << p;
  EXPECT_NE(p.find("Restored 700 records in "), std::string::npos) << p;
  EXPECT_NE(p.find("   Cache Read  Stats: Hit% "), std::string::npos) << p;
  EXPECT_NE(p.find("Files SUCCESSFUL:  2"), std::string::npos) << p;
  EXPECT_EQ(read_text(out("notes.txt")), "hi\n");
  EXPECT_EQ(sorted(all_records(out("a.kdx"))), sorted(all_records(in("a.kdx"))));
  expect_clean(out("a.kdx"));
}

// The restored file keeps the name of the record file the backup was made
// from, letter case included (on this system "a.KDX" is another file than the
// "a.kdx" programs and structure files name); a backup renamed keeps its own
// stem. A named file that is not there fails with "file not found".
TEST_F(BackupTool, TheRestoredFileKeepsTheNameAsGiven) {
  const struct {
    const char* original;   // the record file backed up
    const char* backup;     // its backup as the restore is given it
    const char* restored;
  } cases[] = {
      {"a.kdx", "a.KDX_BACKUP", "a.kdx"},
      {"B.KDX", "B.KDX_BACKUP", "B.KDX"},
      {"Mixed.Kdx", "Mixed.KDX_BACKUP", "Mixed.Kdx"},
      {"c.kdx", "renamed.kdx_backup", "renamed.kdx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.original);
    make_file(dir, in(c.original), 5);
    std::string p;
    ASSERT_EQ(backup(in(c.original), dir.file("bk"), &p), 0) << p;
    const std::string made = bk(std::string(c.original).substr(0, std::string(c.original).find('.')) + ".KDX_BACKUP");
    if (made != bk(c.backup)) std::filesystem::rename(made, bk(c.backup));
    ASSERT_EQ(restore(bk(c.backup), dir.file("out"), &p), 0) << p;
    EXPECT_NE(p.find("       to: " + out(c.restored) + "\n"), std::string::npos) << p;
    EXPECT_EQ(all_records(out(c.restored)).size(), 5u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) std::filesystem::remove(entry);
  }
  std::string p;
  EXPECT_EQ(backup(in("missing.kdx"), dir.file("bk"), &p), 2);
  EXPECT_NE(p.find("??" + in("missing.kdx") + ": file not found\n"), std::string::npos) << p;
  EXPECT_EQ(restore(bk("missing.KDX_BACKUP"), dir.file("out"), &p), 2);
  EXPECT_NE(p.find("??" + bk("missing.KDX_BACKUP") + ": file not found\n"), std::string::npos) << p;
}

TEST_F(BackupTool, CommandLinesAndExitCodes) {
  make_file(dir, in("a.kdx"), 3);
  std::string p;
  EXPECT_EQ(run_main(kdxbackup_main, {"kdxbackup"}, &p), 2);
  EXPECT_NE(p.find("  KDXBACKUP infilespecs outfilepath [description] [flags]"), std::string::npos) << p;
  EXPECT_EQ(run_main(kdxbackup_main, {"kdxbackup", in("a.kdx")}, &p), 2);
  EXPECT_NE(p.find("You must specify an output path"), std::string::npos);
  EXPECT_EQ(backup(in("a.kdx"), in("a.kdx"), &p), 2) << "an output path that is a file";
  EXPECT_NE(p.find("is NOT Valid"), std::string::npos) << p;
  EXPECT_NE(p.find("???Failure to setup files for backup: (38)"), std::string::npos) << p;
  EXPECT_EQ(backup(in("a.kdx"), dir.file("in"), &p), 2) << "output beside the input";
  EXPECT_NE(p.find("NOT different from input"), std::string::npos) << p;
  EXPECT_EQ(backup(in("a.kdx"), dir.file("bk"), &p, {"", "", "0", "0"}), 0) << "thread counts below 1 count as 1";
  EXPECT_EQ(run_main(kdxrestore_main, {"kdxrestore", bk("a.KDX_BACKUP"), dir.file("out"), "-xyz"}, &p), 1);
  EXPECT_NE(p.find("  unknown argument: -xyz."), std::string::npos) << p;
  EXPECT_EQ(run_main(kdxrestore_main, {"kdxrestore", "-?"}, &p), 2);
  EXPECT_NE(p.find("      -multiprocess:  enable multiprocess cooperation"), std::string::npos);
  EXPECT_EQ(restore(in("missing*.KDX_BACKUP"), dir.file("out"), &p), 0) << "nothing matched, nothing failed";
  // A second backup over the first replaces it whole.
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p), 0) << p;
  EXPECT_EQ(restore(bk("a.KDX_BACKUP"), dir.file("out"), &p, {"-fastcrc", "-nocrc"}), 0) << p;
  EXPECT_EQ(all_records(out("a.kdx")).size(), 3u);
  const std::vector<uint8_t> plg = testing::read_blocks(out("a.kdx"), 1, 1);
  EXPECT_EQ(reinterpret_cast<const kdx::kdxplg_def*>(plg.data())->fileflags & (kdx::KDX_FF_CRCMODE | kdx::KDX_FF_NOCRC),
            kdx::KDX_CRCMODE_FAST)
      << "-fastcrc wins over -nocrc";
}

// An include file names the inputs and the output folder on each line;
// comments and blank lines are passed over. kdxbackup goes on after a bad
// line, kdxrestore stops at the first one.
TEST_F(BackupTool, IncludeFilesNameInputsAndFoldersLineByLine) {
  make_file(dir, in("a.kdx"), 3);
  make_file(dir, in("b.kdx"), 2);
  const std::string list = dir.file("backup.lst");
  std::ofstream(list) << "! the nightly files\n\n" << in("a.kdx") << "   " << dir.file("bk") << "  // first\n"
                      << in("nothing-here") << "\n"
                      << in("b.kdx") << " " << dir.file("bk") << "\n";
  std::string p;
  EXPECT_EQ(run_main(kdxbackup_main, {"kdxbackup", "-include", list}, &p), 2) << p;
  EXPECT_NE(p.find("???Error processing line \"" + in("nothing-here") + "\""), std::string::npos) << p;
  EXPECT_TRUE(std::filesystem::exists(bk("a.KDX_BACKUP")));
  EXPECT_TRUE(std::filesystem::exists(bk("b.KDX_BACKUP"))) << "the line after a bad one is still done";
  const std::string back = dir.file("restore.lst");
  std::ofstream(back) << bk("a.KDX_BACKUP") << " " << dir.file("out") << "\n"
                      << bk("b.KDX_BACKUP") << "\n"
                      << bk("b.KDX_BACKUP") << " " << dir.file("out") << "\n";
  EXPECT_NE(run_main(kdxrestore_main, {"kdxrestore", "-include", back}, &p), 0) << p;
  EXPECT_NE(p.find("??Error processing line \"" + bk("b.KDX_BACKUP") + "\""), std::string::npos) << p;
  EXPECT_FALSE(std::filesystem::exists(out("b.kdx"))) << "the restore stops at the bad line";
  EXPECT_EQ(run_main(kdxrestore_main, {"kdxrestore", "-include", dir.file("no-such.lst")}, &p), 2) << p;
}

// Reads what fd gives until `want` has been seen in *got, the other side is
// closed, or 60 s have passed. True when it was seen.
bool read_until(int fd, const std::string& want, std::string* got) {
  const uint64_t until = platform::tick_ms() + 60000;
  while (got->find(want) == std::string::npos) {
    const uint64_t now = platform::tick_ms();
    if (now >= until) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(until - now)) <= 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// On a terminal the progress line is drawn each second while files are still
// being backed up, also after another file's backup finished and was freed.
// kdxbackup runs with PROMPT; before answering it, the test takes one file's
// operation lock, so that file's worker waits until the line has been seen on
// the pseudo-terminal that is kdxbackup's standard error. The program (in a
// sanitizer build any read of a freed file's state ends it) then ends with 0
// and both backups.
TEST_F(BackupTool, ProgressLineOnATerminalWhileAFileWaits) {
#ifndef KDXBACKUP_PATH
  GTEST_SKIP() << "kdxbackup program not built";
#else
  make_file(dir, in("a.kdx"), 3);
  make_file(dir, in("b.kdx"), 50);
  kdx::kdxctx_def* holder = nullptr;
  ASSERT_EQ(kdx::kdx_open(&holder, in("b.kdx").c_str(), kdx::KDX_MODE_SHARED, 0), ks::SUCCESS);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const std::string spec = dir.file("in/*.kdx");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int tty = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::dup2(tty, 2);
    ::execl(KDXBACKUP_PATH, "kdxbackup", spec.c_str(), dir.file("bk").c_str(), "", "PROMPT",
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string out, err;
  const bool prompted = read_until(from_child[0], "<ENTER> to continue>", &out);
  EXPECT_TRUE(prompted) << out;
  const bool locked = kdx::kdx_op_begin(holder, 35) == ks::SUCCESS;
  EXPECT_TRUE(locked);
  EXPECT_EQ(::write(to_child[1], "\n", 1), 1);
  const bool drawn = read_until(master, "MB/s", &err);
  if (locked) (void)kdx::kdx_op_end(holder, 35);
  // Drain both outputs while the program finishes, so it never blocks on them.
  int status = 0;
  (void)::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  (void)::fcntl(from_child[0], F_SETFL, ::fcntl(from_child[0], F_GETFL) | O_NONBLOCK);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    char buf[512];
    while (::read(master, buf, sizeof buf) > 0) {
    }
    for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::usleep(10000);
  }
  ::close(master);
  ::close(to_child[1]);
  ::close(from_child[0]);
  (void)kdx::kdx_close(holder);
  EXPECT_TRUE(drawn) << err;
  EXPECT_NE(err.find(" of "), std::string::npos) << err;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out.find("MB/s"), std::string::npos) << "standard output stays as it was";
  EXPECT_TRUE(std::filesystem::exists(bk("a.KDX_BACKUP")));
  EXPECT_TRUE(std::filesystem::exists(bk("b.KDX_BACKUP")));
#endif
}

// The snapshot is taken when a worker registers the file, not when the file
// is queued: records added between the two (here while the program waits at
// its prompt) are in the snapshot, and so are the buckets they went to, though
// the file was smaller when it was queued.
TEST_F(BackupTool, RecordsAddedWhileTheFileWaitsInTheQueueAreInTheBackup) {
#ifndef KDXBACKUP_PATH
  GTEST_SKIP() << "kdxbackup program not built";
#else
  make_file(dir, in("a.kdx"), 5);
  const auto queued_size = std::filesystem::file_size(in("a.kdx"));
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const std::string file = in("a.kdx");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::execl(KDXBACKUP_PATH, "kdxbackup", file.c_str(), dir.file("bk").c_str(), "", "PROMPT",
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string said;
  EXPECT_TRUE(read_until(from_child[0], "<ENTER> to continue>", &said)) << said;
  {
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, file.c_str(), kdx::KDX_MODE_SHARED, 0), ks::SUCCESS);
    for (int i = 5; i < 40000; ++i) {
      const std::vector<uint8_t> r = testing::fixture_record(i);
      kdx::kdxrecptr_def rp{};
      ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())), 1u) << i;
    }
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  }
  EXPECT_GT(std::filesystem::file_size(file), queued_size) << "the adds must grow the file";
  EXPECT_EQ(::write(to_child[1], "\n", 1), 1);
  ::close(to_child[1]);
  char buf[512];
  for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(from_child[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << said;
  std::string p;
  ASSERT_EQ(restore(dir.file("bk"), dir.file("out"), &p), 0) << p;
  EXPECT_EQ(sorted(all_records(out("a.kdx"))), sorted(all_records(file)));
  expect_clean(out("a.kdx"));
#endif
}

// Bytes that the coder cannot shrink: stored with method byte 0, one longer.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(g());
  return v;
}

struct Piece {
  size_t at;
  kdxbkseg_def h;
};
std::vector<Piece> pieces_of(const std::vector<uint8_t>& b) {
  std::vector<Piece> out;
  for (size_t chunk = 0; chunk < b.size(); chunk += kBackupChunk) {
    size_t pos = chunk;
    const size_t end = std::min(b.size(), chunk + kBackupChunk);
    while (pos + 40 <= end) {
      Piece p{pos, {}};
      std::memcpy(&p.h, b.data() + pos, 40);
      if (p.h.piece_len == 0) break;   // the zeros behind the last piece
      out.push_back(p);
      pos += p.h.piece_len;
    }
  }
  return out;
}

TEST(BackupFormat, PiecesAbsorbUpTo71SpareBytesAndSplitLongSegments) {
  TempDir dir;
  const std::string path = dir.file("p.KDX_BACKUP");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  BackupWriter w(fd);
  ASSERT_EQ(w.write_header("01-Jan-2026 00:00:00", 1024, "", "x"), ks::SUCCESS);
  const uint32_t used = 40 + 127;   // the header's piece
  // 71 spare bytes: absorbed, the chunk is written out.
  const auto a = noise(kBackupChunk - used - 40 - 71 - 1, 1);
  ASSERT_EQ(w.put_segment("REC ", a.data(), static_cast<uint32_t>(a.size())), ks::SUCCESS);
  // 72 spare bytes: the chunk stays open, and a 32-byte payload fills it.
  const auto b = noise(kBackupChunk - 40 - 72 - 1, 2);
  ASSERT_EQ(w.put_segment("REC ", b.data(), static_cast<uint32_t>(b.size())), ks::SUCCESS);
  const auto c = noise(31, 3);
  ASSERT_EQ(w.put_segment("REC ", c.data(), static_cast<uint32_t>(c.size())), ks::SUCCESS);
  // Longer than a chunk: pieces 0, 1, 2 each opening a chunk.
  const auto d = noise(150000, 4);
  ASSERT_EQ(w.put_segment("REC ", d.data(), static_cast<uint32_t>(d.size())), ks::SUCCESS);
  ASSERT_EQ(w.put_segment("EOF ", reinterpret_cast<const uint8_t*>("01-Jan-2026 00:00:00\0\0\0"), 24), ks::SUCCESS);
  ASSERT_EQ(w.flush(), ks::SUCCESS);
  ::close(fd);

  const std::vector<uint8_t> f = file_bytes(path);
  const std::vector<Piece> ps = pieces_of(f);
  ASSERT_EQ(ps.size(), 8u);
  EXPECT_EQ(ps[1].h.piece_len, kBackupChunk - used) << "71 spare bytes absorbed";
  EXPECT_EQ(ps[1].h.carried, a.size() + 1);
  for (size_t k = ps[1].at + 40 + ps[1].h.carried; k < kBackupChunk; ++k) ASSERT_EQ(f[k], 0) << "spare bytes are zeros";
  EXPECT_EQ(ps[2].at, kBackupChunk);
  EXPECT_EQ(ps[2].h.piece_len, 40 + b.size() + 1) << "72 spare bytes keep the chunk open";
  EXPECT_EQ(ps[3].at, kBackupChunk + ps[2].h.piece_len);
  EXPECT_EQ(ps[3].h.piece_len, 72u);
  for (int k = 4; k <= 6; ++k) {
    EXPECT_EQ(ps[k].at % kBackupChunk, 0u) << k;
    EXPECT_EQ(ps[k].h.piece_num, static_cast<uint32_t>(k - 4));
    EXPECT_EQ(ps[k].h.flags, kBackupFlagSplit | kBackupFlagEncoded);
    EXPECT_EQ(ps[k].h.stored_len, d.size() + 1);
    EXPECT_EQ(ps[k].h.plain_len, d.size());
  }
  EXPECT_EQ(f.size() % 512, 0u);
  for (size_t k = ps[7].at + ps[7].h.piece_len; k < f.size(); ++k) ASSERT_EQ(f[k], 0) << "the block tail is zeros";

  BackupReader r;
  ASSERT_EQ(r.open(path.c_str()), ks::SUCCESS);
  std::string tag;
  std::vector<uint8_t> data;
  for (const auto* want : {&a, &b, &c, &d}) {
    if (tag.empty()) {
      ASSERT_EQ(r.next(&tag, &data), ks::SUCCESS);
    }
    ASSERT_EQ(r.next(&tag, &data), ks::SUCCESS);
    EXPECT_EQ(tag, "REC ");
    EXPECT_TRUE(data == *want);
  }
  ASSERT_EQ(r.next(&tag, &data), ks::SUCCESS);
  EXPECT_EQ(tag, "EOF ");
  EXPECT_EQ(r.next(&tag, &data), ks::NOMORE);
}

// What the write-behind's hook saw: each write's thread and offset; a write
// held while `hold` is set; the write numbered `fail_at` (from 1) failing.
struct WriteLog {
  std::mutex m;
  std::vector<std::pair<std::thread::id, uint64_t>> writes;
  std::atomic<bool> hold{false};
  std::atomic<uint32_t> fail_at{0};
  void reset() {
    std::lock_guard<std::mutex> lock(m);
    writes.clear();
    hold = false;
    fail_at = 0;
  }
};
WriteLog g_writes;

int log_write(WriteBehind* wb) {
  size_t n;
  {
    std::lock_guard<std::mutex> lock(g_writes.m);
    g_writes.writes.emplace_back(std::this_thread::get_id(), wb->written());
    n = g_writes.writes.size();
  }
  // Held at most 20 s: a caller wrongly waiting for this write lets it go.
  const uint64_t until = platform::tick_ms() + 20000;
  while (g_writes.hold.load() && platform::tick_ms() < until) platform::sleep_ms(1);
  return n == g_writes.fail_at.load() ? EIO : 0;
}

// The segments of the write-behind test and the bytes a writer straight to
// the file makes of them.
std::vector<std::vector<uint8_t>> behind_segments() {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t i = 0; i < 60; ++i) out.push_back(noise(50000 + i * 1000, 100 + i));
  return out;
}

// The output handed to the write-behind (small sizes here): with its thread,
// the caller's puts go on while a write is held at the disk, until `room`
// buffers say so and only a put past `most` waits; every write is made on the
// thread, in order, the output is written out step by step behind it, and the
// file's bytes are exactly those of a writer writing the file itself. Without
// the thread the caller writes, in order too. A failed write fails the
// caller's next put or flush with 34 and the final finish() with its error,
// nothing after it is written, and a caller waiting at `most` is let go.
TEST(BackupFormat, TheOutputIsWrittenOutBehindItsWriterAndAFailureIsReported) {
  TempDir dir;
  const std::vector<std::vector<uint8_t>> segs = behind_segments();
  const std::string plain_path = dir.file("plain.KDX_BACKUP");
  {
    const int fd = ::open(plain_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    BackupWriter w(fd);
    ASSERT_EQ(w.write_header("01-Jan-2026 00:00:00", 1024, "", "x"), ks::SUCCESS);
    for (const auto& seg : segs) ASSERT_EQ(w.put_segment("REC ", seg.data(), uint32_t(seg.size())), ks::SUCCESS);
    ASSERT_EQ(w.flush(), ks::SUCCESS);
    ::close(fd);
  }
  const std::vector<uint8_t> plain = file_bytes(plain_path);
  WriteBehindLimits limits;
  limits.buffer = 64 * 1024;
  limits.room = 2;
  limits.most = 4;
  limits.step = 256 * 1024;
  limits.before_write = log_write;

  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "with its thread" : "without a thread");
    g_writes.reset();
    const std::string path = dir.file(threaded ? "t.KDX_BACKUP" : "n.KDX_BACKUP");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteBehind behind(fd, limits, threaded);
    ASSERT_EQ(behind.threaded(), threaded);
    BackupWriter w(&behind);
    ASSERT_EQ(w.write_header("01-Jan-2026 00:00:00", 1024, "", "x"), ks::SUCCESS);
    size_t next = 0;
    if (threaded) {
      // The disk holds the first write: the caller fills `room` buffers and
      // then up to `most` without waiting.
      g_writes.hold = true;
      while (behind.has_room()) {
        ASSERT_LT(next, segs.size());
        ASSERT_EQ(w.put_segment("REC ", segs[next].data(), uint32_t(segs[next].size())), ks::SUCCESS);
        ++next;
      }
      while (behind.queued() < limits.most) {
        ASSERT_LT(next, segs.size());
        ASSERT_EQ(w.put_segment("REC ", segs[next].data(), uint32_t(segs[next].size())), ks::SUCCESS);
        ++next;
      }
      EXPECT_EQ(behind.full_waits(), 0u);
      // The next buffer handed over waits for the disk.
      std::atomic<bool> back{false};
      std::thread more([&] {
        for (int k = 0; k < 2; ++k, ++next) {
          EXPECT_EQ(w.put_segment("REC ", segs[next].data(), uint32_t(segs[next].size())), ks::SUCCESS);
        }
        back = true;
      });
      platform::sleep_ms(100);
      EXPECT_FALSE(back.load()) << "a put past the limit waits for the disk";
      g_writes.hold = false;
      more.join();
      // The first of the two waited while the disk was held; the second may
      // wait too, when it comes before the thread has written a buffer more.
      EXPECT_GE(behind.full_waits(), 1u);
      EXPECT_LE(behind.full_waits(), 2u);
    }
    for (; next < segs.size(); ++next) {
      ASSERT_EQ(w.put_segment("REC ", segs[next].data(), uint32_t(segs[next].size())), ks::SUCCESS);
    }
    ASSERT_EQ(w.flush(), ks::SUCCESS);
    EXPECT_EQ(behind.finish(), 0);
    EXPECT_EQ(behind.finish(), 0) << "answers again";
    ::close(fd);
    EXPECT_TRUE(file_bytes(path) == plain) << "the same bytes as a writer of the file itself";
    EXPECT_EQ(behind.written(), plain.size());
    std::lock_guard<std::mutex> lock(g_writes.m);
    ASSERT_EQ(g_writes.writes.size(), (plain.size() + limits.buffer - 1) / limits.buffer);
    for (size_t k = 0; k < g_writes.writes.size(); ++k) {
      EXPECT_EQ(g_writes.writes[k].second, k * limits.buffer) << "write " << k << " in order";
      EXPECT_EQ(g_writes.writes[k].first == std::this_thread::get_id(), !threaded) << "write " << k;
    }
    if (threaded) {
      // Written out step by step: the last step started within a step of the
      // end, the one before it waited for and dropped.
      EXPECT_GT(behind.started() + limits.step, behind.written());
      EXPECT_GE(behind.finished() + 2 * limits.step, behind.written());
      EXPECT_LT(behind.finished(), behind.started());
    } else {
      EXPECT_EQ(behind.started(), 0u) << "without the thread the fsync writes it out";
    }
  }

  // Failures: the third write fails (with and without the thread), a
  // descriptor it cannot write.
  struct Failure {
    bool threaded;
    bool bad_fd;
    int error;
  };
  for (const Failure& f : {Failure{true, false, EIO}, Failure{false, false, EIO}, Failure{true, true, EBADF}}) {
    SCOPED_TRACE(std::string(f.threaded ? "thread" : "no thread") + (f.bad_fd ? ", bad descriptor" : ", EIO"));
    g_writes.reset();
    g_writes.fail_at = f.bad_fd ? 0 : 3;
    const std::string path = dir.file("bad.KDX_BACKUP");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteBehind behind(f.bad_fd ? -1 : fd, limits, f.threaded);
    BackupWriter w(&behind);
    kdx::KDX_STATUS st = w.write_header("01-Jan-2026 00:00:00", 1024, "", "x");
    // Every segment again: a put waiting at `most` when the write fails is
    // let go, and a later put or the flush reports the failure.
    for (size_t k = 0; kdx::kdx_ok(st) && k < segs.size(); ++k) {
      st = w.put_segment("REC ", segs[k].data(), uint32_t(segs[k].size()));
    }
    if (kdx::kdx_ok(st)) st = w.flush();
    EXPECT_EQ(st, ks::WRITEERR);
    EXPECT_EQ(w.os_error(), f.error);
    EXPECT_EQ(behind.finish(), f.error);
    EXPECT_EQ(behind.error(), f.error);
    ::close(fd);
    if (!f.bad_fd) {
      EXPECT_EQ(std::filesystem::file_size(path), 2 * limits.buffer) << "nothing after the failed write";
      std::lock_guard<std::mutex> lock(g_writes.m);
      EXPECT_EQ(g_writes.writes.size(), 3u) << "no write tried after it";
    }
  }
}

TEST(BackupFormat, CodedPayloadsComeBackAndBadOnesAre172) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "CUSTOMER " + std::to_string(i % 7) + "    ";
  std::vector<uint8_t> plain(text.begin(), text.end()), stored, back;
  kdxbackup_encode(plain.data(), static_cast<uint32_t>(plain.size()), &stored);
  ASSERT_GE(stored[0], 1);
  ASSERT_LE(stored[0], 3);
  EXPECT_LT(stored.size(), plain.size());
  const uint32_t n = static_cast<uint32_t>(plain.size());
  ASSERT_EQ(kdxrestore_decompress(stored.data(), static_cast<uint32_t>(stored.size()), &back, n, 'S'), ks::SUCCESS);
  EXPECT_TRUE(back == plain);
  struct Case {
    std::vector<uint8_t> stored;
    uint32_t plain_len;
    uint8_t method;
  };
  const Case bad[] = {
      {stored, n + 1, 'S'},                              // expands to another length
      {{0, 'a', 'b'}, 3, 'S'},                           // stored plain, length differs
      {{}, 0, 'S'},                                      // nothing stored
      {{9, 1, 2, 3}, 10, 'S'},                           // no such code table
      {{0x78, 0x9c, 1, 2, 3}, 10, 'Z'},                  // a broken zlib stream
      {std::vector<uint8_t>(stored.begin(), stored.begin() + 10), n, 'S'},   // cut short
  };
  for (const Case& c : bad) {
    EXPECT_EQ(kdxrestore_decompress(c.stored.data(), static_cast<uint32_t>(c.stored.size()), &back, c.plain_len,
                                    c.method),
              ks::DECOMPRESSERR);
  }
}

// Reads a backup to its end: the first status other than 1.
kdx::KDX_STATUS read_through(const std::string& path) {
  BackupReader r;
  kdx::KDX_STATUS st = r.open(path.c_str());
  std::string tag;
  std::vector<uint8_t> data;
  while (kdx::kdx_ok(st)) {
    st = r.next(&tag, &data);
    if (kdx::kdx_ok(st) && tag == "EOF ") return st;
  }
  return st;
}

TEST_F(BackupTool, TruncatedBackupsFailAndLeaveNoFile) {
  make_file(dir, in("a.kdx"), 3000);
  std::string p;
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p), 0) << p;
  const std::vector<uint8_t> good = file_bytes(bk("a.KDX_BACKUP"));
  ASSERT_GT(good.size(), size_t{kBackupChunk}) << "the cases below cut at a chunk's end";
  const std::vector<Piece> ps = pieces_of(good);
  // Short of a block, of a chunk's first piece, at a chunk's end, and inside
  // the last record and inside "EOF ".
  const size_t cuts[] = {100, 512, 1000, kBackupChunk, ps[ps.size() - 2].at + 45, ps.back().at + 20};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    put_bytes(bk("a.KDX_BACKUP"), std::vector<uint8_t>(good.begin(), good.begin() + cut));
    const int rc = restore(bk("a.KDX_BACKUP"), dir.file("out"), &p);
    EXPECT_EQ(rc, 2) << p;
    EXPECT_TRUE(p.find("KDX Error - File is CORRUPT") != std::string::npos ||
                p.find("KDX Error - Failed to decompress buffer") != std::string::npos)
        << p;
    EXPECT_NE(p.find("Files with ERRORS and DELETED: 1"), std::string::npos) << p;
    EXPECT_FALSE(std::filesystem::exists(out("a.kdx")));
  }
}

// The read-ahead gives the reader's segments in their order, across its
// batches, and ends with the reader's status: at "EOF " of a whole backup, the
// reader's own failure for a cut one; one dropped after a few segments stops
// its thread.
TEST_F(BackupTool, TheReadAheadGivesTheReadersSegmentsAndStatus) {
  make_file(dir, in("a.kdx"), 3000);
  std::string p;
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p), 0) << p;
  const std::vector<uint8_t> good = file_bytes(bk("a.KDX_BACKUP"));
  const std::vector<Piece> ps = pieces_of(good);
  struct Segment {
    std::string tag;
    std::vector<uint8_t> data;
    bool operator==(const Segment&) const = default;
  };
  // The segments up to "EOF " or the first failure, and that status.
  auto read_all = [](auto& source, std::vector<Segment>* out) {
    std::string tag;
    std::vector<uint8_t> data;
    for (;;) {
      const kdx::KDX_STATUS st = source.next(&tag, &data);
      if (!kdx::kdx_ok(st)) return st;
      out->push_back({tag, data});
      if (tag == "EOF ") return st;
    }
  };
  for (const size_t cut : {good.size(), size_t{kBackupChunk} * 3 + 700, ps[ps.size() - 2].at + 45}) {
    SCOPED_TRACE(cut);
    put_bytes(bk("a.KDX_BACKUP"), std::vector<uint8_t>(good.begin(), good.begin() + cut));
    BackupReader plain, ahead_reader;
    ASSERT_EQ(plain.open(bk("a.KDX_BACKUP").c_str()), ks::SUCCESS);
    ASSERT_EQ(ahead_reader.open(bk("a.KDX_BACKUP").c_str()), ks::SUCCESS);
    std::vector<Segment> want, got;
    const kdx::KDX_STATUS want_st = read_all(plain, &want);
    BackupReadAhead ahead(&ahead_reader);
    const kdx::KDX_STATUS got_st = read_all(ahead, &got);
    EXPECT_EQ(got_st, want_st);
    ASSERT_GT(want.size(), 1000u) << "more than one batch";
    EXPECT_TRUE(got == want) << got.size() << " segments, the reader's " << want.size();
    if (cut == good.size()) {
      EXPECT_EQ(got.back().tag, "EOF ");
      EXPECT_EQ(ahead.blocks_read(), ahead_reader.file_blocks());
    } else {
      EXPECT_FALSE(kdx::kdx_ok(got_st));
      std::string tag;
      std::vector<uint8_t> data;
      EXPECT_EQ(ahead.next(&tag, &data), got_st) << "the end is repeated";
    }
  }
  put_bytes(bk("a.KDX_BACKUP"), good);
  BackupReader r;
  ASSERT_EQ(r.open(bk("a.KDX_BACKUP").c_str()), ks::SUCCESS);
  {
    BackupReadAhead ahead(&r);
    std::string tag;
    std::vector<uint8_t> data;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ahead.next(&tag, &data), ks::SUCCESS);
  }
  EXPECT_LT(r.blocks_read(), r.file_blocks()) << "the thread stopped before the end";
}

TEST_F(BackupTool, DamagedLengthsFailWithTheirStatusAndRandomDamageNeverCrashes) {
  make_file(dir, in("a.kdx"), 3000);
  std::string p;
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p), 0) << p;
  const std::string path = bk("a.KDX_BACKUP");
  const std::vector<uint8_t> good = file_bytes(path);
  const std::vector<Piece> ps = pieces_of(good);
  ASSERT_GT(ps.size(), 100u);
  // Each length field of a few pieces set to values that cannot hold.
  struct Field {
    size_t off;
    uint32_t value;
    kdx::KDX_STATUS want;
  };
  const Field fields[] = {
      {0, 12, ks::CORRUPT},           {0, 0xFFFFFFF0u, ks::CORRUPT},  {8, 0xFFFFFF00u, ks::CORRUPT},
      {12, 0x7FFFFFFFu, ks::CORRUPT}, {16, 0x7FFFFFFFu, ks::CORRUPT}, {16, 1, ks::DECOMPRESSERR},
  };
  for (size_t which : {size_t{5}, size_t{50}, ps.size() - 2}) {
    for (const Field& fl : fields) {
      SCOPED_TRACE(std::to_string(which) + " at " + std::to_string(fl.off));
      std::vector<uint8_t> b = good;
      std::memcpy(b.data() + ps[which].at + fl.off, &fl.value, 4);
      put_bytes(path, b);
      EXPECT_EQ(read_through(path), fl.want);
    }
  }
  std::vector<uint8_t> b = good;
  const uint32_t huge = 0x40000000;
  std::memcpy(b.data() + 112, &huge, 4);
  put_bytes(path, b);
  EXPECT_EQ(read_through(path), ks::CORRUPT) << "a chunk size out of range";
  // Seeded random damage: any status, no crash, no hang.
  const uint32_t seed = tv::testing::test_seed();
  std::mt19937 g(seed);
  for (int round = 0; round < 300; ++round) {
    b = good;
    for (int k = 0; k < 4; ++k) b[g() % b.size()] ^= static_cast<uint8_t>(1 + g() % 255);
    put_bytes(path, b);
    (void)read_through(path);
  }
  // Damage inside a record's payload can restore; damage that cannot must not
  // leave a file behind or exit 0.
  b = good;
  std::memcpy(b.data() + ps[60].at + 12, &huge, 4);
  put_bytes(path, b);
  EXPECT_EQ(restore(path, dir.file("out"), &p), 2) << p;
  EXPECT_FALSE(std::filesystem::exists(out("a.kdx")));
}

TEST_F(BackupTool, RecordsLongerThanAChunkGoRoundAndDuplicatesAreShown) {
  make_file(dir, in("a.kdx"), 20);
  {
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_open(&ctx, in("a.kdx").c_str(), kdx::KDX_MODE_EXCLWRITER, 0), ks::SUCCESS);
    std::vector<uint8_t> big = noise(150000, 9);
    std::memcpy(big.data(), "BIG000000001", 12);
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, big.data(), static_cast<uint32_t>(big.size())), ks::SUCCESS);
    ASSERT_EQ(kdx::kdx_close(ctx), ks::SUCCESS);
  }
  std::string p;
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p), 0) << p;
  ASSERT_EQ(restore(bk("a.KDX_BACKUP"), dir.file("out"), &p), 0) << p;
  const std::vector<std::string> original = all_records(in("a.kdx"));
  ASSERT_EQ(original.size(), 21u);
  EXPECT_EQ(sorted(all_records(out("a.kdx"))), sorted(original));
  expect_clean(out("a.kdx"));
  // A backup holding one record twice: the twin is refused, shown with its key
  // values and its bytes (zeros as blanks), and skipped; the file succeeds.
  BackupReader r;
  ASSERT_EQ(r.open(bk("a.KDX_BACKUP").c_str()), ks::SUCCESS);
  const std::string twice = dir.file("bk/twice.KDX_BACKUP");
  const int fd = ::open(twice.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  BackupWriter w(fd);
  std::string tag;
  std::vector<uint8_t> data;
  std::vector<uint8_t> dup = testing::fixture_record(3);
  dup[50] = 0;
  while (r.next(&tag, &data) == ks::SUCCESS) {
    if (tag == "BHDR") {
      ASSERT_EQ(w.write_header("01-Jan-2026 00:00:00", 1 << 20, "", "twice"), ks::SUCCESS);
      continue;
    }
    if (tag == "EOF ") {
      ASSERT_EQ(w.put_segment("REC ", dup.data(), 60), ks::SUCCESS);
    }
    ASSERT_EQ(w.put_segment(tag.c_str(), data.data(), static_cast<uint32_t>(data.size())), ks::SUCCESS);
    if (tag == "EOF ") break;
  }
  ASSERT_EQ(w.flush(), ks::SUCCESS);
  ::close(fd);
  ASSERT_EQ(restore(twice, dir.file("out"), &p), 0) << p;
  std::string shown(dup.begin(), dup.end());
  std::replace(shown.begin(), shown.end(), '\0', ' ');
  char id[13];
  std::memcpy(id, dup.data(), 12);
  id[12] = '\0';
  EXPECT_NE(p.find("Key id (#1) duplicate in File " + out("twice.KDX") + "\n   Segment 0 Value: \"" + id + "\"\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("[[start_duplicate]]\n" + shown + "\n[[end_duplicate]]\n"), std::string::npos) << p;
  EXPECT_EQ(all_records(out("twice.KDX")).size(), 21u);
}

TEST_F(BackupTool, IndependentReaderParsesOurBackupsAndAZlibBackupRestores) {
#ifndef TV_PYTHON
  GTEST_SKIP() << "no Python";
#else
  make_file(dir, in("a.kdx"), 3000);
  std::string p;
  ASSERT_EQ(backup(in("a.kdx"), dir.file("bk"), &p, {"for the reader"}), 0) << p;
  // The segments as this reader decodes them, for the other one to compare.
  std::vector<uint8_t> dump;
  BackupReader r;
  ASSERT_EQ(r.open(bk("a.KDX_BACKUP").c_str()), ks::SUCCESS);
  std::string tag;
  std::vector<uint8_t> data;
  int records = 0;
  while (r.next(&tag, &data) == ks::SUCCESS) {
    dump.insert(dump.end(), tag.begin(), tag.end());
    const uint32_t n = static_cast<uint32_t>(data.size());
    dump.insert(dump.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    dump.insert(dump.end(), data.begin(), data.end());
    records += tag == "REC ";
    if (tag == "EOF ") break;
  }
  ASSERT_EQ(records, 3000);
  put_bytes(dir.file("dump"), dump);
  const std::string script = std::string(TV_TOOLS_TEST_DIR) + "/backup_reader.py";
  const std::string parse = std::string(TV_PYTHON) + " " + script + " parse " + bk("a.KDX_BACKUP") + " " +
                            dir.file("dump") + " > " + dir.file("parse.txt") + " 2>&1";
  EXPECT_EQ(std::system(parse.c_str()), 0) << read_text(dir.file("parse.txt"));
  EXPECT_NE(read_text(dir.file("parse.txt")).find(" 3000 records"), std::string::npos);
  // A backup written by Python with zlib payloads restores the same records.
  std::filesystem::create_directories(dir.file("z"));
  const std::string write = std::string(TV_PYTHON) + " " + script + " write-z " + dir.file("dump") + " " +
                            dir.file("z/a.KDX_BACKUP") + " > " + dir.file("write.txt") + " 2>&1";
  ASSERT_EQ(std::system(write.c_str()), 0) << read_text(dir.file("write.txt"));
  const std::vector<uint8_t> z = file_bytes(dir.file("z/a.KDX_BACKUP"));
  ASSERT_GT(z.size(), 512u);
  EXPECT_EQ(z[132], 'Z');
  ASSERT_EQ(restore(dir.file("z/a.KDX_BACKUP"), dir.file("out"), &p), 0) << p;
  EXPECT_EQ(sorted(all_records(out("a.kdx"))), sorted(all_records(in("a.kdx"))));
  expect_clean(out("a.kdx"));
#endif
}

TEST(KeyDump, SegmentsPrintByTheirDataTypes) {
  kdx::kdxkeydef_def k{};
  k.numsegs = 3;
  k.keysegs[0] = {0, 6, 1};     // char
  k.keysegs[1] = {6, 16, 35};   // r128
  k.keysegs[2] = {22, 8, 41};   // rfa
  std::vector<uint8_t> rec(30, 0);
  std::memcpy(rec.data(), "AB  \x01\x02", 6);
  const int64_t whole = 12, frac = 5000000000000000;
  std::memcpy(rec.data() + 6, &whole, 8);
  std::memcpy(rec.data() + 14, &frac, 8);
  const uint32_t blk = 77;
  const uint16_t rn = 3, sq = 9;
  std::memcpy(rec.data() + 22, &blk, 4);
  std::memcpy(rec.data() + 26, &rn, 2);
  std::memcpy(rec.data() + 28, &sq, 2);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* f = ::open_memstream(&text, &size);
  kdx_dump_key_value(&k, rec.data(), static_cast<uint32_t>(rec.size()), "Key id", 2, f);
  const int64_t seven = 7, zero = 0;
  std::memcpy(rec.data() + 6, &seven, 8);
  std::memcpy(rec.data() + 14, &zero, 8);
  kdx_dump_segment_value(&k.keysegs[1], rec.data(), static_cast<uint32_t>(rec.size()), "R: ", 0, f);
  kdx_dump_segment_value(&k.keysegs[1], rec.data(), 6, "Cut: ", 0, f);
  std::fclose(f);
  EXPECT_EQ(std::string(text),
            "  Key id\n"
            "     Segment 0 Value: \"AB  \"\n"
            "     Segment 1 Value: 12.5\n"
            "     Segment 2 Value: Blk#: 77 rec#: 3seq#: 9\n"
            "R: 7.0\n"
            "Cut: 0.0\n");
  std::free(text);
  kdx_dump_key_value(&k, rec.data(), 30, "nothing", 0, nullptr);
}

}  // namespace
}  // namespace tv::tools
