// The frame's message balloons (see balloon_messages.h): showing a message,
// updating the balloon that shows, queueing behind a sticky one, draining the
// queue when it closes (7045) or on timer 10, and the error beep's interval.
#include "gui/balloon_messages.h"

#include <deque>
#include <string>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "channels/console_channel.h"
#include "channels/sarray.h"
#include "gui/balloon_help.h"
#include "gui/components.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "gui/text_measure.h"
#include "interp/window_bridge.h"
#include "platform/clock.h"

namespace tv::gui {

namespace {

constexpr size_t kMaxQueued = 100;       // at most the newest 100 are considered
constexpr long long kBeepInterval = 50;  // tenths of a second between error beeps
constexpr int kDrainDelayMs = 100;       // timer 10

// One message waiting behind the balloon that shows.
struct Deferred {
  int seconds;
  std::string text;
  wxPoint anchor;
  int kind;
  int hold;
};

struct BalloonState {
  wxWeakRef<BalloonHelp> balloon;  // cleared when the window is destroyed
  bool shown = false;
  bool sticky = false;  // an error, or a message with a display time
  bool is_error = false;
  bool drain_pending = false;  // timer 10 is set
  std::deque<Deferred> deferred;
  wxTimer* drain_timer = nullptr;
  long long last_beep = -1000;  // tenths
  int beeps = 0;
  long long (*clock)() = nullptr;
  bool (*minimised)(const CTRVMainFrame&) = nullptr;
};
BalloonState& state() {
  static BalloonState s;
  return s;
}

long long now_tenths() {
  BalloonState& s = state();
  return s.clock != nullptr ? s.clock() : static_cast<long long>(platform::tick_ms() / 100);
}

wxColour colour_of(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
wxColour background_for(int kind) { return colour_of(channels::color_table()[kind != 0 ? 6 : 7]); }

// The two characters backslash n become a line break.
std::string with_line_breaks(std::string text) {
  for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
  return text;
}

void drain_queue(CTRVMainFrame& frame);

void start_drain_timer(CTRVMainFrame& frame) {
  BalloonState& s = state();
  if (s.drain_timer == nullptr) {
    s.drain_timer = new wxTimer();
    s.drain_timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
      if (CTRVMainFrame* f = main_frame()) drain_queue(*f);
    });
  }
  (void)frame;
  s.drain_pending = true;
  s.drain_timer->StartOnce(kDrainDelayMs);
}

// The preparation of a new or reused balloon; seconds and text are adjusted.
void prepare(CTRVMainFrame& frame, int kind, int* seconds, std::string* text) {
  BalloonState& s = state();
  s.sticky = kind != 0 || *seconds != 0;
  if (kind != 0) {
    const long long now = now_tenths();
    if (now - s.last_beep > kBeepInterval) {
      wxBell();
      ++s.beeps;
    } else {
      *seconds = 0;  // a second error within the interval neither beeps nor stays
    }
    s.last_beep = now;
  }
  *text = with_line_breaks(*text);
  if (*seconds == 0) start_drain_timer(frame);
  s.is_error = kind != 0;
}

bool minimised(const CTRVMainFrame& frame) {
  return state().minimised != nullptr ? state().minimised(frame) : frame.IsIconized();
}

void frame_takes_focus(CTRVMainFrame& frame) {
  if (!minimised(frame)) frame.SetFocus();
}

// CTRVMainFrame::UpdateBalloon.
void update_balloon(CTRVMainFrame& frame, std::string text, int kind, int seconds) {
  BalloonState& s = state();
  BalloonHelp* b = s.balloon.get();
  if (b == nullptr) return;
  prepare(frame, kind, &seconds, &text);
  b->set_icon(kind != 0 ? BalloonHelp::Icon::kError : BalloonHelp::Icon::kInformation);
  (void)b->set_background(background_for(kind));
  if (frame.statusFont.IsOk()) b->set_content_font(frame.statusFont);
  b->set_content(wx_text(text));
  const wxPoint anchor = balloon$anchor(frame, kind);
  if (anchor != b->anchor()) b->set_anchor(anchor);
  b->reshow(seconds * 1000);
  s.shown = true;
  frame_takes_focus(frame);
}

// Shows queued entries by the rule: held, an error, or the frame not
// minimised; `all` shows every one in turn (timer 10), else the first that
// qualifies (7045). True when one was shown.
bool show_queued(CTRVMainFrame& frame, bool all) {
  BalloonState& s = state();
  bool showed = false;
  while (!s.deferred.empty()) {
    Deferred d = std::move(s.deferred.front());
    s.deferred.pop_front();
    if (s.deferred.size() >= kMaxQueued) continue;  // older than the newest 100
    if (d.hold != 0 || d.kind != 0 || !minimised(frame)) {
      update_balloon(frame, d.text, d.kind, d.seconds);
      showed = true;
      if (!all) break;
    }
  }
  return showed;
}

void drain_queue(CTRVMainFrame& frame) {
  BalloonState& s = state();
  if (s.drain_timer != nullptr) s.drain_timer->Stop();
  s.drain_pending = false;
  (void)show_queued(frame, true);
}

BalloonHelp* make_balloon(CTRVMainFrame& frame) {
  auto* b = new BalloonHelp(&frame);
  b->on_done = [] {
    if (CTRVMainFrame* f = main_frame()) (void)f->dispatch(7045, 0, 0);
  };
  b->on_timeout = [] { state().sticky = false; };
  return b;
}

}  // namespace

