// Text files: opening for input, output and outin (append), reading lines,
// writing records, devices by name, default extensions, safe mode, options.
#include "channels/channels.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "runtime/descriptor.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

class TextFiles : public ChannelTest {
 protected:
  // Reads every line of #n: the texts, then the final status.
  std::vector<std::string> read_all(int n, int* final_status, int room = 256) {
    std::vector<std::string> lines;
    runtime::DESC_S target;
    runtime::descriptor_init(&target);
    for (;;) {
      char* p = nullptr;
      EXPECT_EQ(runtime::str$get_buffer(&target, &p, room), 0);
      int32_t length = 0;
      int st = runtime::lun$read(&length, UserChannelMap[n], &target);
      if (st != 0) {
        *final_status = st;
        break;
      }
      lines.emplace_back(target.text, static_cast<size_t>(target.length));
      if (lines.size() > 100) break;
    }
    runtime::str$free(&target);
    return lines;
  }
  static std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int open(int n, const std::string& name, int mode, int options = 0) {
    OpenRequest r;
    r.mode = mode;
    r.options = options;
    return channel$open_user(n, name, r);
  }
};

TEST_F(TextFiles, ReadsLinesOfFixtures) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
  } cases[] = {
      {"lines.txt", {"first line", "second", "third without end"}},
      {"crlf.txt", {"a", "b"}},
      {"lone_cr.txt", {"x\ry", "z"}},
      {"nul_end.txt", {"ab"}},
      {"empty.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(open(1, data_path(c.file), 0), 0);
    int st = 0;
    EXPECT_EQ(read_all(1, &st), c.lines);
    EXPECT_EQ(st, tv::status::EOFINP);
    ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  }
}

TEST_F(TextFiles, NulSafeChannelKeepsDoubleNuls) {
  ASSERT_EQ(open(1, data_path("nul_end.txt"), 0, runtime::kOpenNulSafe), 0);
  int st = 0;
  std::vector<std::string> lines = read_all(1, &st);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("ab\0\0hidden", 10));
}

TEST_F(TextFiles, LongLineComesInPiecesOfTheRoom) {
  ASSERT_EQ(open(1, data_path("lines.txt"), 0), 0);
  int st = 0;
  std::vector<std::string> lines = read_all(1, &st, 4);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "firs");
  EXPECT_EQ(lines[1], "t li");
  EXPECT_EQ(lines[2], "ne");
}

