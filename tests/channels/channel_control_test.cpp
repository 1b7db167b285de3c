// Channel control: refused values leave the setting as it was; the channel
// number is checked before anything is done; the capability text, the named
// attributes and the status dump.
#include "channels/channel_control.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "channels/console_attribute.h"
#include "channels/console_channel.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

class ChannelControl : public ChannelTest {
 protected:
  // Opens #n on a scratch file with the given access (0 input, 2 output).
  void open(int n, const std::string& name, int mode) {
    if (mode == 0) {
      std::FILE* f = std::fopen(temp_path(name).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("line\n", f);
      std::fclose(f);
    }
    OpenRequest r;
    r.mode = mode;
    ASSERT_EQ(channel$open_user(n, temp_path(name), r), 0);
  }
  int set(int n, int item, int32_t value) {
    ControlArgument a;
    a.value = value;
    return channel$control_mapped(n, item, a);
  }
  int32_t ask(int n, int item) {
    ControlArgument a;
    EXPECT_EQ(channel$control_mapped(n, item, a), 0);
    return a.value;
  }
};

// The console attribute: highlighted and normal again through item 70, read
// back with item 69. Without a window the saved font name is empty (SID 0);
// without the console on LUN 0 the operations answer -1.
TEST_F(ChannelControl, ConsoleAttributeAndFontName) {
  EXPECT_EQ(console$attr_set2(), 0);
  EXPECT_EQ(ask(0, 69), kConsoleAttrHighlight);
  EXPECT_EQ(console$attr_set1(), 0);
  EXPECT_EQ(ask(0, 69), kConsoleAttrNormal);
  ASSERT_EQ(runtime::str$copy_text(&console_font_name(), 3, "old"), 0);
  EXPECT_EQ(console$fetch_text(), 0);
  EXPECT_EQ(console_font_name().length, 0);
  EXPECT_EQ(console_font_name().SID, 0);
  console$forget_current();
  EXPECT_EQ(console$attr_set1(), -1);
  EXPECT_EQ(console$attr_set2(), -1);
  EXPECT_EQ(console$fetch_text(), -1);
}

TEST_F(ChannelControl, RefusedValuesChangeNothing) {
  open(1, "out.txt", 2);
  ASSERT_EQ(set(1, 0, 40), 0);  // margin 40
  ASSERT_EQ(set(1, 1, 10), 0);  // zone 10
  struct Case {
    int item;
    int32_t value;
    int status;
    int ask_item;
    int32_t kept;
  } const cases[] = {
      {0, 9, status::BADSETMARGIN, 15, 40},  // margin below the zone
      {1, 0, status::BADSETZONE, 16, 10},    // zone 0
      {1, 41, status::BADSETZONE, 16, 10},   // zone above the margin
      {5, -2, status::BADTMO, 54, -1},       // time-out below -1
      {62, 2, 0, 61, 0},                     // mouse flag: only 0 and 1 are stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(set(1, c.item, c.value), c.status);
    EXPECT_EQ(ask(1, c.ask_item), c.kept);
  }
  EXPECT_EQ(set(1, 5, -1), 0);  // -1 is a valid time-out
  EXPECT_EQ(set(1, 1, 40), 0);  // zone up to the margin
}

TEST_F(ChannelControl, ChannelNumberCheckedFirst) {
  ControlArgument a;
  EXPECT_EQ(channel$control_mapped(300, 15, a), status::BADCHANNEL);
  EXPECT_EQ(channel$control_mapped(-1, 15, a), status::BADCHANNEL);
  EXPECT_EQ(channel$control_mapped(7, 15, a), status::FILENOTOPEN);
  EXPECT_EQ(channel$control_mapped(7, 0, a), status::FILENOTOPEN);
}

TEST_F(ChannelControl, CurrentOfTheWrongLengthIsRefused) {
  open(1, "in.txt", 0);
  ControlArgument a;
  ASSERT_EQ(channel$control_mapped(1, 17, a), 0);
  const std::string current = a.text;
  EXPECT_EQ(static_cast<int32_t>(current.size()), ask(1, 29));
  a.text = current + "x";
  EXPECT_EQ(channel$control_mapped(1, 2, a), status::BADCURRENT);
  a.text = current;
  EXPECT_EQ(channel$control_mapped(1, 2, a), 0);
}

TEST_F(ChannelControl, CapabilityAndNamedAttributes) {
  open(1, "in.txt", 0);
  open(2, "out.txt", 2);
  ControlArgument a;
  ASSERT_EQ(channel$control_mapped(1, 35, a), 0);
  EXPECT_EQ(a.text, "INPUT");
  ASSERT_EQ(channel$control_mapped(2, 35, a), 0);
  EXPECT_EQ(a.text, "OUTPUT");
  a.text = "name";
  EXPECT_EQ(channel$control_mapped(1, 73, a), status::NOTALLOWED);  // a plain file has no named attributes
  EXPECT_EQ(channel$control_mapped(1, 75, a), status::NOTALLOWED);
  a.value = 0;
  ASSERT_EQ(channel$control_mapped(1, 69, a), 0);
  EXPECT_EQ(a.value, -1);  // a console setting asked of a file channel
}

TEST_F(ChannelControl, DataStringAndQueryStringLimit) {
  open(1, "out.txt", 2);
  ControlArgument a;
  a.text = "payload";
  ASSERT_EQ(channel$control_mapped(1, 80, a), 0);
  a.text.clear();
  ASSERT_EQ(channel$control_mapped(1, 79, a), 0);
  EXPECT_EQ(a.text, "payload");
  a.text.assign(kQueryStringMax, 'q');
  EXPECT_EQ(channel$control_mapped(1, 81, a), 0);
  a.text.push_back('q');
  EXPECT_EQ(channel$control_mapped(1, 81, a), status::STROVF);
  EXPECT_EQ(control_globals().query_string.size(), static_cast<size_t>(kQueryStringMax));
}

TEST_F(ChannelControl, StatusDumpListsOpenChannels) {
  open(3, "dumped.txt", 2);
  const std::string dump = channel$status_dump_text(-1);
  EXPECT_EQ(dump.rfind("Last status: ", 0), 0u);
  EXPECT_NE(dump.find("\nchannel: 000 "), std::string::npos);
  EXPECT_NE(dump.find("\nchannel: 003 status: "), std::string::npos);
  EXPECT_NE(dump.find("dumped.txt"), std::string::npos);
  EXPECT_NE(dump.find("output "), std::string::npos);
  EXPECT_NE(dump.find("  pagelen: "), std::string::npos);
}

}  // namespace
}  // namespace tv::channels
