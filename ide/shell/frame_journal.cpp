// The keystroke journal's recording and playback (see frame_journal.h).
#include "ide/shell/frame_journal.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/uiaction.h>

#include <gdk/gdk.h>

#include <algorithm>
#include <cstring>

#include "common/app_support.h"
#include "common/debug_log.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/virtual_keys.h"
#include "ide/workbench/frame_commands.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_replace.h"
#include "platform/private_file.h"
#include "platform/system_info.h"

namespace tv::ide::shell {

namespace {

constexpr int32_t kCommands[] = {cmd::kJournalRecord, cmd::kPlaybackBinary, cmd::kPlaybackText};

bool read_all(const std::string& path, std::string* out, int* error) {
  int fd = -1;
  if ((*error = platform::file_open(path.c_str(), platform::kFileRead, &fd)) != 0) return false;
  uint64_t size = 0;
  *error = platform::file_size(fd, &size);
  if (*error == 0) {
    out->resize(size);
    size_t done = 0;
    *error = platform::file_pread(fd, out->data(), size, 0, &done);
    out->resize(done);
  }
  platform::file_close(fd);
  return *error == 0;
}

// The toolkit key a virtual key is sent as (0: none).
int wx_key_of(uint32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == ' ') return int(vk);
  switch (vk) {
    case 8: return WXK_BACK;
    case 9: return WXK_TAB;
    case 13: return WXK_RETURN;
    case 16: case 160: case 161: return WXK_SHIFT;
    case 17: case 162: case 163: return WXK_CONTROL;
    case 18: case 164: case 165: return WXK_ALT;
    case 27: return WXK_ESCAPE;
    case 33: return WXK_PAGEUP;
    case 34: return WXK_PAGEDOWN;
    case 35: return WXK_END;
    case 36: return WXK_HOME;
    case 37: return WXK_LEFT;
    case 38: return WXK_UP;
    case 39: return WXK_RIGHT;
    case 40: return WXK_DOWN;
    case 45: return WXK_INSERT;
    case 46: return WXK_DELETE;
    case 186: return ';';
    case 187: return '=';
    case 188: return ',';
    case 189: return '-';
    case 190: return '.';
    case 191: return '/';
    case 192: return '`';
    case 219: return '[';
    case 220: return '\\';
    case 221: return ']';
    case 222: return '\'';
    default: break;
  }
  if (vk >= 96 && vk <= 105) return WXK_NUMPAD0 + int(vk - 96);
  if (vk >= 112 && vk <= 135) return WXK_F1 + int(vk - 112);
  return 0;
}

}  // namespace

FrameJournal::FrameJournal(CMainFrame* frame, MessageBoxes& boxes, std::string journal_path)
    : frame_(frame), boxes_(boxes), path_(std::move(journal_path)) {
  for (const int32_t id : kCommands) frame_->Bind(wxEVT_MENU, &FrameJournal::OnCommand, this, id);
  timer_.Bind(wxEVT_TIMER, &FrameJournal::OnStep, this);
}

FrameJournal::~FrameJournal() {
  // The frame going stops a running recording or playback.
  timer_.Stop();
  if (filtering_) wxEvtHandler::RemoveFilter(this);
  if (fd_ >= 0) platform::private_file_close(fd_);
  for (const int32_t id : kCommands) frame_->Unbind(wxEVT_MENU, &FrameJournal::OnCommand, this, id);
}

std::string FrameJournal::text_path() const { return path_.substr(0, path_.rfind('/') + 1) + kJournalTextFile; }

void FrameJournal::Report(int error, const std::string& path) {
  char text[256];
  platform::error_text(error, text, sizeof text);
  (void)boxes_.message_box(path + ": " + text, MessageButtons::kOk, MessageIcon::kError);
}

