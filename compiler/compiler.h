// The compiler's public face: source input and includes, the token scanner and
// next-token routine, compile errors and token acceptance, the symbol table and
// program context, variable storage, temporaries, instruction records and
// emission, reserved words and statement dispatch, and program lines.
// Used by the interpreter's compile drivers and run control. Everything here
// runs on the interpreter thread only.
#pragma once

#include "compiler/assign_parser.h"
#include "compiler/block_link.h"
#include "compiler/codegen.h"
#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/control_parser.h"
#include "compiler/expr_parser.h"
#include "compiler/expr_tree.h"
#include "compiler/intrinsic_descrip.h"
#include "compiler/label_resolve.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/post_compile.h"
#include "compiler/print_parser.h"
#include "compiler/program_lines.h"
#include "compiler/reserved_words.h"
#include "compiler/routine_parser.h"
#include "compiler/source_input.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "compiler/temporaries.h"
#include "compiler/token.h"
#include "compiler/variable_storage.h"
