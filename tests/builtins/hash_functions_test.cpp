// HASH$ fingerprints against checked vectors, and PHASH$'s shape and salting.
#include "builtins/hash_functions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "call_support.h"
#include "platform/installation_key.h"

namespace tv::builtins {
namespace {

using testing::hex;

TEST(HashFunctions, CheckedVectors) {
  struct Case {
    const char* text;
    int type;
    std::string expected;  // hex of the bytes for types 0, 1, 2; the text itself for 3, 4
  } cases[] = {
      {"abc", 2, "315B16639BD154FE"},   {"a", 2, "FC2FC2CCD399689C"},
      {"abc", 1, "5C7A5BF1922C5E9D"},   {"abc", 0, "0000000000000000"},
      {"abc", 3, "60995135CA7A1200"},   {"abc", 4, "9qsoa1jrWNP2qyhrWOtY0_bG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
    const std::string h = hash$compute(c.text, "", 0, c.type);
    EXPECT_EQ(c.type == 3 || c.type == 4 ? h : hex(h), c.expected);
  }
}

TEST(HashFunctions, KeysSeedsAndEmptyText) {
  for (int type : {-1, 0, 1, 2, 3, 4, 5, 9}) EXPECT_EQ(hash$compute("", "k", 7, type), "") << type;
  EXPECT_NE(hash$compute("text", "short", 0, 1), hash$compute("text", "short", 0, 2));  // type 1 pads
  EXPECT_EQ(hash$compute("text", "key rest", 0, 2), hash$compute("text", "key", 0, 2));   // up to the blank
  for (int type : {1, 2, 5}) EXPECT_EQ(hash$compute("t", "k", 5, type), hash$compute("t", "k", 5 + 65536, type));
  for (int type : {3, 4}) EXPECT_NE(hash$compute("t", "k", 5, type), hash$compute("t", "k", 5 + 65536, type));
  const std::string long_text = "a text longer than eight bytes, with a tail";
  EXPECT_EQ(hash$compute(long_text, "k", 1, 4).size(), 24u);
}

// The default key is a setting: the environment overrides the built-in one,
// and an empty value falls back to it.
TEST(HashFunctions, DefaultKeyIsASetting) {
  ::unsetenv(kHashKeySetting);
  EXPECT_EQ(hash$default_key(), kDefaultHashKey);
  ::setenv(kHashKeySetting, "", 1);
  EXPECT_EQ(hash$default_key(), kDefaultHashKey);
  ::setenv(kHashKeySetting, "SITEKEY42", 1);
  EXPECT_EQ(hash$default_key(), "SITEKEY42");
  ::unsetenv(kHashKeySetting);
}

TEST(HashFunctions, PasswordHashIsSaltedFromAPrivateKeyFile) {
  const std::string home = ::testing::TempDir() + "phash_home_" + std::to_string(::getpid());
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  std::string a, b, c;
  ASSERT_EQ(phash$compute("secret", 31415, a), 0);
  ASSERT_EQ(phash$compute("secret", 31415, b), 0);
  ASSERT_EQ(phash$compute("secret", 31416, c), 0);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  struct stat st {};
  ASSERT_EQ(::stat(platform::installation_key_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  std::string empty = "x";
  ASSERT_EQ(phash$compute("", 1, empty), 0);
  EXPECT_EQ(empty, "");
  // Another installation (another key) gives another hash of the same text.
  ::setenv("XDG_CONFIG_HOME", (home + "_other").c_str(), 1);
  ASSERT_EQ(phash$compute("secret", 31415, b), 0);
  EXPECT_NE(a, b);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tv::builtins
