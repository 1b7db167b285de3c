// The runtime's small OS services: start-up check, GUIDs, system texts, the
// window title and bell, refresh throttle, instances, privileges, CGI fields and
// the debugger output cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/capabilities.h"
#include "runtime/debugger_link.h"
#include "runtime/instances.h"
#include "runtime/privileges.h"
#include "runtime/signal_error.h"
#include "runtime/small_services.h"
#include "runtime/startup_check.h"
#include "runtime/symbols.h"
#include "runtime/system_items.h"
#include "runtime/window_requests.h"

namespace tv::runtime {
namespace {

TEST(StartupCheck, TemporaryFoldersAreRefused) {
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"C:\\Users\\me\\AppData\\Local\\Temp\\x.tvsrc", true},
      {"/home/me/TEMP/x.tvsrc", true},
      {"/home/me/Temporary Files/x.tvsrc", true},
      {"\\\\server\\temporary\\x.tvrun", true},
      {"/data/temporal/x.tvsrc", false},
      {"/tmp/x.tvsrc", false},
      {"/tmp/run/x.tvsrc", false},
      {"/home/me/attempt/x.tvsrc", false},
      {"x.tvsrc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_temporary_folder(c.name), c.refused);
  }
  std::string shown;
  set_refusal_dialog([](std::string_view markup) { ASSERT_NE(markup.find("Okay"), std::string_view::npos); });
  EXPECT_EQ(refuse_temp_folder_run("/x/Temp/PROG.TVRUN"), 0);
  EXPECT_EQ(run_file_flag, 1);
  EXPECT_EQ(refuse_temp_folder_run("/x/prog.tvsrc"), 1);
  EXPECT_EQ(run_file_flag, 0);
  set_refusal_dialog(nullptr);
}

TEST(StartupCheck, SetDefaultToAMissingFolderRaises282) {
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  try {
    set_default_directory("/no/such/folder/here");
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), 282);
  }
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  set_default_directory("/");
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, "/");
  ASSERT_EQ(::chdir(before), 0);
}

