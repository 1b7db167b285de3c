// Paths and file lists of the portability layer: full paths, roots and their
// tokens, the local-disk decision, path-name routines, the url-to-path join that
// never leaves its root, and wildcard file lists.
// Separators: "\" and "/" are both accepted; "/" is emitted. A "X:" device part is
// a logical name kept as text. Buffers hold a file specification of up to 260
// characters plus the terminator unless said otherwise.
// Thread-safe: no shared state; a file list is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kdx_status.h"
#include "common/oshandle.h"

namespace tv::common {

inline bool rcutl_is_separator(char c) { return c == '/' || c == '\\'; }

// The absolute form of a path: "\" turned into "/", relative paths joined to the
// current directory, "." and ".." segments resolved. false when it does not fit
// in out_size or the current directory cannot be read.
[[nodiscard]] bool rcutl_full_path(const char* spec, char* out, size_t out_size);

// ---- local-disk decision -----------------------------------------------------
// 1 local; 150 on a network file system or in a disk share of this machine; 196
// when the full path cannot be formed or the file system cannot be asked.
[[nodiscard]] Status rcutl_is_local_disk(const char* spec);
[[nodiscard]] Status rcutl_is_local_disk_prefix(const char* spec);   // 40 instead of 196
// Disk shares of this machine: Linux has no share enumeration interface, so both
// answer 196 (interface missing), which the decision treats as "not shared".
[[nodiscard]] Status rcutl_is_shared_path(const char* spec);
[[nodiscard]] Status rcutl_is_share_prefix(const char* spec);

// ---- roots -------------------------------------------------------------------
// "//srv/share/" for a server path, "X:/" for a device part, else "/". Returns 1.
Status rcutl_path_root(const char* spec, char* root);
Status rcutl_path_root_copy(const char* spec, char* root);
// Separators and ":" become "-", trailing "-" removed ("C:/" -> "C", "//srv/data/"
// -> "--srv-data").
void rcutl_root_token(char* root);

// ---- file lists ----------------------------------------------------------------
struct FILELIST_ENT_DEF {
  FILELIST_ENT_DEF* next;
  FILELIST_ENT_DEF* prev;
  char spec[261];               // full specification of one match
};

struct FILELIST_DEF {
  FILELIST_ENT_DEF* first;      // entries in the order found
  FILELIST_ENT_DEF* last;
  oshandle search;              // directory search; 0 between scans
  char spec[261];               // the file specification as given
  char directory[261];          // its full path up to and including the last separator
  char suffix[261];             // the wildcard suffix
  FILELIST_ENT_DEF* cursor;     // next entry to return; null before the first call
  bool wrapped;                 // the last call returned 410; the next starts over
};

[[nodiscard]] Status filelist_create(FILELIST_DEF** list, const char* spec);
[[nodiscard]] Status filelist_create_multi(FILELIST_DEF** list, const char* specs);
// 1 with the next name; after the last 410 once, then the first again.
[[nodiscard]] Status filelist_next(FILELIST_DEF* list, char* name);
[[nodiscard]] Status filelist_rewind_next(FILELIST_DEF* list, char* name);
void filelist_free(FILELIST_DEF* list);
[[nodiscard]] Status filelist_scan(FILELIST_DEF* list);
[[nodiscard]] Status filelist_resolve_and_scan(FILELIST_DEF* list);
[[nodiscard]] Status filelist_suffix_matches(const FILELIST_DEF* list, const char* name);   // 1 or 410
Status rcutl_wildcard_suffix(const char* spec, char* suffix);

// A list of C-heap entries: each entry begins with {next, prev}.
struct RCUTL_LIST_ENT {
  RCUTL_LIST_ENT* next;
  RCUTL_LIST_ENT* prev;
};
struct RCUTL_LIST_HEAD {
  RCUTL_LIST_ENT* first;
  RCUTL_LIST_ENT* last;
};
// Unlinks and frees (std::free) every entry; the head is left empty.
void rcutl_list_free_all(RCUTL_LIST_HEAD* head);

// ---- path-name routines (1 unless stated) ------------------------------------------
Status rcutl_file_part(const char* spec, char* out);
Status rcutl_dir_part(const char* spec, char* out);
Status rcutl_strip_ext(const char* spec, char* out);
Status rcutl_extension(const char* spec, char* out);
Status rcutl_extension_in_place(const char* spec, size_t* position, size_t* length);
Status rcutl_strip_trailing_stars(const char* spec, char* out);
[[nodiscard]] Status rcutl_insert_before_ext(char* name, const char* text);   // 40 when 259+
[[nodiscard]] Status rcutl_insert_number_before_ext(char* name, uint64_t number);
[[nodiscard]] Status rcutl_insert_hex_before_ext(char* name, uint64_t number);
Status rcutl_complete_wildcard(const char* spec, char* out);
Status rcutl_complete_dir_spec(char* spec);
[[nodiscard]] Status rcutl_full_directory(const char* spec, char* out);        // 40
[[nodiscard]] Status rcutl_same_directory(const char* a, const char* b);       // 1, 0, 40
// Removes every "../" with the segment before it, never above the start.
Status rcutl_resolve_dotdot(char* path);
// Joins a URL path below a directory; the result never leaves the directory.
// "/" and "\" both separate; "." and ".." segments, also percent-encoded (%2e,
// with %2f and %5c as separators), are resolved inside the relative part and
// never climb above it (as rcutl_resolve_dotdot). 40 for 260+ characters, an
// encoded NUL, or a result that does not fit in 261 bytes.
[[nodiscard]] Status rcutl_url_to_file_path(char* directory, const char* relative);

}  // namespace tv::common
