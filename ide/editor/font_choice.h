// The editor's face: the configuration names one ("Courier New", "Courier"),
// asked for with fixed pitch; fontconfig may answer such a request with a
// proportional face, which would break every column the editor computes, so
// the answer is checked and DejaVu Sans Mono (else the "monospace" family)
// taken instead. Callers: SECEdit::SetupFont. Any thread (fontconfig's own
// configuration is initialised once).
#pragma once

#include <string>

namespace tv::ide {

struct FaceChoice {
  std::string family;       // the family to draw with
  bool substituted = false; // the requested face was not a fixed-pitch one here
};

// The fixed-pitch family that fontconfig answers for `requested`.
[[nodiscard]] FaceChoice choose_monospace_face(const std::string& requested);

// Loads fontconfig's configuration and font caches (tens of milliseconds),
// once per process: a window program calls it on a thread of its own at
// start, so that the load overlaps the toolkit's start instead of delaying
// its first paint. Later callers (this file, the toolkit's text layout)
// find it done.
void prepare_font_configuration();

}  // namespace tv::ide
