// Operand layouts of the ASK and SET instructions: ASK #channel (108), SET
// #channel (107), ASK SYSTEM (187) and its lookups (191), SET SYSTEM (188) and
// its lookups (190), ASK WINDOW (185), SET WINDOW (186), SET SCROLL (189),
// ASK CLUSTER (202), ASK TABLE (176), ASK TABLE, FIELD (192), SET TABLE
// (177), SET RELATION (195) and ASK RELATION (196). Shared by the parsers (compiler/ask_set_parser) and the handlers.
// Value references are -1 when not given. An ASK's target code (ended by 28)
// follows its operands. Stored in run files -- never renumber.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::compiler {

// 108 ask: one channel item into a variable.
struct __attribute__((packed)) AskChannelOperands {
  int32_t channel;         // INTEGER channel number, -1: channel 0
  int32_t item;            // channel-control operation (15 MARGIN, 16 ZONEWIDTH, ...)
  int32_t symbol;          // SYMBOL name (STRING), -1 none
  uint8_t target_type;     // 1 INTEGER, 2 REAL, 3 STRING
  unsigned char target[];  // target code
};
static_assert(sizeof(AskChannelOperands) == 13 && offsetof(AskChannelOperands, target_type) == 12);

// 107 set: one channel or console setting.
struct __attribute__((packed)) SetChannelOperands {
  int32_t channel;     // INTEGER channel number, -1: channel 0
  int32_t operation;   // channel-control operation (0 MARGIN, 1 ZONEWIDTH, ...)
  int32_t second;      // SYMBOL name (operation 75), -1 otherwise
  int32_t value;       // the value, -1 for the ON/OFF and attribute forms
  int32_t on_off;      // 1 ON, 0 OFF
  int32_t attributes;  // attribute mask (operation 38)
};
static_assert(sizeof(SetChannelOperands) == 24);

// 187 asksys: one plain ASK SYSTEM item (all STRING).
struct __attribute__((packed)) AskSystemOperands {
  uint8_t item;            // 0 PARAMETER ... 13 CLIPBOARD
  uint8_t target_type;
  unsigned char target[];
};
static_assert(sizeof(AskSystemOperands) == 2);

// 191 asksysfun: ASK SYSTEM, SYMBOL / LOGICAL / GLOBAL / PASS.
inline constexpr int32_t kAskSymbol = 0, kAskLogical = 1, kAskGlobal = 2, kAskPass = 3;
inline constexpr int32_t kAskIncrement = 1, kAskDecrement = 2;
struct __attribute__((packed)) AskSystemFunctionOperands {
  int32_t function;        // kAskSymbol ... kAskPass
  int32_t subfunction;     // 0 VALUE, 1 SUCCESS
  int32_t name;            // STRING name, -1 for PASS
  int32_t options;         // kAskIncrement | kAskDecrement (GLOBAL)
  uint8_t target_type;
  unsigned char target[];
};
static_assert(sizeof(AskSystemFunctionOperands) == 17 && offsetof(AskSystemFunctionOperands, target_type) == 16);

// 188 setsys: one plain SET SYSTEM item.
struct __attribute__((packed)) SetSystemOperands {
  uint8_t item;   // 0 DIRECTORY, 1 COMMENT, 2 PROCESS, 4 RIGHTS, 5 CLIPBOARD
  int32_t value;  // STRING
};
static_assert(sizeof(SetSystemOperands) == 5);

// 190 setsysfun: SET SYSTEM, SYMBOL / LOGICAL / GLOBAL / FILE.
inline constexpr int32_t kSetSymbol = 0, kSetLogical = 1, kSetGlobal = 2, kSetFileCreation = 4,
                         kSetFileRevision = 5, kSetFileAccess = 6;
struct __attribute__((packed)) SetSystemFunctionOperands {
  int32_t kind;   // kSet*
  int32_t name;   // STRING
  int32_t value;  // STRING
};
static_assert(sizeof(SetSystemFunctionOperands) == 12);

// 185 askwin: one ASK WINDOW item.
struct __attribute__((packed)) AskWindowOperands {
  uint8_t item;            // 0 CURRENT ... 6 KEYMAP
  uint8_t target_type;
  uint8_t area;            // 1 when AREA was given
  int32_t area_refs[4];    // INTEGER first row, first column, last row, last column
  unsigned char target[];
};
static_assert(sizeof(AskWindowOperands) == 19);

// 186 setwin: one SET WINDOW item.
inline constexpr uint8_t kSetWinCursorMove = 4;
inline constexpr uint8_t kSetWinRowGiven = 1, kSetWinColumnGiven = 2;
inline constexpr uint8_t kSetWinPlain = 0, kSetWinArea = 1, kSetWinKeystroke = 2;
struct __attribute__((packed)) SetWindowOperands {
  uint8_t function;      // 0 CURRENT, 1 TYPEAHEAD, 2 ROW, 3 COLUMN, 4 move, 5 DATA, 6 MENU, 7 KEYMAP
  int32_t value;         // the item's value (INTEGER for ROW and COLUMN, else STRING)
  uint8_t cursor_flags;  // kSetWinRowGiven | kSetWinColumnGiven (function 4)
  uint8_t form;          // kSetWinPlain, kSetWinArea, kSetWinKeystroke
  int32_t refs[4];       // KEYSTROKE name or AREA first row; AREA first column, last row, last column
};
static_assert(sizeof(SetWindowOperands) == 23);