void FrameJournal::OnCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case cmd::kJournalRecord:
      if (recording_) StopRecording();
      else StartRecording();
      break;
    case cmd::kPlaybackBinary:
      if (playing_) StopPlayback();
      else StartPlayback(false);
      break;
    case cmd::kPlaybackText:
      if (playing_) StopPlayback();
      else StartPlayback(true);
      break;
    default: event.Skip(); return;
  }
  frame_->state().journal_recording = recording_;
  frame_->state().journal_playing = playing_;
}

// ---- recording ------------------------------------------------------------------

void FrameJournal::StartRecording() {
  if (recording_ || playing_) return;
  JournalHeader h;
  const wxRect r = frame_->GetRect();
  const uint32_t placement[11] = {44, 0, uint32_t(frame_->IsMaximized() ? 3 : 1), uint32_t(-1), uint32_t(-1),
                                  uint32_t(-1), uint32_t(-1), uint32_t(r.x), uint32_t(r.y),
                                  uint32_t(r.x + r.width), uint32_t(r.y + r.height)};
  std::memcpy(h.placement, placement, sizeof placement);
  const wxSize screen = wxGetDisplaySize();
  h.screen_width = screen.x;
  h.screen_height = screen.y;
  const wxSize ppi = wxGetDisplayPPI();
  h.dpi_x = ppi.x;
  h.dpi_y = ppi.y;
  h.created = uint32_t(platform::wall_time().seconds);
  (void)common::read_version_block();
  h.build = common::app_texts().special_build_text.empty() ? "1" : common::app_texts().special_build_text;
  const std::string header = encode_journal_header(h);
  if (const int error = platform::file_replace_contents(path_.c_str(), header.data(), header.size()); error != 0) {
    Report(error, path_);
    return;
  }
  if (const int error = platform::private_file_open_append(path_.c_str(), &fd_); error != 0) {
    Report(error, path_);
    return;
  }
  recording_ = true;
  filtering_ = true;
  wxEvtHandler::AddFilter(this);
}

void FrameJournal::StopRecording() {
  if (!recording_) return;
  recording_ = false;
  wxEvtHandler::RemoveFilter(this);
  filtering_ = false;
  platform::private_file_close(fd_);
  fd_ = -1;
  frame_->state().journal_recording = false;
  // The question comes once the event that stopped the recording is handled.
  frame_->CallAfter([this] { OfferTextJournal(); });
}

void FrameJournal::OfferTextJournal() {
  if (boxes_.message_box(kJournalSaveAsciiQuestion, MessageButtons::kYesNo, MessageIcon::kQuestion) != kIdYes) return;
  std::string bytes;
  int error = 0;
  JournalHeader h;
  std::vector<JournalEvent> events;
  if (!read_all(path_, &bytes, &error) || !read_binary_journal(bytes, &h, &events)) {
    Report(error != 0 ? error : EINVAL, path_);
    return;
  }
  const std::string text = journal_to_text(h, events, common::describe_platform());
  if ((error = platform::file_replace_contents(text_path().c_str(), text.data(), text.size())) != 0)
    Report(error, text_path());
}

bool FrameJournal::Ours(wxWindow* window) const {
  for (wxWindow* w = window; w != nullptr; w = w->GetParent())
    if (w == frame_) return true;
  return false;
}

void FrameJournal::Append(const JournalEvent& e) {
  const std::string bytes = encode_journal_event(e);
  if (const int error = platform::private_file_write(fd_, bytes.data(), bytes.size()); error != 0) {
    StopRecording();
    Report(error, path_);
  }
}

