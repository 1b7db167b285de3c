// A library (".tvlib") or included run file read as an include level: the
// container is opened like the program's run file (required section, header
// blocks, the run password) and its items are the include's lines.
// Interpreter thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "compiler/source_input.h"

namespace tv::compiler {

// include$open_tvrun: opens the run file at `path` as an include; 0 with the
// file, 336 BADFORMAT when it is not a readable run file (or its password
// cannot be asked), 309 when it cannot be read.
int include$open_tvrun(const std::string& path, std::unique_ptr<IncludeFile>& file);

// How a keyed run file's password is asked: 0 with the typed password
// (filtered), -1 when it cannot be asked. Run control installs its form;
// without one a protected library cannot be opened.
using RunPasswordAsk = int (*)(std::string& password);
void set_run_password_ask(RunPasswordAsk ask);

}  // namespace tv::compiler
