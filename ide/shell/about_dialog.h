// The About box, "About TVDEV": the product name, version, legal text and
// build from the program's version block beside the labels "Version" and
// "Build Number", and the program's icon. Window thread only.
#pragma once

#include <wx/window.h>

namespace tv::ide::shell {

void ShowAboutBox(wxWindow* parent);

}  // namespace tv::ide::shell
