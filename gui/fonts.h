// The console's font table: one entry per face and size a program asked for,
// each with its normal and bold font. Every screen-array cell keeps the entry
// it was written with (cell$fontpos, channels::current_font_entry), and the
// painter draws each run in its own entry's font on the current font's grid.
// Thread safety: window thread only (the interpreter thread only copies the
// current entry's address, through request 7039).
#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>

#include <list>

namespace tv::gui {

class CTRVMainFrame;

struct FontEntry {
  int id = 0;            // the size value asked for (with the face, the lookup key)
  wxRect rect;           // the frame's client rectangle when the entry was made
  wxFont normal, bold;
  int pointSize = 0;       // the base size: the size when the entry was made
  int currentSize = 0;     // after rescales to the window's size
  bool variablePitch = false;
};

struct FontState {
  wxString face = "DejaVu Sans Mono";  // the current face ("output font")
  wxString inputSetting = "courier new";  // the settings' "input font"
  wxString inputFace;  // the input screens' and the debug facility's face: the setting's, else the console's
  int defaultPointSize = 10;
  int pointSize = 10;
  int savedPointSize = 10;
  int consoleRows = 30;
  int consoleCols = 80;
  std::list<FontEntry> entries;  // in creation order; addresses stay valid
  FontEntry* current = nullptr;
  bool programSized = false;  // the frame was sized for a font, not by the user
  double fontScale = 1.0;     // the current entry's scale against its reference rectangle
  double extraScale = 1.0;    // the factor that holds the smallest font at "minimum pointsize"
  bool sizeLocked = false;    // the last rescale reached "minimum pointsize"
  wxRect lockRect;            // the largest client size of a locked rescale; the frame's minimum (less 1 each way)
};
FontState& font_state();

// The entry a cell's font position names, or the current one for an unknown position.
const FontEntry* font$entry_of(const void* position);
// FindFontEntry: the entry of id and the current face; null when none.
FontEntry* font$find(int id);
// InitialFont: the font at size s becomes current and the frame is sized to
// the console. False when no font could be made.
bool font$initial(CTRVMainFrame& frame, int size);
// 7035: the face (at most 31 characters) at the current size; on failure the
// old face stays and the error goes to the message line.
bool font$set_face(CTRVMainFrame& frame, const wxString& face);
// 7037: the size base + n (halves rounded down) under the id n.
bool font$set_size(CTRVMainFrame& frame, int n);
// The user resized the frame: every entry's font is scaled by the mean of
// the new client size's height and width ratios to its reference rectangle
// (fractions above a half rounding up). When the smallest would fall below
// "minimum pointsize", every size grows by extraScale so that it stays there,
// and the size lock turns on: the frame cannot be made smaller than the
// client size of that moment. The fit test: while the console's rows and
// columns in the new current font do not fit the client size, every size
// goes one point down (not below the minimum). The console is drawn again.
void font$rescale(CTRVMainFrame& frame, const wxSize& client);

}  // namespace tv::gui
