// The run-file container: round trips through writer and reader, the
// required-section seal, the item and block limits, damaged code text and
// the password keys.
#include "compiler/run_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::compiler {
namespace {

struct Written {
  std::vector<std::string> lines;
  TVRUN_CTX ctx;
};

// A container file: preamble, required lines, the items as code text.
std::vector<std::string> write_file(const std::vector<std::string>& required, const std::vector<std::string>& items,
                                    std::string_view password = {}) {
  std::vector<std::string> lines;
  TVRUN_CTX ctx;
  tvrun$alloc(ctx, kWriterHeaderSize);
  tvrun$init_plain_header(ctx);
  ctx.write_line = [&lines](std::string_view l) {
    lines.emplace_back(l);
    return 0;
  };
  EXPECT_EQ(tvrun$put_record(ctx, "preamble"), kTvrunOk);
  EXPECT_EQ(tvrun$put_record(ctx, "$required"), kTvrunOk);
  for (const auto& r : required) EXPECT_EQ(tvrun$put_record(ctx, r), kTvrunOk);
  EXPECT_EQ(tvrun$put_record(ctx, "$end_required"), kTvrunOk);
  if (!password.empty()) {
    const PasswordKeys k = deploy$password_keys(password);
    tvrun$set_keys(ctx, k.key1, k.key2);
    EXPECT_EQ(tvrun$make_keyed(ctx, k.check), kTvrunOk);
  }
  EXPECT_EQ(tvrun$put_record(ctx, "$code"), kTvrunOk);
  EXPECT_EQ(tvrun$put_record(ctx, ""), kTvrunOk);
  for (const auto& i : items) EXPECT_EQ(tvrun$put_record(ctx, i), kTvrunOk);
  EXPECT_EQ(tvrun$put_record(ctx, "$end_code"), kTvrunOk);
  EXPECT_EQ(ctx.state, kTvClosed);
  EXPECT_EQ(tvrun$free(ctx), kTvrunOk);
  return lines;
}

// Reads the file back: the status of the first failure (or 52 at the end)
// and the items read.
int read_file(const std::vector<std::string>& lines, std::vector<std::string>& items,
              std::string_view password = {}) {
  TVRUN_CTX ctx;
  tvrun$alloc(ctx, kReaderHeaderSize);
  size_t next = 0;
  ctx.read_line = [&](std::string& l) {
    if (next >= lines.size()) return 245;
    l = lines[next++];
    return 0;
  };
  int rc = tvrun$open_read(ctx);
  if (rc != kTvrunOk) return rc;
  std::string req;
  while ((rc = tvrun$check_header(ctx, req)) == kTvrunOk) {
  }
  if (rc != kTvrunEndRequired) return rc;
  if ((rc = tvrun$read_block(ctx)) != kTvrunOk) return rc;
  if (tvrun$header_keyed(ctx)) {
    const PasswordKeys k = deploy$password_keys(password);
    tvrun$set_keys(ctx, k.key1, k.key2);
  }
  std::string item;
  while ((rc = tvrun$get_item(ctx, kTvrunMaxItem, item)) == kTvrunOk) items.push_back(item);
  return rc;
}

std::vector<std::string> program(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i) items.push_back("PRINT \"line " + std::to_string(i) + "\"; I% * " + std::to_string(i));
  return items;
}

TEST(RunFile, RoundTripsItemsAcrossManyBlocks) {
  const auto items = program(2000);
  const auto lines = write_file({"needs tv4gl", "  indented  "}, items);
  std::vector<std::string> back;
  EXPECT_EQ(read_file(lines, back), kTvrunEndCode);
  EXPECT_EQ(back, items);
  // Every code line but the last of the text is 72 characters.
  size_t code = 0;
  while (lines[code] != "$code") ++code;
  code += 2;
  size_t end = code;
  while (!lines[end].empty()) ++end;
  ASSERT_GT(end - code, 2u);
  for (size_t i = code; i + 1 < end; ++i) EXPECT_EQ(lines[i].size(), 72u) << i;
}

TEST(RunFile, EmptyProgramAndEmptyItems) {
  std::vector<std::string> back;
  EXPECT_EQ(read_file(write_file({}, {}), back), kTvrunEndCode);
  EXPECT_TRUE(back.empty());
}

TEST(RunFile, ItemLimit) {
  TVRUN_CTX ctx;
  tvrun$alloc(ctx, kWriterHeaderSize);
  tvrun$init_plain_header(ctx);
  EXPECT_EQ(tvrun$put_record(ctx, std::string(1933, 'x')), kTvrunItemTooLong);
  const std::vector<std::string> items = {std::string(1932, 'a'), std::string(1932, 'b'), "c"};
  std::vector<std::string> back;
  EXPECT_EQ(read_file(write_file({}, items), back), kTvrunEndCode);
  EXPECT_EQ(back, items);
}

