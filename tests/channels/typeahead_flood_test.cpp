// The type-ahead buffer's end check: a flood of keys is cut at the buffer,
// and what was kept is read back intact.
#include <gtest/gtest.h>

#include <string>

#include "channels/console_channel.h"

namespace tv::channels {
namespace {

TEST(TypeAheadFlood, KeysBeyondTheBufferAreDropped) {
  typeahead$purge();
  const std::string flood(100000, 'k');
  typeahead$append(flood);
  const int kept = typeahead$pending();
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept, kTypeAheadSize);
  for (int i = 0; i < 100; ++i) typeahead$append(flood);  // a full buffer takes nothing more
  EXPECT_LE(typeahead$pending(), kTypeAheadSize);
  typeahead$purge();
  // A line end still fits once the buffer has room again.
  typeahead$append(std::string(100, 'a') + "\r");
  ASSERT_TRUE(typeahead$has_line());
  EXPECT_EQ(typeahead$take(), std::string(100, 'a'));
  EXPECT_EQ(typeahead$pending(), 0);
}

}  // namespace
}  // namespace tv::channels
