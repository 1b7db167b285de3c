// The public face of ide/editor, TVDEV's editor core without any toolkit:
// the edit model and its subclass for Tarvex sources, undo and redo, the
// language configurations and their file form, syntax colouring, and the
// text rules they share. Window thread only (see each header).
#pragma once

#include "ide/editor/command_table.h"
#include "ide/editor/edit_command.h"
#include "ide/editor/edit_commands.h"
#include "ide/editor/edit_controller.h"
#include "ide/editor/edit_messages.h"
#include "ide/editor/font_choice.h"
#include "ide/editor/key_map.h"
#include "ide/editor/lang_config.h"
#include "ide/editor/lang_config_file.h"
#include "ide/editor/line_store.h"
#include "ide/editor/macro_keys.h"
#include "ide/editor/sec_edit.h"
#include "ide/editor/edit_viewport.h"
#include "ide/editor/text_units.h"
#include "ide/editor/tvdev_controller.h"
#include "ide/editor/tvdev_edit.h"
