// Operations by kind: a table back end registered for its kind receives the
// dispatched operations; without one its kind cannot be opened.
#include "channels/channels.h"

#include <cstring>

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

struct Calls {
  int open = 0, put = 0, read = 0, close = 0, find = 0, by_number = 0;
  int32_t last_number = -1;
} g_calls;

const KindBackend kFake = [] {
  KindBackend k;
  k.open = [](ChannelBlock* b) {
    ++g_calls.open;
    b->reclen = 64;
    b->margin = 64;
    return 0;
  };
  k.put = [](ChannelBlock*) { return ++g_calls.put, 0; };
  k.read = [](ChannelBlock* b) {
    ++g_calls.read;
    std::memcpy(b->record_buffer, "rec", 3);
    b->record_length = 3;
    return 0;
  };
  k.close = [](ChannelBlock*, bool) { return ++g_calls.close, 0; };
  k.find = [](ChannelBlock*) { return ++g_calls.find, 0; };
  k.read_by_number = [](ChannelBlock*, int32_t n) {
    ++g_calls.by_number;
    g_calls.last_number = n;
    return 0;
  };
  return k;
}();

class KindDispatch : public ChannelTest {
 protected:
  void TearDown() override {
    set_kind_backend(runtime::kKindFastFile, nullptr);
    ChannelTest::TearDown();
  }
};

TEST_F(KindDispatch, UnregisteredBackEndCannotOpen) {
  set_kind_backend(runtime::kKindFastFile, nullptr);  // channel$init registered the real one
  int lun = -1;
  EXPECT_EQ(lun$open_internal(&lun, "table", "", runtime::kKindFastFile, 8, 1, 0, 0, ""), tv::status::NOTYETSUP);
  EXPECT_EQ(lun, -1);
}

TEST_F(KindDispatch, RegisteredBackEndGetsTheOperations) {
  g_calls = Calls{};
  set_kind_backend(runtime::kKindFastFile, &kFake);
  int lun = -1;
  ASSERT_EQ(lun$open_internal(&lun, "table", "", runtime::kKindFastFile, 8, 1, 0, 0, ""), 0);
  EXPECT_EQ(g_calls.open, 1);
  ChannelBlock* b = runtime::valid_lun(lun);
  EXPECT_EQ(b->zone, 20);
  EXPECT_EQ(lun$print_text(lun, "row", 2), 0);  // mode 8 has no stream output: one record
  EXPECT_EQ(g_calls.put, 1);
  runtime::DESC_S target;
  runtime::descriptor_init(&target);
  char* p = nullptr;
  ASSERT_EQ(runtime::str$get_buffer(&target, &p, 16), 0);
  int32_t length = 0;
  EXPECT_EQ(runtime::lun$read(&length, lun, &target), 0);
  EXPECT_EQ(std::string(target.text, static_cast<size_t>(target.length)), "rec");
  runtime::str$free(&target);
  int32_t seven = 7;
  EXPECT_EQ(lun$collection_lookup(lun, std::string_view(reinterpret_cast<char*>(&seven), 4)), 0);
  EXPECT_EQ(g_calls.last_number, 7);
  EXPECT_EQ(lun$find(b), tv::status::NOTALLOWED);  // fast files have no FIND
  EXPECT_EQ(lun$close(&lun, false), 0);
  EXPECT_EQ(g_calls.close, 1);
  EXPECT_EQ(lun, -1);
}

TEST_F(KindDispatch, DeleteNeedsModeFour) {
  set_kind_backend(runtime::kKindFastFile, &kFake);
  int lun = -1;
  ASSERT_EQ(lun$open_internal(&lun, "table", "", runtime::kKindFastFile, 1, 0, 0, 0, ""), 0);
  runtime::DESC_S none;
  runtime::descriptor_init(&none);
  EXPECT_EQ(lun$delete(lun, &none), tv::status::NOTALLOWED);
  EXPECT_EQ(lun$update(lun, &none), tv::status::NOTOUTPUT);  // mode 1 is stream output
  EXPECT_EQ(lun$close(&lun, false), 0);
}

TEST_F(KindDispatch, KeySettings) {
  int lun = -1;
  ASSERT_EQ(lun$open_internal(&lun, "layout", "", runtime::kKindLayout, 0, 0, 0, 0, ""), 0);
  ChannelBlock* b = nullptr;
  EXPECT_EQ(lun$set_key(&b, lun, 2, "key", "end", 1, 1), 0);
  EXPECT_EQ(b->key_number, 2);
  EXPECT_EQ(std::string(b->key_value, static_cast<size_t>(b->key_value_length)), "key");
  EXPECT_EQ(b->key_flags & 1, 1);
  lun$clear_key(lun);
  EXPECT_EQ(b->key_value, nullptr);
  EXPECT_EQ(b->partial_key_length, 9999);
  EXPECT_EQ(b->key_flags & 3, 0);
  EXPECT_EQ(lun$close(&lun, false), 0);
}

}  // namespace
}  // namespace tv::channels
