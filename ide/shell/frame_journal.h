// FrameJournal: the keystroke journal of the "&Journal" menu (32876 Record,
// 32886 play tvdev.jnl, 32885 convert tvdev.jtx and play it). Recording is an
// event filter that sees only the keys and mouse events of TVDEV's own
// windows (the main frame and the windows inside it); each event is appended
// to tvdev.jnl in the settings folder. Playback sends the journal's events
// through the display's test extension (wxUIActionSimulator) at the recorded
// pace, one timer step an event, and stops as soon as TVDEV is no longer the
// active application, so it never types into another program's window. The
// formats and conversions are ide/editor/journal_format.h. Window thread only.
#pragma once

#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ide/editor/journal_format.h"
#include "ide/workbench/prompts.h"

class wxUIActionSimulator;

namespace tv::ide::shell {

class CMainFrame;

class FrameJournal final : public wxEventFilter {
 public:
  FrameJournal(CMainFrame* frame, MessageBoxes& boxes, std::string journal_path);
  ~FrameJournal() override;
  FrameJournal(const FrameJournal&) = delete;
  FrameJournal& operator=(const FrameJournal&) = delete;

  bool recording() const { return recording_; }
  bool playing() const { return playing_; }

  void StartRecording();
  void StopRecording();
  // Plays tvdev.jnl; with `from_text` tvdev.jtx is converted into it first.
  void StartPlayback(bool from_text);
  void StopPlayback();

  // wxEventFilter.
  int FilterEvent(wxEvent& event) override;

 private:
  void OnCommand(wxCommandEvent& event);
  void OnStep(wxTimerEvent& event);
  // "Do you want to save an Ascii version of the journal?": Yes writes
  // tvdev.jtx from tvdev.jnl.
  void OfferTextJournal();
  void Append(const JournalEvent& e);
  void Play(const JournalEvent& e);
  bool Ours(wxWindow* window) const;
  std::string text_path() const;
  void Report(int error, const std::string& path);

  CMainFrame* frame_;
  MessageBoxes& boxes_;
  std::string path_;   // tvdev.jnl
  bool recording_ = false;
  bool playing_ = false;
  bool filtering_ = false;
  int fd_ = -1;
  std::vector<JournalEvent> events_;   // the journal played
  size_t next_ = 0;
  wxTimer timer_;
  std::vector<int> held_;   // toolkit keys the playback holds down
  std::unique_ptr<wxUIActionSimulator> sim_;
};

}  // namespace tv::ide::shell
