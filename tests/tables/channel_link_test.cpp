// The channel link without the channel layer: a call through an entry nobody
// filled ends the run with a message naming the entry, never a jump through a
// null pointer. Each case runs in a child with the link and the runtime's
// channel hooks emptied (other tests of this binary install the channel layer).
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "runtime/channel_block.h"
#include "runtime/sys_fail.h"
#include "tables/channel_link.h"
#include "tables/cluster_line_reader.h"

namespace tv::tables {
namespace {

void without_channel_layer() {
  runtime::set_fail_pause_ms(0);
  channel_link::hooks() = channel_link::Hooks{};
  runtime::set_channel_hooks(runtime::ChannelHooks{});
}

TEST(ChannelLinkDeath, UnfilledEntryEndsTheRunNamingIt) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;  // regular expression
  };
  const Case cases[] = {
      {"a cluster import from a user channel", [] {
         LineReader reader(3, {});
         std::string_view line;
         (void)reader.next(line);
       }, "channel link: user_channel_lun was called before the channel layer installed it"},
      {"the kind's read, a runtime hook", [] { (void)channel_link::lun$read_kind(nullptr); },
       "channel link: lun\\$read_kind was called before"},
      {"an entry without a result", [] { channel_link::screen$refresh(); },
       "channel link: screen\\$refresh was called before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(
        {
          without_channel_layer();
          c.call();
        },
        c.message);
  }
}

}  // namespace
}  // namespace tv::tables
