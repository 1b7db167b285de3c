// The channel layer's public face: the channel table and user channel numbers,
// the operations by kind, text files and devices by name, the PRINT path and
// the console channel with its screen array, key table and beep. The
// interpreter's statement handlers call these: OPEN (channel$open_user), CLOSE
// (lun$close), PRINT (channel$print_text with end mode 0 after ";", 1 after
// ",", 2 at the end), TAB (lun$tab), LINE INPUT (runtime's lun$read), and the
// record statements.
#pragma once

#include "channels/channel_control.h"
#include "channels/channel_ops.h"
#include "channels/channel_table.h"
#include "channels/console_beep.h"
#include "channels/console_channel.h"
#include "channels/fast_file.h"
#include "channels/kdx_channel.h"
#include "channels/key_table.h"
#include "channels/print_path.h"
#include "channels/reserved_kinds.h"
#include "channels/sarray.h"
#include "channels/text_file.h"
#include "runtime/channel_block.h"
#include "runtime/channel_open.h"
