// CLEAR, CLEAR AREA, FRAME, DELAY, REFRESH and CLOSE.
#include "compiler/console_statements.h"

#include <cstring>

#include "compiler/compile_error.h"
#include "compiler/compiler_host.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/statement_dispatch.h"
#include "compiler/token.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordClear = 219, kWordClose = 220, kWordDelay = 231, kWordFrame = 252, kWordRefresh = 301,
              kWordArea = 5, kWordBox = 22,
              kWordAll = 1, kWordTable = 174, kWordOn = 288, kWordOff = 117;

// CLEAR, or CLEAR AREA [BOX [, attributes] : | attributes :] r1, c1, r2, c2
int clear_statement() {
  if (!keyword$accept(kWordArea)) {
    emit$opcode(kOpClear, 0);
    return 1;
  }
  ClearAreaOperands ops{{-1, -1, -1, -1}, 0, 0};
  int mask = 0;
  if (keyword$accept(kWordBox)) {
    ops.box = 1;
    if (comma$accept() && attributes$parse(mask) != 0) return compile_error_here(status::EXPCOLON);
    if (!colon$accept()) return compile_error_here(status::EXPCOLON);
  } else if (attributes$parse(mask) == 0) {
    if (!colon$accept()) return compile_error_here(status::EXPCOLON);
  }
  ops.attributes = mask;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !comma$expect()) return 0;
    int32_t ref = -1;
    if (!compile$expression(1, ref)) return 0;
    ops.area[i] = ref;
  }
  emit$operands(kOpClearArea, ops);
  return 1;
}

int refresh_statement() {
  emit$opcode(kOpRefresh, 0);
  return 1;
}

int frame_statement() {
  FrameOperands ops{0};
  if (keyword$accept(kWordOn)) ops.on = 1;
  else if (!keyword$accept(kWordOff)) return compile_error_here(status::NOONOFF);
  emit$operands(kOpFrame, ops);
  return 1;
}

// DELAY [seconds]: not in the safe programming environment.
int delay_statement() {
  if (compile_modes().safe) return compile_error_here(status::NOTALLOWED);
  DelayOperands ops{-1, {}};
  int32_t seconds = -1;
  if (!stmt$is_end() && !compile$expression(2, seconds)) return 0;
  ops.seconds = seconds;
  emit$operands(kOpDelay, ops);
  return 1;
}

// CLOSE item, item ...: #channel, ALL, TABLE: ALL, TABLE name.
int close_statement() {
  for (;;) {
    CloseOperands ops{0, {0, 0}};
    TOKEN_REC& t = current_token();
    if (t.cls == TK_HASH) {
      next_token();
      int32_t channel = -1;
      if (!compile$expression(1, channel)) return 0;
      ops.channel = channel;
      emit$operands(kOpCloseItem, ops);
    } else if (keyword$accept(kWordAll)) {
      ops.channel = kCloseAll;
      emit$operands(kOpCloseItem, ops);
    } else if (keyword$accept(kWordTable)) {
      if (current_token().cls == TK_COLON) {
        next_token();
        if (!keyword$accept(kWordAll)) return compile_error_here(status::EXPTABLE);
        ops.channel = kCloseAllTables;
        emit$operands(kOpCloseItem, ops);
      } else {
        int ref = 0;
        if (!token$is_name(current_token()) || table$declare_name(ref) != 0)
          return compile_error_here(status::NEEDTABLE);
        ops.channel = ref;
        emit$operands(kOpCloseTable, ops);
      }
    } else {
      return compile_error_here(status::EXPTABLE);
    }
    if (!comma$accept()) return 1;
  }
}

}  // namespace

void install_console_statements() {
  register_statement_parser(kWordClear, &clear_statement);
  register_statement_parser(kWordFrame, &frame_statement);
  register_statement_parser(kWordRefresh, &refresh_statement);
  register_statement_parser(kWordDelay, &delay_statement);
  register_statement_parser(kWordClose, &close_statement);
}

}  // namespace tv::compiler
