// The key value dump: prints the value of a key of a record segment by segment,
// each segment formatted by its key data type. kdxrestore shows with it the key
// values of a record refused as a duplicate.
// Callers: kdxrestore's duplicate report, tests. Thread-safety: pure, prints to
// the stream given.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kdx/format.h"

namespace tv::tools {

// Prints `indent` blanks (at most 24), the label and "\n", then one line
// "Segment %d Value: " per segment indented by indent + 3. Nothing for a null
// stream. Bytes of a segment beyond the record's `length` read as zeros.
void kdx_dump_key_value(const kdx::kdxkeydef_def* key, const uint8_t* record, uint32_t length, const char* label,
                        int indent, std::FILE* out);
// Prints indent blanks, the label, the segment's value and "\n".
void kdx_dump_segment_value(const kdx::kdxkeyseg_def* seg, const uint8_t* record, uint32_t length, const char* label,
                            int indent, std::FILE* out);

}  // namespace tv::tools