TEST(SmallServices, GuidForms) {
  const struct {
    int type;
    int length;
  } cases[] = {{0, 22}, {1, 32}, {2, 36}, {3, 38}, {-1, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    char buffer[48] = {};
    int32_t size = c.length - 1;
    EXPECT_EQ(guid_text(buffer, &size, c.type), 0);
    EXPECT_EQ(size, c.length - 1);
    size = 100;
    EXPECT_EQ(guid_text(nullptr, &size, c.type), 1);
    EXPECT_EQ(size, c.length);
    ASSERT_EQ(guid_text(buffer, &size, c.type), 1);
    if (c.type == 0) {
      const std::string s(buffer, 22);
      EXPECT_EQ(s.find_first_of("+/="), std::string::npos) << s;
    } else if (c.type > 0) {
      EXPECT_EQ(std::strlen(buffer), size_t(c.length));
    }
    if (c.type == 2) {
      EXPECT_EQ(buffer[14], '4');  // version 4
    }
  }
  int32_t size = 40;
  EXPECT_EQ(guid_text(nullptr, &size, 7), 0);
}

TEST(SmallServices, EmailTemporaryFilesCount) {
  std::string a, b;
  ASSERT_EQ(email_temp_file(&a), 1);
  ASSERT_EQ(email_temp_file(&b), 1);
  const auto number = [](const std::string& s) { return std::stoi(s.substr(s.rfind("email") + 5)); };
  EXPECT_GT(number(b), number(a));
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

TEST(SmallServices, SoundNamesAndStop) {
  static int stops = 0;
  sound_hooks().stop = [] { ++stops; };
  std::string played;
  EXPECT_EQ(play_sound("", 9, &played), 0);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(play_sound("@chime.wav", 0, &played), 0);
  EXPECT_EQ(played.substr(played.size() - 10), "/chime.wav");
  EXPECT_EQ(played[0], '/');
  sound_hooks().stop = nullptr;
}

TEST(SystemItems, MessageTexts) {
  std::string text;
  EXPECT_EQ(system_message_text(2, 512, &text), 0);
  EXPECT_EQ(text, "No such file or directory");
  EXPECT_EQ(system_message_text(987654, 512, &text), 0);
  EXPECT_EQ(text, "Unknown system text.");
  EXPECT_EQ(system_message_text(2, 5, &text), 0);
  EXPECT_EQ(text, "No su");
}

TEST(SystemItems, WindowTitleLimit) {
  EXPECT_EQ(set_window_title(std::string(2047, 't')), 0);
  EXPECT_EQ(set_window_title(std::string(2048, 'x')), -1);
  std::string title;
  ASSERT_EQ(system_text_item(&title, 4096, kItemWindowTitle), 0);
  EXPECT_EQ(title, std::string(2047, 't'));
}

TEST(SystemItems, IdentityItems) {
  std::string name;
  ASSERT_EQ(system_text_item(&name, 512, kItemUserName), 0);
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name.back(), ' ');
  char word[4];
  int32_t length = 1;
  ASSERT_EQ(system_query_item(kItemGroupFlags, word, &length), 0);
  EXPECT_EQ(length, 4);
  uint32_t flags;
  std::memcpy(&flags, word, 4);
  EXPECT_NE(flags & 2, 0u);
  EXPECT_EQ(system_query_item(999, word, &length), -1);
}

TEST(SystemItems, ClipboardKeepsTextToItsNul) {
  EXPECT_EQ(clipboard$put_text(std::string("abc\0def", 7)), 0);
  EXPECT_EQ(clipboard$get_text(), "abc");
  EXPECT_EQ(clipboard$put_text(""), 0);
  EXPECT_EQ(clipboard$get_text(), "");
}

TEST(SystemItems, BellSoundsOncePerSecond) {
  static int64_t now = 1000;
  window_service_hooks().run_timer_tenths = [] { return now; };
  EXPECT_TRUE(console_beep());  // the first request always sounds
  now += 5;
  EXPECT_FALSE(console_beep());
  now += 5;  // 10 tenths after the first, but only 5 after the last request
  EXPECT_FALSE(console_beep());
  now += 10;
  EXPECT_TRUE(console_beep());
  window_service_hooks().run_timer_tenths = nullptr;
}

TEST(WindowRequests, EverySixthTenthForcesAFullRefresh) {
  static int64_t now = 0;
  static uint64_t last_full = 99;
  window_request_hooks().run_timer_tenths = [] { return now; };
  window_request_hooks().send = [](uint32_t message, uint64_t, uint64_t full) -> uint32_t {
    EXPECT_EQ(message, kRequestStatusRefresh);
    last_full = full;
    return 0;
  };
  window$reset_refresh_state();
  for (int i = 1; i <= 6; ++i) {
    now = i;
    (void)window$post_status_refresh(1);
    EXPECT_EQ(last_full, i == 6 ? 1u : 0u) << i;
  }
  for (int i = 0; i < 6; ++i) {
    (void)window$post_status_refresh(1);  // the same tenth
    EXPECT_EQ(last_full, 0u);
  }
  scroll_refresh_pending.store(1);
  (void)window$post_status_refresh(1);
  EXPECT_EQ(last_full, 1u);
  window_request_hooks() = WindowRequestHooks{};
}

TEST(WindowRequests, ErrorTextsGoToTheDebuggerWhenOneIsAttached) {
  static std::string got;
  static int balloons = 0;
  window_request_hooks().show_error_balloon = [](int, std::string_view) { ++balloons; };
  (void)message_line$route(3, "one");
  EXPECT_EQ(balloons, 1);
  debugger_link_hooks().active = [] { return true; };
  debugger_link_hooks().output = [](std::string_view text, std::string_view category, bool, std::string_view, int32_t) {
    got = std::string(category) + ":" + std::string(text);
  };
  (void)message_line$route(3, "two");
  EXPECT_EQ(got, "stderr:two");
  EXPECT_EQ(balloons, 1);
  debugger_link_hooks() = DebuggerLinkHooks{};
  window_request_hooks() = WindowRequestHooks{};
}

TEST(DebuggerLink, LongOutputIsCut) {
  EXPECT_EQ(dbg$output_text(std::string(kDebugOutputLimit, 'x')).size(), kDebugOutputLimit);
  const std::string cut = dbg$output_text(std::string(kDebugOutputLimit + 1, 'x'));
  EXPECT_EQ(cut.size(), kDebugOutputLimit);
  EXPECT_EQ(cut.substr(cut.size() - 16), " ... (truncated)");
}

TEST(Instances, OnlyTv4glProcessesCount) {
  EXPECT_EQ(pid_text(1234), "00001234");
  EXPECT_EQ(pid_text().size(), 8u);
  EXPECT_FALSE(is_tv4gl_process(static_cast<int32_t>(::getpid())));  // the test binary
  EXPECT_FALSE(is_tv4gl_process(0));
  EXPECT_FALSE(is_tv4gl_process(-5));
  set_instance_store_setter(nullptr);
  EXPECT_EQ(instance$send_command("cmd_00000001", "$show all"), -1);
  static std::string stored;
  set_instance_store_setter([](const char* k, const char* v) {
    stored = std::string(k) + "=" + v;
    return true;
  });
  EXPECT_EQ(instance$send_command("cmd_00000001", "$stats on"), 0);
  EXPECT_EQ(stored, "cmd_00000001=$stats on");
  EXPECT_EQ(instance$send_command("", "$stats on"), -1);
  EXPECT_EQ(instance$send_command(std::string(128, 'k'), "v"), -1);
  set_instance_store_setter(nullptr);
}

TEST(Privileges, ListHoldsPermittedCapabilitiesOnly) {
  platform::CapabilitySets sets;
  ASSERT_EQ(platform::capabilities_read(&sets), 0);
  const std::string list = privilege$list();
  EXPECT_EQ(list.find(' '), std::string::npos);
  EXPECT_EQ(list.empty(), sets.permitted == 0);
  EXPECT_EQ(platform::capability_number("CAP_SYS_TIME"), 25);
  EXPECT_EQ(platform::capability_number("sys_time"), 25);
  EXPECT_EQ(platform::capability_number("cap_no_such"), -1);
  EXPECT_EQ(platform::capability_name(0), "cap_chown");
  // A capability not held cannot be raised.
  if ((sets.permitted >> 25 & 1) == 0) {
    EXPECT_EQ(platform::capability_set_effective(25, true), EPERM);
  }
}

TEST(Symbols, FormAndEnvironmentFields) {
  cgi$set_request_data("&a=1&ab=2&x=x%41y+z&e=%4", "\nREMOTE_ADDR=10.0.0.1\nQUERY_STRING=q=1");
  const struct {
    const char* name;
    const char* value;
  } form[] = {{"ab", "2"}, {"a", "1"}, {"b", ""}, {"x", "xAy z"}, {"query:ab", "2"}, {"e", "%4"},
              {"CGI_ALL_FORM_DATA", "&a=1&ab=2&x=x%41y+z&e=%4"}};
  for (const auto& c : form) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cgi$field_in_form(c.name, 100), c.value);
  }
  EXPECT_EQ(cgi$field_in_form("x", 4), "xA");  // the raw value is bounded first
  EXPECT_EQ(cgi$field_in_env("REMOTE_ADDR", 100), "10.0.0.1");
  EXPECT_EQ(symbol$lookup("env:REMOTE_ADDR", 0), "10.0.0.1");
  EXPECT_EQ(symbol$lookup("env:QUERY_STRING", 0), "a=1&ab=2&x=x%41y+z&e=%4");
  EXPECT_EQ(symbol$lookup("cgi:ab", 0), "2");
  EXPECT_EQ(symbol$lookup("ab", 1), "2");
  cgi$set_request_data("", "");
  EXPECT_EQ(symbol$lookup("env:REMOTE_ADDR", 0), "");
  ::setenv("TV_SYMBOL_TEST", "from env", 1);
  EXPECT_EQ(symbol$lookup("  OS:TV_SYMBOL_TEST", 0), "from env");
  EXPECT_EQ(symbol$lookup("dns:localhost", 0), "127.0.0.1");
  EXPECT_EQ(symbol$lookup("dns:no-such-host.invalid", 0), "");
}

}  // namespace
}  // namespace tv::runtime