TEST_F(TextFiles, OutputWritesRecordsSeparatedByCrLf) {
  std::string path = temp_path("out.txt");
  ASSERT_EQ(open(1, path, 2), 0);
  EXPECT_EQ(channel$print_text(1, "a", 2), 0);
  EXPECT_EQ(channel$print_text(1, "b", 2), 0);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  EXPECT_EQ(file_bytes(path), "a\r\nb");
  // Reading it back gives the records.
  ASSERT_EQ(open(1, path, 0), 0);
  int st = 0;
  EXPECT_EQ(read_all(1, &st), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TextFiles, UnformattedOutputHasNoSeparators) {
  std::string path = temp_path("raw.txt");
  ASSERT_EQ(open(1, path, 2, runtime::kOpenUnformatted), 0);
  EXPECT_EQ(channel$print_text(1, "a", 2), 0);
  EXPECT_EQ(channel$print_text(1, "b", 2), 0);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  EXPECT_EQ(file_bytes(path), "ab");
}

TEST_F(TextFiles, OutputTruncatesOutinAppends) {
  std::string path = temp_path("existing.txt");
  { std::ofstream(path, std::ios::binary) << "old1\r\nold2"; }
  ASSERT_EQ(open(1, path, 1), 0);  // outin keeps the file and adds to it
  EXPECT_EQ(channel$print_text(1, "new", 2), 0);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  EXPECT_EQ(file_bytes(path), "old1\r\nold2\r\nnew");
  ASSERT_EQ(open(1, path, 2), 0);  // output empties it
  EXPECT_EQ(channel$print_text(1, "only", 2), 0);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  EXPECT_EQ(file_bytes(path), "only");
  EXPECT_EQ(open(1, path, 6), tv::status::ALREADYEXISTS);  // a must-be-new mode
  EXPECT_EQ(UserChannelMap[1], -1);
}

TEST_F(TextFiles, OutputUnderMissingFoldersCreatesThem) {
  std::string path = temp_path("one/two/deep.txt");
  ASSERT_EQ(open(1, path, 2), 0);
  EXPECT_EQ(channel$print_text(1, "x", 2), 0);
  ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  EXPECT_EQ(file_bytes(path), "x");
}

TEST_F(TextFiles, InputOnlyAndOutputOnlyChannelsRefuseTheOtherWay) {
  ASSERT_EQ(open(1, data_path("lines.txt"), 0), 0);
  EXPECT_EQ(channel$print_text(1, "x", 2), tv::status::NOTOUTPUT);
  ASSERT_EQ(open(2, temp_path("w.txt"), 2), 0);
  runtime::DESC_S target;
  runtime::descriptor_init(&target);
  int32_t length = 0;
  EXPECT_EQ(runtime::lun$read(&length, UserChannelMap[2], &target), tv::status::NOTINPUT);
  // Text channels answer 1 to the record operations they lack; a file open
  // only for writing has nothing to rewind.
  EXPECT_EQ(lun$rewind(UserChannelMap[2]), 1);
  EXPECT_EQ(lun$find(runtime::valid_lun(UserChannelMap[1])), 1);
}

TEST_F(TextFiles, RewindReadsFromTheFirstLineAgain) {
  // Also after the end was reached, and in the middle of a line cut by the room.
  ASSERT_EQ(open(1, data_path("lines.txt"), 0), 0);
  int st = 0;
  const std::vector<std::string> all = {"first line", "second", "third without end"};
  EXPECT_EQ(read_all(1, &st), all);
  EXPECT_EQ(st, tv::status::EOFINP);
  ASSERT_EQ(lun$rewind(UserChannelMap[1]), 0);
  EXPECT_EQ(read_all(1, &st), all);
  ASSERT_EQ(lun$rewind(UserChannelMap[1]), 0);
  std::vector<std::string> pieces = read_all(1, &st, 4);
  ASSERT_GE(pieces.size(), 2u);
  ASSERT_EQ(lun$rewind(UserChannelMap[1]), 0);
  EXPECT_EQ(read_all(1, &st), all);
}

TEST_F(TextFiles, DataSchemeReadsWhatWasWritten) {
  for (const char* name : {"data://", "DATA://"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(open(1, name, 1), 0);
    EXPECT_EQ(channel$print_text(1, "hello", 2), 0);
    int st = 0;
    std::vector<std::string> lines = read_all(1, &st);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "hello");
    ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  }
  // "data://" followed by more is a file name.
  EXPECT_EQ(open(1, "data://more", 0), tv::status::FILENOTFOUND);
}

TEST_F(TextFiles, DefaultExtensionRule) {
  struct Case {
    const char* name;
    const char* def;
    const char* want;
  } cases[] = {
      {"prog", "x.tvsrc", "prog.tvsrc"},    {"prog.txt", "x.tvsrc", "prog.txt"},
      {"dir.v/prog", ".tvsrc", "dir.v/prog.tvsrc"}, {"dir\\prog", ".dat", "dir\\prog.dat"},
      {"prog", "folder.d/noext", "prog"},  {"", ".tvsrc", ""},
      {"prog", "", "prog"},                {".profile", ".txt", ".profile.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[runtime::kNameBufferSize] = {};
    std::strcpy(buffer, c.name);
    file$default_extension(buffer, c.def, static_cast<int32_t>(std::strlen(c.def)));
    EXPECT_STREQ(buffer, c.want);
  }
}

TEST_F(TextFiles, OutputFileName) {
  EXPECT_EQ(output_file$name("/home/u/report.tvsrc"), "/home/u/report_output.txt");
  EXPECT_EQ(output_file$name("noext"), "noext_output.txt");
}

}  // namespace
}  // namespace tv::channels

