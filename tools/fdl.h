// FDL file-definition text: the reader that turns an FDL text into a file
// definition and creates the record file from it, and the writer that produces
// the FDL text of an existing record file.
//
// The text is a sequence of lines, each a keyword and an optional value after
// one space, grouped in sections (FILE, RECORD, AREA n, KEY n; ANALYSIS ends the
// reading). Numbers and names that do not fit the fields of the file format (a
// negative size, a segment longer than 65,535 bytes, a key or area number above
// 254, a segment number above 31) are refused with the FDL statuses; nothing is
// ever cut or wrapped on the way into a field except key names (31 characters).
//
// Callers: fdl2kdx, kdx2fdl, and the repair and copy tools.
// Thread-safety: the reader's state lives for one call; BUCKET_SIZE in a key
// area sets the engine's process-wide small-key-bucket option.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdx/context.h"
#include "kdx/status.h"

namespace tv::tools {

// ---- the definition the reader builds ------------------------------------------
struct FdlSegment {
  uint32_t segoff = 0;        // byte offset in the record
  uint32_t segsize = 1;       // bytes (at most 65,535)
  uint16_t segdatatype = 0;   // key data type code, 0 = the key's default
};
struct FdlKey {
  uint32_t keybktsize = 816;  // key bucket size, blocks
  uint32_t autoseqnum = 1;
  uint32_t fillpct = 80;
  uint32_t keyflag = 0;       // KDX_KF_NODUPS, KDX_KF_NOCHANGE
  uint16_t defdatatype = 0;   // TYPE, 0 = none given
  uint8_t keytype = 0;
  std::string keyname;        // at most 31 characters
  std::vector<FdlSegment> segs;
  uint32_t keysize = 0;       // sum of the segment sizes once finished
};
struct FdlDefinition {
  uint32_t fileflags = 0x100; // File Flags; CRC type fast
  uint32_t inirecsize = 0;    // SIZE
  uint32_t databktsize = 256; // data bucket size, blocks
  uint32_t fillpct = 80;
  std::vector<FdlKey> keys;   // index = key number - 1
  std::string file_name;      // the first NAME of a FILE section, or the caller's
  bool small_key_buckets = false;   // a key area gave its own BUCKET_SIZE
};

// ---- data type names -----------------------------------------------------------
// The key data type code of an FDL type name (without regard to case), 0 when
// the name is not one of the 40.
[[nodiscard]] uint16_t fdl_type_code(const char* name);
// The first FDL name of a code, or "" when none has it.
[[nodiscard]] const char* fdl_type_name(uint16_t code);
// The fixed size of a data type code (0 for the text types).
[[nodiscard]] uint32_t fdl_type_size(uint16_t code);

// ---- reading -------------------------------------------------------------------
// Reads an FDL file into *def (whose fields hold the defaults on entry; a
// non-empty file_name is the caller's output name and wins over NAME).
// 1; 130 the file cannot be opened; 132 a keyword outside its section; 134 a bad
// or missing number, a number too large for its field, an AREA or KEY out of
// 0-254, a segment number above 31, a type name not in the table; 60 a 255th key.
[[nodiscard]] kdx::KDX_STATUS fdl_parse(const char* fdl_path, FdlDefinition* def);

// Creates the record file of an FDL text: out_name (null or empty: the FDL's
// NAME) replaced if it exists; cache_size in bytes (0 the engine's default).
// On success the file is open and its context in *out (close with kdx_close).
// The status of the reading or of the first failing creation step.
[[nodiscard]] kdx::KDX_STATUS fdl_read_and_create(const char* fdl_path, const char* out_name, int64_t cache_size,
                                                  kdx::kdxctx_def** out);
// fdl_read_and_create with the default cache, closing the new file; a failure is
// printed as "Error in creating file - KDX Errnum = %d\n". Used by fdl2kdx.
[[nodiscard]] kdx::KDX_STATUS fdl_create_file(const char* fdl_path, const char* out_name);
// The definition alone (data bucket size default 64), nothing created.
[[nodiscard]] kdx::KDX_STATUS fdl_read_definition(const char* fdl_path, FdlDefinition* def);

// ---- writing -------------------------------------------------------------------
// Writes the FDL text of the record file kdx_name to fdl_path: 1; 24 the FDL file
// cannot be created; or the status of opening the record file.
[[nodiscard]] kdx::KDX_STATUS fdl_write(const char* kdx_name, const char* fdl_path);

}  // namespace tv::tools
