// The public face of ide/shell, TVDEV's windows (wxWidgets on GTK 3): the
// application and its start-up, the main frame with a tab per document, the
// editor view, the clipboard and the dialogs. Window thread only.
#pragma once

#include "ide/shell/child_frame.h"
#include "ide/shell/clipboard.h"
#include "ide/shell/dialogs.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/tvdev_app.h"
