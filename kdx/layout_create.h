// Laying out a new record file: the prologue, the ID block, the record-update
// block and the key definitions, written in that order, then the prologue with
// its backup at the end of the file. Key root buckets and the initial data
// buckets belong to the key and data bucket modules, which create adds on top.
// Callers: create, the tools, tests. Thread-safety: works on a file nobody else
// has open (it is created anew, others may only read).
#pragma once

#include "kdx/format.h"

namespace tv::kdx {

// Creates `name` anew and writes the layout of `def` (keys without segments are
// left out). 1, 24 create failed, 60 a key with more than 32 segments, or a
// write status.
[[nodiscard]] KDX_STATUS kdx_layout_create(const char* name, const kdxfile_def* def);

// The File Flags a definition's flags become at create: the 3-bit field 1 when
// 0; the CRC mode 0 when no CRC is asked, else the definition's, else fast.
[[nodiscard]] uint32_t kdx_create_file_flags(uint32_t def_flags);

}  // namespace tv::kdx
