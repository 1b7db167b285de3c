// The fixed columns of a structure file (".str") and the engine names a DAT
// line may carry: one statement of the format for tv4gl's reader
// (tables/structure_file.cpp) and TVDEV's structure editor (ide/structure),
// so the writer and the readers cannot drift apart. Constants only.
#pragma once

#include <string_view>

namespace tv::tables {

// Every line is a three-letter tag ("STR", "DAT", "DEF", any case) and columns
// counted from 0 after it.
inline constexpr int kStrFormatColumn = 3;     // STR: 3-5 the format code
inline constexpr int kStrSecurityColumn = 6;   // STR: 6 the security level
inline constexpr int kStrMinimumLine = 7;      // STR: the shortest line the editor accepts
inline constexpr int kStrNameColumn = 3;       // DAT, DEF: 3-66 a name, blank-padded
inline constexpr int kStrNameColumns = 64;
inline constexpr int kStrEngineColumn = 67;    // DAT: 67-76 the engine name, blank-padded
inline constexpr int kStrEngineColumns = 10;
inline constexpr int kStrLevelsColumn = 77;    // DAT, DEF: 77-80 read, update, write, delete levels
inline constexpr int kStrLineColumns = 81;     // DAT, DEF: the whole line

// The engine names of the DAT line, in the run time's numbering (stored in
// structure blocks -- never renumber).
inline constexpr std::string_view kStructureEngines[] = {"ZERO",  "RMS",    "USER11", "FASTFILE", "MONGODB",
                                                         "CSV",   "INGRES", "RDB",    "DBASE3",   "DBMS",
                                                         "ADABAS", "ORACLE", "KDX",   "ODBC"};

}  // namespace tv::tables
