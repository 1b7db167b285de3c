// RESET GROUP (152) and PRINT GROUP (153): the group tables are the
// compiler's (compiler/declarations.h); a group of groups works on its
// member groups of variables, one level deep. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>

namespace tv::interp {

// The dump line of a variable, "name = value": a STRING in quotes (at most
// 255 characters, then "..."), and its length in parentheses; a number as
// its text. Shared by PRINT GROUP and PRINT CLUSTER.
std::string dump_line(int32_t symbol);
// dump_variable_value: that line written to `channel` (0 the console) with a
// new line. 0 or the channel's status.
int dump_variable_value(int32_t channel, int32_t symbol);

void pcode$reset_group();  // 152
void pcode$print_group();  // 153

}  // namespace tv::interp