namespace tv::channels {
namespace {

// A write that fails when the channel closes is answered by CLOSE (never
// reported as success) and the channel is gone all the same.
TEST_F(TextFiles, FailedFinalFlushIsAnsweredByClose) {
  ASSERT_EQ(open(1, temp_path("fail.txt"), 2), 0);
  ASSERT_EQ(channel$print_text(1, "record", 2), 0);
  platform::file_fault_fail_nth(1);  // the flush's write
  int st = lun$close(&UserChannelMap[1], true);
  platform::file_fault_fail_nth(0);
  EXPECT_EQ(st, tv::status::FILEERROR);
  EXPECT_EQ(UserChannelMap[1], -1);
}

TEST_F(TextFiles, FailedReadOpenIsMapped) {
  platform::file_fault_fail_nth(1);
  EXPECT_EQ(open(1, data_path("lines.txt"), 0), tv::status::FILEERROR);
  platform::file_fault_fail_nth(0);
  EXPECT_EQ(UserChannelMap[1], -1);
  EXPECT_EQ(open(1, temp_path(""), 0), tv::status::FILEERROR);  // a folder is no text file
}

// Lines are copied in runs up to their line end; a line end or a line that
// lies across the boundary of two reads from the file comes out the same.
TEST_F(TextFiles, ALineThatFillsTheRoomEndsAtItsCrLf) {
  // A line exactly as long as the reader's room, followed by CR LF, is one
  // record, not the record and an empty one; a CR that is text stays.
  struct Case {
    const char* name;
    int room;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string a(static_cast<size_t>(kTextChunk) - 1, 'a');
  const Case cases[] = {
      {"crlf", 4, "abcd\r\nef\r\n", {"abcd", "ef"}},
      {"lf", 4, "abcd\nef", {"abcd", "ef"}},
      {"cr_text", 4, "abcd\rxy\n", {"abcd", "\rxy"}},
      {"cr_last", 4, "abcd\r", {"abcd", "\r"}},
      {"crlf_at_chunk_end", kTextChunk - 1, a + "\r\nsecond\n", {a, "second"}},
      {"cr_text_at_chunk_end", kTextChunk - 1, a + "\rb\n", {a, "\rb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_path(std::string(c.name) + ".txt");
    {
      std::ofstream out(path, std::ios::binary);
      out << c.bytes;
    }
    ASSERT_EQ(open(1, path, 0), 0);
    int st = 0;
    EXPECT_EQ(read_all(1, &st, c.room), c.lines);
    EXPECT_EQ(st, tv::status::EOFINP);
    ASSERT_EQ(lun$rewind(UserChannelMap[1]), 0);
    EXPECT_EQ(read_all(1, &st, c.room), c.lines);
    ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  }
}

TEST_F(TextFiles, LinesAcrossTheChunkBoundary) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string a(static_cast<size_t>(kTextChunk) - 1, 'a');
  const std::string x(static_cast<size_t>(kTextChunk) - 3, 'x');
  const Case cases[] = {
      {"crlf_split", a + "\r\nsecond\nthird", {a, "second", "third"}},
      {"line_split", x + "\nabcdef\r\n\r\nlast\n", {x, "abcdef", "", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_path(std::string(c.name) + ".txt");
    {
      std::ofstream out(path, std::ios::binary);
      out << c.bytes;
    }
    ASSERT_EQ(open(1, path, 0), 0);
    int st = 0;
    EXPECT_EQ(read_all(1, &st, kTextChunk + 16), c.lines);
    EXPECT_EQ(st, tv::status::EOFINP);
    ASSERT_EQ(lun$close(&UserChannelMap[1], true), 0);
  }
}


}  // namespace
}  // namespace tv::channels
