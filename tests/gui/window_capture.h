// Reading back what a window shows: the X server's pixels of a screen
// rectangle (XGetImage on the root window of a connection of its own, so
// nothing the toolkit caches stands between the test and the frame buffer).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include "gui/window_test_support.h"

namespace tv::gui {

// The screen's pixels in `rect` (screen coordinates); an empty image when
// the display cannot be read.
inline wxImage capture_screen(const wxRect& rect) {
  pump_events();  // what was drawn reaches the server first
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return wxImage();
  const Window root = DefaultRootWindow(display);
  XImage* x = XGetImage(display, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                        static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
  wxImage image;
  if (x != nullptr) {
    image.Create(rect.width, rect.height);
    for (int py = 0; py < rect.height; ++py)
      for (int px = 0; px < rect.width; ++px) {
        const unsigned long p = XGetPixel(x, px, py);
        image.SetRGB(px, py, static_cast<unsigned char>((p & x->red_mask) >> 16),
                     static_cast<unsigned char>((p & x->green_mask) >> 8), static_cast<unsigned char>(p & x->blue_mask));
      }
    XDestroyImage(x);
  }
  XCloseDisplay(display);
  return image;
}

inline wxColour pixel(const wxImage& image, int x, int y) {
  if (!image.IsOk() || x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return wxColour();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

}  // namespace tv::gui