TEST(RunFile, EditedRequiredLinesDoNotLoad) {
  const auto lines = write_file({"alpha", "beta"}, program(50));
  struct Case {
    const char* what;
    std::string from, to;
    bool loads;
  };
  const Case cases[] = {
      {"changed character", "beta", "bets", false},
      {"added character", "beta", "betaa", false},
      {"blanks around", "beta", "   beta  ", true},
      {"byte 200 at the end", "beta", "beta\xc8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto edited = lines;
    for (auto& l : edited)
      if (l == c.from) l = c.to;
    std::vector<std::string> back;
    const int rc = read_file(edited, back);
    if (c.loads) {
      EXPECT_EQ(rc, kTvrunEndCode);
    } else {
      EXPECT_TRUE(rc % 2 == 0 && rc != kTvrunEndCode) << rc;
    }
  }
  // A removed required line.
  auto removed = lines;
  for (size_t i = 0; i < removed.size(); ++i)
    if (removed[i] == "alpha") removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(i));
  std::vector<std::string> back;
  EXPECT_NE(read_file(removed, back), kTvrunEndCode);
}

TEST(RunFile, DamagedCodeTextFails) {
  const auto lines = write_file({}, program(300));
  size_t code = 0;
  while (lines[code] != "$code") ++code;
  // Flip one character in several places of the code text: never a silent success.
  for (size_t at = code + 3; at < lines.size() && !lines[at].empty(); at += 3) {
    auto damaged = lines;
    char& c = damaged[at][10];
    c = c == 'A' ? 'B' : 'A';
    std::vector<std::string> back;
    const int rc = read_file(damaged, back);
    EXPECT_TRUE(rc % 2 == 0 && rc != kTvrunEndCode) << at << " " << rc;
  }
  // A truncated file (no closing empty line) fails too.
  auto cut = lines;
  cut.resize(code + 4);
  std::vector<std::string> back;
  EXPECT_EQ(read_file(cut, back), kTvrunReadFailed);
}

TEST(RunFile, PasswordProtected) {
  const auto items = program(200);
  const auto lines = write_file({}, items, "SECRET42");
  std::vector<std::string> back;
  EXPECT_EQ(read_file(lines, back, "SECRET42"), kTvrunEndCode);
  EXPECT_EQ(back, items);
  back.clear();
  EXPECT_NE(read_file(lines, back, "SECRET43"), kTvrunEndCode);
}

TEST(RunFile, PasswordKeysAndFilter) {
  EXPECT_EQ(password_dialog_filter("se-cret 42\x1azz"), "SECRET42");
  const PasswordKeys a = deploy$password_keys("SECRET42");
  const PasswordKeys b = deploy$password_keys(password_dialog_filter("secret 42"));
  EXPECT_EQ(a.key1, b.key1);
  EXPECT_EQ(a.key2, b.key2);
  EXPECT_EQ(a.check, b.check);
  EXPECT_LT(a.check, 1024u);
  const PasswordKeys none = deploy$password_keys("");
  EXPECT_EQ(none.key1, 0);
  EXPECT_EQ(none.key2, 0);
  EXPECT_EQ(none.check, 0u);
}

TEST(RunFile, TrimAndKinds) {
  EXPECT_EQ(tvrun$trim(" \t$code\r"), "$code");
  EXPECT_EQ(tvrun$trim("\x80x\xff"), "x");
  EXPECT_EQ(tvrun$classify(tvrun$trim("   ")), kRecEmpty);
  EXPECT_EQ(tvrun$classify("$CODE"), kRecText);
  EXPECT_EQ(tvrun$classify("$end_required"), kRecEndRequired);
}

TEST(RunFile, KeywordOutOfPlaceIsRefused) {
  TVRUN_CTX ctx;
  tvrun$alloc(ctx, kWriterHeaderSize);
  tvrun$init_plain_header(ctx);
  ctx.write_line = [](std::string_view) { return 0; };
  EXPECT_EQ(tvrun$put_record(ctx, "$code"), kTvrunBadState);
  EXPECT_EQ(tvrun$put_record(ctx, "$required"), kTvrunOk);
  EXPECT_EQ(tvrun$put_record(ctx, "$required"), kTvrunBadState);
  EXPECT_EQ(tvrun$free(ctx), kTvrunBadState);
}

TEST(RunFile, BlocksSplitBelowTheLimit) {
  // Items of 1021 bytes: two make 2046 bytes (kept), a third starts a new
  // block; the file reads back whatever the split.
  const std::vector<std::string> items(7, std::string(1021, 'q'));
  std::vector<std::string> back;
  EXPECT_EQ(read_file(write_file({}, items), back), kTvrunEndCode);
  EXPECT_EQ(back, items);
}

}  // namespace
}  // namespace tv::compiler
