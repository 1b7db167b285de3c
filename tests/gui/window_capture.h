// Reading back what a window shows: the screen's pixels through the
// toolkit's screen device context (the X server's frame buffer under Xvfb).
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

namespace tv::gui {

// The screen's pixels in `rect` (screen coordinates).
inline wxImage capture_screen(const wxRect& rect) {
  wxScreenDC screen;
  wxBitmap bitmap(rect.width, rect.height);
  wxMemoryDC memory(bitmap);
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  memory.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

inline wxColour pixel(const wxImage& image, int x, int y) {
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

}  // namespace tv::gui