wxPoint balloon$anchor(const CTRVMainFrame& frame, int kind) {
  if (!minimised(frame)) {
    const wxPoint origin = frame.GetClientAreaOrigin() + frame.GetScreenPosition();
    const wxSize client = frame.GetClientSize();
    const int caption = std::max(0, wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, &frame));
    return kind != 0 ? wxPoint(origin.x + client.x, origin.y - caption) : wxPoint(origin.x + client.x, origin.y + client.y);
  }
  const wxRect work = wxDisplay(0u).GetClientArea();
  return wxPoint(work.width, kind != 0 ? work.y : work.y + work.height);
}

void balloon$show_message(CTRVMainFrame& frame, std::string_view message, int kind, int hold, int seconds) {
  BalloonState& s = state();
  std::string text(message);
  const bool suppressed = minimised(frame) && kind == 0 && hold == 0;
  if (s.shown) {
    if (s.sticky || s.balloon.get() == nullptr || s.drain_pending) {
      s.deferred.push_back({seconds, text, balloon$anchor(frame, kind), kind, hold});
      return;
    }
    if (!suppressed) update_balloon(frame, text, kind, seconds);
    return;
  }
  if (suppressed) return;
  if (s.balloon.get() != nullptr) {  // the hidden balloon is refilled
    update_balloon(frame, text, kind, seconds);
    return;
  }
  prepare(frame, kind, &seconds, &text);
  BalloonHelp* b = make_balloon(frame);
  s.balloon = b;
  const wxFont* font = frame.statusFont.IsOk() ? &frame.statusFont : nullptr;
  (void)b->create("", wx_text(text), balloon$anchor(frame, kind),
                  kind != 0 ? BalloonHelp::Icon::kError : BalloonHelp::Icon::kInformation, seconds * 1000,
                  background_for(kind), font);
  s.shown = true;
  frame_takes_focus(frame);
}

uint32_t balloon$error_request(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  auto* request = reinterpret_cast<MessageLineRequest*>(static_cast<uintptr_t>(lparam));
  if (request == nullptr) return 0;
  const std::string text = request->text;
  const int seconds = request->seconds;
  delete request;
  channels::typeahead$purge();  // typed-ahead input is not meant for what follows an error
  if (text.empty()) {
    wxBell();
    return 0;
  }
  balloon$show_message(frame, text, 1, 0, seconds);
  return 0;
}

uint32_t balloon$closed_request(CTRVMainFrame& frame, uint64_t, uint64_t) {
  BalloonState& s = state();
  if (!show_queued(frame, false)) {
    s.shown = false;
    s.is_error = false;
  }
  return 0;
}

uint32_t balloon$dismiss_request(CTRVMainFrame&, uint64_t, uint64_t) {
  BalloonState& s = state();
  if (s.shown && s.balloon.get() != nullptr) s.balloon->hide_balloon(true);
  return 0;
}

uint32_t balloon$state_request(CTRVMainFrame&, uint64_t, uint64_t lparam) {
  const BalloonState& s = state();
  if (lparam != 0) *reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(lparam)) = (s.is_error && s.shown) ? 1 : 0;
  return 0;
}

void balloon$message_line_cleared(CTRVMainFrame&) {
  BalloonState& s = state();
  s.deferred.clear();
  if (s.shown && s.balloon.get() != nullptr) s.balloon->hide_balloon(true);  // 7105
}

void balloon$cancel_all(CTRVMainFrame&) {
  BalloonState& s = state();
  s.deferred.clear();
  if (s.drain_timer != nullptr) s.drain_timer->Stop();
  s.drain_pending = false;
  if (BalloonHelp* b = s.balloon.get()) b->close_balloon();
  s.balloon = nullptr;
  s.shown = false;
  s.sticky = false;
  s.is_error = false;
}

void balloon$post_error(int seconds, std::string_view text) {
  auto* request = new MessageLineRequest;
  request->kind = 1;
  request->seconds = seconds;
  request->text.assign(text.data(), text.size());
  const interp::WindowBridge* bridge = interp::window_bridge();
  if (bridge != nullptr && bridge->on_window_thread()) {
    if (CTRVMainFrame* f = main_frame()) {
      (void)f->dispatch(7042, 0, reinterpret_cast<uint64_t>(request));
      return;
    }
  } else if (wxTheApp != nullptr) {
    wxTheApp->CallAfter([request] {
      if (CTRVMainFrame* f = main_frame()) (void)f->dispatch(7042, 0, reinterpret_cast<uint64_t>(request));
      else delete request;
    });
    return;
  }
  delete request;
}

BalloonHelp* balloon$current() { return state().balloon.get(); }
size_t balloon$queued() { return state().deferred.size(); }
bool balloon$shown() { return state().shown; }
void balloon$set_clock(long long (*tenths)()) { state().clock = tenths; }
void balloon$set_minimised_query(bool (*minimised)(const CTRVMainFrame&)) { state().minimised = minimised; }
int balloon$beeps() { return state().beeps; }

}  // namespace tv::gui
