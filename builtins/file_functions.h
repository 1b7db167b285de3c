// FILESPEC$'s part selector and worker and the safe-mode decision of the file
// built-ins. Interpreter thread only (the resolver's default folder is
// process-wide).
#pragma once

#include <string>
#include <string_view>

namespace tv::builtins {

// Part flags (device 1, folder 2, name 4, type 8, version 16) and the
// information item (0 none, 1..7 a fact, 8 contents) of a parts text.
// 0, or 336 for an unknown word or an information word among others.
[[nodiscard]] int fileinfo$parse_parts(std::string_view parts, unsigned* flags, int* item);

// FILESPEC$: the selected parts of the resolved specification, one fact
// ("" when the file is missing) or the contents. 0 or a status (the
// resolver's, 336, 217 for contents past the string limit).
[[nodiscard]] int fileinfo$get(std::string_view spec, std::string_view parts, std::string_view def, std::string& out);

}  // namespace tv::builtins
