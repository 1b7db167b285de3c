// CTRVMainFrame: tv4gl's single frame window. It holds the console view and
// the status bar, receives every request of the interpreter thread (numbers
// 7024 to 7116, through the window bridge), turns command keys into type-ahead
// codes, runs the blink timer and keeps the console fonts. The request handlers
// are looked up in one table (request_handler); the components beside the
// console (components.h) get theirs from the same table.
// Thread safety: window thread only; the screen array is read under
// channels::screen_lock().
#pragma once

#include <wx/font.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>

namespace tv::gui {

class CTRVView;

inline constexpr uint32_t kFirstRequest = 7024;
inline constexpr uint32_t kLastRequest = 7116;

class CTRVMainFrame;
// A request handler: the result word of the request.
using RequestHandler = uint32_t (*)(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// The handler of a request number; null for numbers no one uses.
RequestHandler request_handler(uint32_t message);

// Where a frame that a "run" start left hidden is shown: its right edge at the
// screen's right edge, its top half the screen height minus half its height
// (rounded up) minus 20, never above 0.
wxPoint run_mode_origin(const wxSize& window, const wxSize& screen);

class CTRVMainFrame : public wxFrame {
 public:
  CTRVMainFrame();
  ~CTRVMainFrame() override;

  // Runs one request of the interpreter thread; the handler's result (0 for an
  // unused number).
  uint32_t dispatch(uint32_t message, uint64_t wparam, uint64_t lparam);
  // Releases the interpreter thread's waited request (the bridge reply event).
  static void reply();

  CTRVView* view() const { return view_; }

  // Fonts of the frame's controls, from the settings file.
  wxFont statusFont;
  wxString statusFontName = "Arial Black";
  int statusPointSize = 12;
  wxString requestButtonFontName = "Arial";
  wxString errorBoxFontName = "Arial Black";
  wxString dialogInputFontName = "courier new";
  wxString dialogDisplayFontName = "Arial";
  int minPointSize = 6;

  // The latest message-line text, shown in the title after " - ".
  std::string messageLineText;
  // The title text (7030), "Tarvex 4GL" until a program changes it.
  std::string titleText = "Tarvex 4GL";
  // The status bar's message pane text (7043).
  std::string statusMessageText;
  // 1 once the frame was shown for a request.
  int shown = 0;
  // The Trace command's state (program trace and debug mode on or off).
  int debugToggle = 0;

  // The title: "<title> <program>, PID <pid>", then " - <message line>".
  void UpdateTitle();
  // Shows a frame that start-up left hidden, at the first request that needs
  // it (console output, a key wait, a request button): in a "run" start at
  // the right edge of the screen, otherwise minimised, restored and raised.
  void ShowForRequest();
  // Moves the caret to the console cursor and repaints the view (all of it
  // when full).
  void RepaintConsole(bool full);
  // CancelAndMinimise: closes what is open, releases every waiting request,
  // minimises the frame and breaks the running program.
  void CancelAndMinimise();
  // Appends one type-ahead code for a command key, scrolling to the end first
  // when the view shows older rows.
  void OnKeyCommand(int code);

  // The status line's mode word of a run state ("Immediate", "Run", "Break",
  // "OLD") and its colour.
  static const char* ModeWord(int state, uint32_t* colour);

  // Fly-by help: while a menu item is highlighted or the pointer is over a
  // tool, its help text stands in the status bar's message pane in colour 0
  // (black); the pane's own text and colour come back afterwards.
  void DoGiveHelp(const wxString& text, bool show) override;

 private:
  void OnClose(wxCloseEvent& event);
  void OnModeTimer(wxTimerEvent& event);
  void OnBlink(wxTimerEvent& event);

  CTRVView* view_ = nullptr;
  wxTimer blinkTimer_;
  wxTimer modeTimer_;
  int shownState_ = -1;
  bool flyBy_ = false;        // a help text is in the message pane
  wxString flyBySaved_;       // the pane's text before it
  wxColour flyBySavedColour_;  // and its colour
};

// The frame object (null before it exists and after it is gone).
CTRVMainFrame* main_frame();

}  // namespace tv::gui
