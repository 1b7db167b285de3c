// A main frame for the tests of its requests: made fresh for each test and
// destroyed after it, with requests sent through its own dispatch table.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "gui/console_colors.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "gui/window_test_support.h"

namespace tv::gui {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    colors$load("");  // no settings file: the default colours
    frame_ = new CTRVMainFrame();
    pump_events();
  }
  void TearDown() override {
    frame_->Destroy();
    pump_events();
  }
  uint32_t request(uint32_t message, uint64_t wparam = 0, uint64_t lparam = 0) {
    return frame_->dispatch(message, wparam, lparam);
  }
  template <typename T>
  static uint64_t address(T* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  }
  // A MESSAGE (7040) of the given kind; the handler frees the record.
  void message_line(const std::string& text, int kind = 0, int seconds = 0, int hold = 0) {
    auto* r = new MessageLineRequest;
    r->text = text;
    r->kind = kind;
    r->seconds = seconds;
    r->hold = hold;
    request(7040, 0, address(r));
  }
  // An error balloon (7042).
  void error_balloon(const std::string& text, int seconds = 0) {
    auto* r = new MessageLineRequest;
    r->text = text;
    r->kind = 1;
    r->seconds = seconds;
    request(7042, 0, address(r));
  }
  CTRVMainFrame* frame_ = nullptr;
};

}  // namespace tv::gui