int FrameJournal::FilterEvent(wxEvent& event) {
  if (!recording_) return Event_Skip;
  const wxEventType type = event.GetEventType();
  const bool key = type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP;
  const bool mouse = type == wxEVT_MOTION || type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP ||
                     type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_UP ||
                     type == wxEVT_RIGHT_DCLICK || type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP ||
                     type == wxEVT_MIDDLE_DCLICK || type == wxEVT_MOUSEWHEEL;
  if (!key && !mouse) return Event_Skip;
  // Only TVDEV's own windows are recorded (the focus window's parents lead
  // to the main frame).
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (wxWindow* w = window != nullptr ? window : wxWindow::FindFocus(); !Ours(w)) {
    common::debug_log_printf("Not recording message for %X - parent is %X", unsigned(reinterpret_cast<uintptr_t>(w)),
                             unsigned(reinterpret_cast<uintptr_t>(frame_)));
    return Event_Skip;
  }
  if (playing_) {
    StopRecording();
    return Event_Skip;
  }
  JournalEvent e;
  e.time = uint32_t(platform::tick_ms());
  if (key) {
    const auto& k = static_cast<wxKeyEvent&>(event);
    // Ctrl+Break (the Break key, or Pause with Ctrl) ends the recording and
    // is not recorded.
    constexpr uint32_t kBreakKeysym = 0xff6b;   // X's "Break" (GTK's raw key code is the keysym)
    if (type == wxEVT_KEY_DOWN && (k.GetKeyCode() == WXK_CANCEL || k.GetRawKeyCode() == kBreakKeysym ||
                                   (k.GetKeyCode() == WXK_PAUSE && k.ControlDown()))) {
      StopRecording();
      return Event_Skip;
    }
    const VirtualKey v = virtual_key_of(k.GetKeyCode(), k.GetRawKeyFlags());
    if (v.key == 0) return Event_Skip;
    if (v.key == 3 && type == wxEVT_KEY_DOWN) {
      StopRecording();
      frame_->state().journal_recording = false;
      return Event_Skip;
    }
    const bool alt = k.AltDown() || v.key == 18;
    e.message = type == wxEVT_KEY_DOWN ? (alt ? kJnSysKeyDown : kJnKeyDown) : (alt ? kJnSysKeyUp : kJnKeyUp);
    const uint32_t scan = journal_scan_code(uint32_t(v.key));
    e.param_l = (scan << 8) | uint32_t(v.key);
    e.param_h = scan | (v.extended ? 0x8000u : 0u);
  } else {
    const auto& m = static_cast<wxMouseEvent&>(event);
    const wxPoint at = window != nullptr ? window->ClientToScreen(m.GetPosition()) : wxGetMousePosition();
    static const wxEventType kOrder[] = {wxEVT_MOTION,      wxEVT_LEFT_DOWN,   wxEVT_LEFT_UP,    wxEVT_LEFT_DCLICK,
                                         wxEVT_RIGHT_DOWN,  wxEVT_RIGHT_UP,    wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DOWN,
                                         wxEVT_MIDDLE_UP,   wxEVT_MIDDLE_DCLICK, wxEVT_MOUSEWHEEL};
    for (uint32_t i = 0; i < std::size(kOrder); ++i)
      if (kOrder[i] == type) e.message = kJnMouseMove + i;
    e.param_l = uint32_t(at.x);
    e.param_h = uint32_t(at.y);
  }
  Append(e);
  return Event_Skip;   // recorded and also handled as usual
}

// ---- playback -------------------------------------------------------------------

void FrameJournal::StartPlayback(bool from_text) {
  if (playing_ || recording_) return;
  std::string bytes;
  int error = 0;
  JournalHeader h;
  if (from_text) {
    const std::string text_file = text_path();
    if (!read_all(text_file, &bytes, &error)) {
      Report(error, text_file);
      return;
    }
    journal_from_text(bytes, &h, &events_);
    const std::string binary = write_binary_journal(h, events_);
    if ((error = platform::file_replace_contents(path_.c_str(), binary.data(), binary.size())) != 0) {
      Report(error, path_);
      return;
    }
  } else {
    if (!read_all(path_, &bytes, &error)) {
      Report(error, path_);
      return;
    }
    if (!read_binary_journal(bytes, &h, &events_)) {
      Report(EINVAL, path_);
      return;
    }
  }
  // A journal made by hand gives no resolution; one recorded elsewhere must
  // match this screen's.
  if (h.dpi_x != 0 || h.dpi_y != 0) {
    const wxSize ppi = wxGetDisplayPPI();
    if (const std::string refusal = journal_dpi_refusal(h, ppi.x, ppi.y); !refusal.empty()) {
      (void)boxes_.message_box(refusal, MessageButtons::kOk, MessageIcon::kWarning);
      return;
    }
  }
  if (events_.empty()) return;
  sim_ = std::make_unique<wxUIActionSimulator>();
  playing_ = true;
  next_ = 0;
  frame_->state().journal_playing = true;
  timer_.StartOnce(1);
}

