// The OPEN handler's decisions: the access word, the SAFE-mode refusal.
#include "interp/open_handlers.h"

#include <gtest/gtest.h>

namespace tv::interp {
namespace {

TEST(OpenHandler, AccessText) {
  struct Case {
    int code;
    bool has_text;
    const char* text;
    int access;
  } const cases[] = {
      {0, false, "", 0},          {2, false, "", 2},        {0, true, "INPUT", 0},  {0, true, "Output", 2},
      {2, true, "outin", 1},      {0, true, "update", -1},  {0, true, "", -1},      {11, false, "", 11},
      {0, true, "input ", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(open$access(c.code, c.has_text, c.text), c.access);
  }
}

TEST(OpenHandler, SafeModeAllowsOnlyInputWithoutLock) {
  EXPECT_FALSE(open$refused_in_safe_mode(0, false));
  EXPECT_TRUE(open$refused_in_safe_mode(0, true));    // LOCK
  EXPECT_TRUE(open$refused_in_safe_mode(2, false));   // ACCESS OUTPUT
  EXPECT_TRUE(open$refused_in_safe_mode(1, false));   // outin, SIMULATE
  EXPECT_TRUE(open$refused_in_safe_mode(11, false));  // UNIQUE
}

}  // namespace
}  // namespace tv::interp
