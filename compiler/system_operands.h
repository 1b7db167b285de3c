// Operand layouts of the system statements: PASS, KILL, HELP, MEDIA, CREATE,
// SHOW, DUMP, CALL SETUP, the call of a routine in a shared library and LIBRARY. Shared by the emitters
// (compiler/system_statements.cpp) and the handlers (interp/system_handlers.cpp).
// Stored in run files -- never renumber.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/pcode.h"

namespace tv::compiler {

// 44 PASS.
struct __attribute__((packed)) PassOperands {
  int32_t command;          // value reference of the command (STRING)
  int32_t timeout;          // value reference of TIMEOUT (INTEGER); -1 none
  uint8_t flags;            // kPass* bits
};
static_assert(sizeof(PassOperands) == 9 && offsetof(PassOperands, flags) == 8);

inline constexpr uint8_t kPassNoWait = 0x01;
inline constexpr uint8_t kPassNoReturn = 0x02;
inline constexpr uint8_t kPassPrompt = 0x04;    // no statement form sets it
inline constexpr uint8_t kPassClient = 0x08;
inline constexpr uint8_t kPassUrl = 0x10;
inline constexpr uint8_t kPassPrint = 0x20;
inline constexpr uint8_t kPassWindow = 0x40;

// 148 KILL.
struct __attribute__((packed)) KillOperands {
  int32_t flags;            // bit 0 CONDITIONAL
  int32_t name;             // value reference of the file name (STRING); -1 none
};
static_assert(sizeof(KillOperands) == 8);

// 7 HELP: int32 text length, 8 reserved zero bytes, then the text of what
// followed the word (kept, not used at run time), at most kHelpTextMax bytes.
inline constexpr size_t kHelpTextMax = 255;

// 5 SHOW: int32 text length, 8 reserved zero bytes, then the token's text,
// at most kShowTextMax bytes.
inline constexpr size_t kShowTextMax = 255;

// 168 DUMP.
struct __attribute__((packed)) DumpOperands {
  int32_t reserved;         // zero
  int32_t channel;          // value reference of the channel number (INTEGER); -1 none
  int32_t variable;         // value reference of the string
};
static_assert(sizeof(DumpOperands) == 12 && offsetof(DumpOperands, variable) == 8);

// 169 CALL SETUP.
struct __attribute__((packed)) CallSetupOperands {
  int32_t one;              // always 1
  uint8_t reserved[8];      // zero
};
static_assert(sizeof(CallSetupOperands) == 12);

// 46 MEDIA.
struct __attribute__((packed)) MediaOperands {
  int32_t sound;            // value reference of the sound file's name (STRING)
  uint8_t flags;            // kMedia* bits
};
static_assert(sizeof(MediaOperands) == 5);

inline constexpr uint8_t kMediaNoWait = 0x01;
inline constexpr uint8_t kMediaLoop = 0x02;

// 199 CREATE.
struct __attribute__((packed)) CreateOperands {
  int32_t name;             // value reference of the name (STRING)
  uint8_t flags;            // kCreate* bits
};
static_assert(sizeof(CreateOperands) == 5);

inline constexpr uint8_t kCreatePlain = 0x01;
inline constexpr uint8_t kCreateMailbox = 0x02;

// 170 external call: the header, then `count` argument records, then the
// routine's name as written (a length byte and the bytes).
struct __attribute__((packed)) ExternalCallOperands {
  int32_t routine;          // symbol reference of the routine's cell "c.<name>"
  int32_t count;            // argument records that follow
  uint8_t flags;            // bit 0: the routine returns a NUL-terminated text pointer
  uint8_t reserved[7];
};
static_assert(sizeof(ExternalCallOperands) == 16);

struct __attribute__((packed)) ExternalArgument {
  int32_t value;            // symbol or value reference of the argument
  int32_t dtype;            // 0 dynamic, 1 INTEGER, 2 REAL, 3 STRING
  uint16_t flags;           // kArg* bits
  uint16_t mechanism;       // kMech*
  uint16_t zero;
};
static_assert(sizeof(ExternalArgument) == 14);

inline constexpr uint16_t kArgPlainVariable = 0x01;
inline constexpr uint16_t kArgWholeArray = 0x02;
inline constexpr uint16_t kArgEmpty = 0x04;

inline constexpr uint16_t kMechReference = 0;
inline constexpr uint16_t kMechDescriptor = 1;
inline constexpr uint16_t kMechValue = 2;
inline constexpr uint16_t kMechDynamic = 3;

// 171 LIBRARY: the link to the next LIBRARY statement (filled by the
// post-compile pass), then the counted name.
struct __attribute__((packed)) LibraryOperands {
  JumpTarget next;          // next LIBRARY instruction of the program; 0 for the last
  uint8_t length;           // name bytes that follow
  char name[1];
};
static_assert(offsetof(LibraryOperands, length) == 8);

}  // namespace tv::compiler