void FrameJournal::StopPlayback() {
  timer_.Stop();
  // A key the journal left down (a recording stopped with Ctrl+Break keeps
  // the Ctrl press) is let go, so no key stays held after the playback.
  if (sim_ != nullptr)
    for (const int key : held_) (void)sim_->KeyUp(key);
  held_.clear();
  playing_ = false;
  events_.clear();
  frame_->state().journal_playing = false;
}

void FrameJournal::OnStep(wxTimerEvent&) {
  // Playback types only into TVDEV: it ends once another program is active.
  if (!playing_ || recording_ || !wxTheApp->IsActive()) {
    StopPlayback();
    return;
  }
  if (next_ >= events_.size()) {
    StopPlayback();
    return;
  }
  const JournalEvent e = events_[next_++];
  Play(e);
  if (!playing_ || next_ >= events_.size()) {
    StopPlayback();
    return;
  }
  const int64_t wait = int64_t(events_[next_].time) - int64_t(e.time);
  timer_.StartOnce(int(wait < 1 ? 1 : wait > 10000 ? 10000 : wait));
}

namespace {

// Whether the pointer is over one of TVDEV's own windows, another program's
// window on top of ours counting as not ours (GDK asks the server, which
// knows the stacking, and answers no window for a foreign one).
bool PointerOverOurWindow() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  gint x = 0;
  gint y = 0;
  return gdk_device_get_window_at_position(pointer, &x, &y) != nullptr;
}

}  // namespace

void FrameJournal::Play(const JournalEvent& e) {
  // A button is pressed only over TVDEV's windows: a press the journal made
  // where another program's window now stands ends the playback instead.
  const bool press = e.message == kJnLButtonDown || e.message == kJnRButtonDown || e.message == kJnMButtonDown;
  if (press && !PointerOverOurWindow()) {
    StopPlayback();
    return;
  }
  if (e.message >= kJnKeyDown && e.message <= kJnSysKeyUp) {
    if (e.message == kJnChar || e.message == kJnDeadChar) return;
    const int key = wx_key_of(e.param_l & 0xFF);
    if (key == 0) return;
    const bool down = e.message == kJnKeyDown || e.message == kJnSysKeyDown;
    if (down) {
      (void)sim_->KeyDown(key);
      if (std::find(held_.begin(), held_.end(), key) == held_.end()) held_.push_back(key);
    } else {
      (void)sim_->KeyUp(key);
      std::erase(held_, key);
    }
    return;
  }
  switch (e.message) {
    case kJnMouseMove: (void)sim_->MouseMove(long(int32_t(e.param_l)), long(int32_t(e.param_h))); break;
    case kJnLButtonDown: (void)sim_->MouseDown(wxMOUSE_BTN_LEFT); break;
    case kJnLButtonUp: (void)sim_->MouseUp(wxMOUSE_BTN_LEFT); break;
    case kJnRButtonDown: (void)sim_->MouseDown(wxMOUSE_BTN_RIGHT); break;
    case kJnRButtonUp: (void)sim_->MouseUp(wxMOUSE_BTN_RIGHT); break;
    case kJnMButtonDown: (void)sim_->MouseDown(wxMOUSE_BTN_MIDDLE); break;
    case kJnMButtonUp: (void)sim_->MouseUp(wxMOUSE_BTN_MIDDLE); break;
    default: break;   // double clicks come from their downs and ups; the wheel is not played
  }
}

}  // namespace tv::ide::shell
