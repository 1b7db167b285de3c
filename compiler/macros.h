// Macros, placeholders, blueprints and the predefined compile-time symbols:
// one table of named program texts. A macro is inserted where "@" and its name
// appear (the next-token routine calls macro$expand), a blueprint is copied
// once per value by %GENERATE. Placeholders ("[[name]]" or "[[name=default]]")
// in the bodies are filled from the call's arguments. The tables belong to one
// program: a new program starts with only the five predefined symbols.
// Interpreter thread only.
#pragma once

#include <string>
#include <string_view>

namespace tv::compiler {

// Table limits.
inline constexpr int kMacroEntriesMax = 256;
inline constexpr int kPlaceholdersMax = 263;
inline constexpr int kPlaceholderUsesMax = 5000;
inline constexpr size_t kMacroNameLimit = 127;
inline constexpr size_t kMacroBodyMax = 9999;
inline constexpr size_t kBlueprintOutputMax = 65536;

// The system's version text: the "_tvversion" symbol, ASK SYSTEM's version
// and the debug dump's header.
inline constexpr const char kTvVersion[] = "V011.024";

inline constexpr int kMacroKind = 1;
inline constexpr int kBlueprintKind = 2;

// predef$define_symbols: a fresh table holding "_tvversion", "_user",
// "_test", "true" and "false".
void predef$define_symbols();
// predef$define: the kind-1 entry `name` (any case) gets `value` as its body,
// or is made. False when the table is full or the value is too long.
bool predef$define(std::string_view name, std::string_view value);

// macro$find: the entry number (from 1) of the entry of that name and kind, or 0.
int macro$find(std::string_view name, int kind);
// macro$body_text: a copy of an entry's body.
std::string macro$body_text(int entry);
// macro$expand: the expansion of a call of macro `name` with the argument
// text; false when the name is no macro or after a reported compile error.
bool macro$expand(std::string_view name, std::string_view args, bool has_args, std::string& out);
// placeholder$lookup: the entry number of placeholder `placeholder` of
// `owner`; 0 when lookup_only and absent.
int placeholder$lookup(std::string_view owner, std::string_view placeholder, bool lookup_only);
// Number of placeholder-table entries in use.
int placeholder$count();

// The MACRO and BLUEPRINT statement parsers (current token on the name) and
// %GENERATE (current token on the blueprint's name). 1, or 0 after an error.
int macro$define();
int blueprint$define();
int blueprint$generate();

// The expansion-listing switch (%EXPAND ON/OFF).
bool& expansion$listing();
// build_info$write: the information block of one macro call (mode 1) or one
// %GENERATE (mode 2), written in build and merge mode only.
int build_info$write(int mode, std::string_view name, std::string_view text, int argument_count);

// Registers MACRO and BLUEPRINT, the expander of the next-token routine and
// the new-program reset of the tables.
void install_macro_parsers();

}  // namespace tv::compiler