// 189 setscroll.
struct __attribute__((packed)) SetScrollOperands {
  int32_t first;  // INTEGER
  int32_t last;   // INTEGER
};
static_assert(sizeof(SetScrollOperands) == 8);

// 202 askstruct: one ASK CLUSTER item.
struct __attribute__((packed)) AskClusterOperands {
  int32_t cluster;  // the cluster's symbol
  int32_t item;     // 0 FIELDS ... 5 COUNT
  uint8_t spare;
  uint8_t target_type;
  unsigned char target[];
};
static_assert(sizeof(AskClusterOperands) == 10);

// 176 askstr: one ASK TABLE (STRUCTURE) item.
struct __attribute__((packed)) AskStructureOperands {
  int32_t structure;       // the table's symbol, or a STRING value naming it
  int32_t item;            // 0 CURRENT ... 19 TIMEOUT
  uint8_t spare;
  uint8_t target_type;
  uint8_t named;           // 1: `structure` is a STRING value naming the table
  uint8_t spare2;
  int32_t cached_slot;     // the handler's slot cache for a named table (0 at first)
  unsigned char target[];
};
static_assert(sizeof(AskStructureOperands) == 16 && offsetof(AskStructureOperands, cached_slot) == 12);

// 192 askstrfld: one ASK TABLE, FIELD item.
struct __attribute__((packed)) AskFieldOperands {
  int32_t structure;       // as in AskStructureOperands
  int32_t field;           // the field operand's first value (a name, a number)
  int32_t item;            // 0 NUMBER ... 24 DEFAULT
  uint8_t spare;
  uint8_t target_type;
  uint8_t flags;           // bit 0: the table is named by a STRING value
  uint8_t spare2;
  int32_t cached_slot;
  uint8_t lookup[20];      // kept by the table layer, zero when compiled
  int32_t field_second;    // the field operand's second and third values, -1 when absent
  int32_t field_third;
  unsigned char target[];
};
static_assert(sizeof(AskFieldOperands) == 48 && offsetof(AskFieldOperands, field_second) == 40);

// 177 setstr: one SET TABLE (STRUCTURE) option.
inline constexpr uint8_t kSetStrNamed = 1 << 0;        // the table is named by a STRING value
inline constexpr uint8_t kSetStrPartial = 1 << 1;      // PARTIAL KEY (passed to the key search)
inline constexpr uint8_t kSetStrUsingNamed = 1 << 2;   // the USING table is named by a STRING value
inline constexpr uint8_t kSetStrJson = 1 << 3;         // the JSON form of DATA
inline constexpr uint8_t kSetStrFieldForm = 1 << 4;    // a FIELD clause was given
struct __attribute__((packed)) SetStructureOperands {
  int32_t structure;     // the table's symbol or STRING value naming it, -1: slot 0
  int32_t field;         // the FIELD operand's first value, -1 none
  uint8_t option;        // 0 CURRENT, 1 KEY, 2 ID, 3 POINTER, 4 RECORD, 5 ROW, 6 COLUMN, 7 OWNEROF,
                         // 8 DATA, 9 TIMEOUT, 10 EXPRESSION, 11 no option, 12 EXTRACTED
  int32_t value;         // the option's value, -1 none
  uint8_t flags;         // kSetStr*
  int32_t field_second;  // the FIELD operand's second value (written back by the name lookup)
  int32_t field_third;   // the FIELD operand's third value
  int32_t set_value;     // the SET clause's STRING value, -1 none
  int32_t second;        // the USING table's symbol or STRING value, -1 none
};
static_assert(sizeof(SetStructureOperands) == 30 && offsetof(SetStructureOperands, second) == 26);

// 195 setrelation: one SET RELATION item.
inline constexpr uint8_t kRelationOpen = 0;   // EXPRESSION: join by the condition text
inline constexpr uint8_t kRelationStep = 1;   // POINTER: the next joined entry (0) or entry n
struct __attribute__((packed)) SetRelationOperands {
  uint8_t kind;        // kRelationOpen, kRelationStep
  int32_t relation;    // relation number (compiler/relation_table.h), 1..100
  int32_t value;       // STRING condition (open) or INTEGER entry number (step)
};
static_assert(sizeof(SetRelationOperands) == 9 && offsetof(SetRelationOperands, value) == 5);

// 196 askrelation: one ASK RELATION item.
inline constexpr uint8_t kRelationEntries = 0;   // EXTRACTED: entries of the last join
inline constexpr uint8_t kRelationCurrent = 1;   // POINTER: the entry last stepped to
struct __attribute__((packed)) AskRelationOperands {
  uint8_t selector;        // kRelationEntries, kRelationCurrent
  int32_t relation;        // relation number
  uint8_t target_type;     // 1 INTEGER, 2 REAL, 3 STRING
  unsigned char target[];
};
static_assert(sizeof(AskRelationOperands) == 6 && offsetof(AskRelationOperands, target_type) == 5);

// 172 watch (SET WATCH, CANCEL WATCH, NOBREAK): one instruction per variable.
struct __attribute__((packed)) WatchOperands {
  uint8_t reserved[8];   // zero
  int32_t variable;      // the variable's symbol reference
  uint8_t reserved2[4];  // zero
  int32_t on;            // 1 watch, 0 stop watching
  int32_t break_flag;    // 1: an assignment breaks the run
};
static_assert(sizeof(WatchOperands) == 24);

}  // namespace tv::compiler
