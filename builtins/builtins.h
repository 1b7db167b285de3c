// The built-in function library's public face: the intrinsic handler table and
// its installation, the side-result word, and the string search and separated
// list primitives and the search primitives other layers call. Interpreter
// thread only.
#pragma once

#include "builtins/calendar.h"
#include "builtins/encoders.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/side_result.h"
#include "builtins/string_edit.h"
#include "builtins/string_search.h"
#include "builtins/text_forms.h"
#include "builtins/timestamps.h"
#include "builtins/word_search.h"
