// The table layer's channel link as channel$install_hooks leaves it: every
// entry filled, so no structure operation of a program that installed the
// channel layer can reach an empty one (an entry added to the link but not to
// install_table_link fails here).
#include <gtest/gtest.h>

#include <cstring>

#include "channels/channel_table.h"
#include "tables/channel_link.h"

namespace tv::channels {
namespace {

TEST(TableLink, InstallFillsEveryEntry) {
  tables::channel_link::hooks() = tables::channel_link::Hooks{};
  channel$install_hooks();
  // The link holds function pointers only: read it as an array of them.
  using Entry = void (*)();
  static_assert(sizeof(tables::channel_link::Hooks) % sizeof(Entry) == 0);
  constexpr size_t kEntries = sizeof(tables::channel_link::Hooks) / sizeof(Entry);
  Entry entries[kEntries];
  std::memcpy(entries, &tables::channel_link::hooks(), sizeof entries);
  for (size_t i = 0; i < kEntries; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
}

}  // namespace
}  // namespace tv::channels
