// The main frame's components that live beside the console view: text windows
// and the "textwindow://" device, the message history, balloon help, the
// request button, the options, typeface and colour dialogs, the frame's own
// controls and the text-measuring routines. The frame routes its requests to
// these functions; each component's own file defines them.
// Thread safety: window thread only, except textwindow$install_device (start-up,
// before the interpreter thread runs).
#pragma once

#include <cstdint>
#include <string_view>

class wxFont;
class wxStatusBar;
class wxWindow;

namespace tv::gui {

class CTRVMainFrame;

// ---- Text windows (requests 7107 open, 7108 write, 7109 close, 7110 refresh) ----
uint32_t textwindow$open_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
uint32_t textwindow$write_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
uint32_t textwindow$close_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
uint32_t textwindow$refresh_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// Every text window closed (the frame's end).
void textwindow$close_all(CTRVMainFrame& frame);
// Installs the "textwindow://" device of the channel layer (start-up).
void textwindow$install_device();

// ---- Balloon help ---------------------------------------------------------------------
// 7042: an error balloon (a message-line record and its text, both freed here).
uint32_t balloon$error_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// 7045: a balloon closed itself.
uint32_t balloon$closed_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// 7091 and 7092: the error balloon that is showing is dismissed.
uint32_t balloon$dismiss_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// 7101: writes 1 into the reply word at lparam when an error balloon shows, else 0.
uint32_t balloon$state_request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// An information message of the message line (kind 0) in a balloon; hold keeps
// it while the frame is minimised, seconds 0 means the balloon's default time.
void balloon$show_message(CTRVMainFrame& frame, std::string_view text, int kind, int hold, int seconds);
// The message line was cleared: the deferred balloons are emptied and an
// information balloon that shows closes.
void balloon$message_line_cleared(CTRVMainFrame& frame);
// The deferred balloons emptied and the balloon closed (cancel, the frame's end).
void balloon$cancel_all(CTRVMainFrame& frame);

// ---- Message history ---------------------------------------------------------------------
// One message-line text (kind 0 information, else error) kept in the history.
void history$add(CTRVMainFrame& frame, int kind, std::string_view text);
// Shows the history window (the view's command).
void history$show(CTRVMainFrame& frame);
// CTRVMainFrame::FreeMessageHistory.
void history$free(CTRVMainFrame& frame);

// ---- Request button (7027 waited, 7026 answered from the keyboard) --------------------
uint32_t request_button$request(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
uint32_t request_button$answered(CTRVMainFrame& frame, uint64_t wparam, uint64_t lparam);
// True while a request button is up.
bool request_button$up(const CTRVMainFrame& frame);
// Destroys a request button that is up and releases its request (cancel).
void request_button$cancel(CTRVMainFrame& frame);

// ---- Dialogs --------------------------------------------------------------------------------
// The Fonts command: the options dialog; the frame's font names and sizes follow it.
void options$run_dialog(CTRVMainFrame& frame);
// The Colors command: the colour dialog; true when a colour changed.
bool colors$run_dialog(CTRVMainFrame& frame);

// ---- Own controls -------------------------------------------------------------------------
// The frame's status bar with coloured panes; null keeps the toolkit's plain one.
wxStatusBar* status_bar$create(CTRVMainFrame& frame);
// The message pane's text with its colour (0x00BBGGRR).
void status_bar$set_message(CTRVMainFrame& frame, std::string_view text, uint32_t colour);

// ---- Text measuring ------------------------------------------------------------------------
// The width in pixels of text drawn in font.
int text$width(const wxFont& font, std::string_view text);

}  // namespace tv::gui
