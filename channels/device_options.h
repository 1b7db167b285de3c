// The option syntax of device names: "?" then name=value pairs joined by "&",
// read against a device's OPTION_ENTRY table (runtime/option_table.h). Callers:
// the device opens (tcp://, udp://, com://, textwindow://, mailto:// ...).
// Value decoding: "%" and two hexadecimal digits is that byte, "&amp;" (any
// case) a literal "&"; a lone "&" ends the value. A name longer than 255 bytes
// or not in the table is skipped up to the next "&". No state; any thread.
#pragma once

#include <string_view>

#include "runtime/option_table.h"

namespace tv::channels {

// url$parse_options: the query text of a device name (from its "?", which may
// be left out) against `table`; option names are matched exactly (case counts,
// the tables' names are lower case). Each value goes to its row's target: the
// field at the row's block offset inside `block` when `block` is given and the
// offset is not -1, else the row's variable. REQUIRES: every target has the
// type its row's kind names (runtime/option_table.h).
void url$parse_options(std::string_view text, const runtime::OPTION_ENTRY* table, int count, void* block);

// option$parse: the same syntax with names matched without regard to case, as
// the network, window and mail schemes read their names; with an object, a row
// named "attach" collects its values like a text list.
void option$parse(std::string_view text, const runtime::OPTION_ENTRY* table, int count, void* object);

}  // namespace tv::channels
