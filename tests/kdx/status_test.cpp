// Status codes, their texts and their run-time error numbers.
#include <gtest/gtest.h>

#include <cstring>

#include "kdx/status.h"

namespace tv::kdx {
namespace {

TEST(KdxStatus, TableHoldsEveryCodeOnceWithItsText) {
  EXPECT_EQ(kdx_status_count(), 106u);
  struct Case {
    KDX_STATUS code;
    const char* text;
  } cases[] = {
      {1, "Successful"},
      {5, "Successful - Bad primary prologue"},
      {13, "Successful - Lock Granted"},
      {0, "KDX Generic Error"},
      {8, "KDX Error - Data only paritally read"},
      {52, "KDX Error - Existing key overlaps attempted record update speficication"},
      {116, "KDX Error - Record Not Found"},
      {154, "KDX Error - Requested data is never caches"},
      {230, "KDX SORT Error writing to temporary file"},
      {234, "KDX error - Running incompatible versions of tarvex components (old and new 32 bit versions and or "
            "32 bit and 64 bit versions) at the same time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    char buf[kKdxStatusTextMax];
    EXPECT_EQ(kdx_status_text(buf, c.code), 1u);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(KdxStatus, UnknownStatusGivesZeroAndAnEmptyText) {
  for (KDX_STATUS s : {999u, 12u, 58u, 236u}) {
    char buf[kKdxStatusTextMax] = "junk";
    EXPECT_EQ(kdx_status_text(buf, s), 0u);
    EXPECT_STREQ(buf, "");
  }
}

TEST(KdxStatus, SuccessIsBitZero) {
  EXPECT_TRUE(kdx_ok(ks::BADPRIMARYPLG));   // a success although it speaks of a bad prologue
  EXPECT_TRUE(kdx_ok(ks::LOCKNOTNEEDED));
  EXPECT_FALSE(kdx_ok(ks::GENERIC));
  EXPECT_FALSE(kdx_ok(ks::CRCERR));
}

TEST(KdxStatus, RuntimeErrorPairs) {
  struct Case {
    KDX_STATUS status;
    int error;
  } cases[] = {
      {1, 0},     {7, 0},     {5, 0},     {10, 353},  {24, 314},  {26, 309},  {40, 313},  {66, 310},
      {62, 324},  {74, 311},  {68, 245},  {108, 245}, {110, 246}, {28, 313},  {234, 319}, {48, 324},
      {0, 324},   {116, 324}, {196, 324},
      // seek and read failures are I/O errors, never "Record not found"
      {30, 324},  {32, 324},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(kdx_status_to_runtime_error(c.status), c.error);
  }
}

TEST(KdxStatus, LastStatusKeepsTheLastAndTheLastError) {
  (void)kdx_status_to_runtime_error(66);
  (void)kdx_status_to_runtime_error(3);
  const KdxLastStatus s = kdx_last_status();
  EXPECT_EQ(s.last[0], 3u);
  EXPECT_EQ(s.last[1], 3u);
  EXPECT_EQ(s.last_error, 66u);
}

}  // namespace
}  // namespace tv::kdx
