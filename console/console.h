// The console's public face: the line editor and the ">>> " prompt, menus,
// dialogs, screen forms, validation rules, and the console's side of INPUT.
// The console channel they draw on (its screen array, type-ahead buffer and
// key table) is the channel layer's (channels/channels.h).
#pragma once

#include "console/immediate_mode.h"
#include "console/input_services.h"
#include "console/line_editor.h"
#include "console/markup_dialog.h"
#include "console/menu_run.h"
#include "console/screen_editing.h"
#include "console/validation_rules.h"
