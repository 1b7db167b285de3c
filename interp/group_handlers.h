// RESET GROUP (152) and PRINT GROUP (153): the group tables are the
// compiler's (compiler/declarations.h); a group of groups works on its
// member groups of variables, one level deep. Interpreter thread only.
#pragma once

namespace tv::interp {

void pcode$reset_group();  // 152
void pcode$print_group();  // 153

}  // namespace tv::interp
