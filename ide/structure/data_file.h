// Creating and expanding the data file of a structure: the sizes the Create
// Data File and Expand KDX File dialogs propose and accept, the FDL text of a
// record file (NAME.fdl beside the structure file, CR LF lines), creating the
// record file through the FDL module or a fast file, and expanding every
// record of an existing record file through the engine. An existing data
// file is never replaced without the caller's yes. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/structure/dictionary.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

inline constexpr const char* kActualSizeText = "(actual record size is %d)";
inline constexpr const char* kMinimumSizeText = "Minimum record size is %d";
inline constexpr const char* kSelectKeyText = "You must select at least one key";
inline constexpr const char* kCreatedText = "%s created!";
inline constexpr const char* kUnableCreateText = "Error: unable to create %s";
inline constexpr const char* kUnableAllocateText = "Unable to allocate %s!";
inline constexpr const char* kAllowDuplicatesText = "Allow duplicates?";
inline constexpr const char* kInvalidLogicalText = "%s contains an invalid logical";
inline constexpr const char* kReplaceDataFileText =
    "%s already exists. Creating it again replaces it with an empty file and its records are lost. Replace it?";
inline constexpr const char* kNewSizeText = "The new size needs to be at least %d";
inline constexpr const char* kOpenForExpansionText = "Unable to open %s for expansion";
inline constexpr const char* kExpansionFailedText = "KDX expansion failed!";
inline constexpr const char* kExistingSizeText = "The existing file's record size is %s bytes";
inline constexpr const char* kDictionaryUsesText = "but the data dictionary now uses %s bytes.";
inline constexpr const char* kExpandStepText =
    "The record size can grow by at most 65535 bytes at a time - the new size can be at most %d";
inline constexpr int32_t kMaxExpandStep = 65535;
inline constexpr int32_t kMaxKdxKeys = 256;
inline constexpr int32_t kMaxPreallocated = 9999999;
inline constexpr int32_t kMaxExpandSize = 1000000;

// ---- sizes -----------------------------------------------------------------------
// The size the fields need: the largest first + occurs x length, minus 1 (no fields: -1).
[[nodiscard]] int64_t dictionary_size(const std::vector<DictionaryField>& fields);
// The Create Data File sizes: at least max(size, 32); proposed max(size x 1.25, 32).
[[nodiscard]] int64_t minimum_record_size(int64_t size);
[[nodiscard]] int64_t proposed_record_size(int64_t size);
// The Expand KDX File sizes: at least max(size, 32); recommended
// max((minimum - 1) x 1.25, 32).
[[nodiscard]] int64_t minimum_expand_size(int64_t size);
[[nodiscard]] int64_t recommended_expand_size(int64_t size);

// ---- the FDL text ----------------------------------------------------------------
struct ChosenKey {
  std::string name;         // a field name of the dictionary
  bool duplicates = false;  // "Yes" / "No"
};
struct CreateRequest {
  std::string data_set;          // as the dialog was given it (the FDL's NAME)
  std::string resolved;          // the file to create
  std::string fdl_path;          // NAME.fdl in the structure folder
  bool indexed = true;           // "INDEXED", else "SEQUENTIAL"
  int32_t record_size = 32;
  int32_t preallocated = 1000;
  std::vector<ChosenKey> keys;
};
[[nodiscard]] std::string fdl_text(const CreateRequest& r, const std::vector<DictionaryField>& fields);

// The data set as the file to create: a leading logical name expanded (the
// current source folder as the default), a name without a folder gets the
// structure folder in front. "" when a logical cannot be resolved.
[[nodiscard]] std::string resolve_data_set(std::string_view data_set, std::string_view structure_folder,
                                           std::string_view source_folder);

// ---- creating --------------------------------------------------------------------
// The checks of "Create File": nullptr or the message (kMinimumSizeText with
// its number, kSelectKeyText).
[[nodiscard]] std::string create_problem(const CreateRequest& r, int64_t minimum);
// Creates the record file: writes the FDL text, asks before replacing an
// existing file (No leaves it and answers 0), creates it through the FDL
// module. 1 created, 0 not; every message through `boxes`.
int create_record_file(const CreateRequest& r, const std::vector<DictionaryField>& fields, MessageBoxes& boxes);
// Creates the fast file new (an existing one is refused): the preallocated
// records, the record size and an extension of preallocated / 5. 1 or 0.
int create_fast_file(const CreateRequest& r, MessageBoxes& boxes);

// ---- expanding -------------------------------------------------------------------
// The record size of a record file (opened in mode 0), or -1 when it cannot be opened.
[[nodiscard]] int64_t record_file_size(const std::string& path);
// True when the field list's close should offer "Expand KDX File": a data set
// longer than three characters ending in "kdx" whose record size is not 0
// and is smaller than the dictionary's.
[[nodiscard]] bool needs_expansion(const std::string& resolved, int64_t dictionary_size, int64_t* file_size);
// "Expand Now": the new size checked against the minimum and against the
// largest single increase (kExpandStepText: the engine takes the added bytes
// as 16 bits), the file opened exclusively (mode 3), new - old bytes
// inserted at the end of every record, the file closed, and its FDL text
// written beside it (extension ".fdl"). 1 expanded; 0 with the message shown
// (*stay: the dialog stays open for another size).
int expand_record_file(const std::string& path, int64_t old_size, int64_t new_size, int64_t minimum,
                       MessageBoxes& boxes, bool* stay);

}  // namespace tv::ide
