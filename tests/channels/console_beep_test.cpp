// The console beep's once-a-second rule.
#include "channels/console_beep.h"

#include <gtest/gtest.h>

namespace tv::channels {
namespace {

TEST(ConsoleBeep, AtMostOnceASecond) {
  const struct {
    int64_t at;  // centiseconds
    bool due;
  } steps[] = {{1000, true}, {1050, false}, {1120, false}, {1300, true}, {1399, false}, {1499, true}};
  (void)console$beep_due(0);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(console$beep_due(s.at), s.due);
  }
}

}  // namespace
}  // namespace tv::channels
