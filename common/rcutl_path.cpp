// Paths, roots, the local-disk decision, path-name routines and file lists.
#include "common/rcutl_path.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/rcpool.h"
#include "common/rcutl_file.h"
#include "common/rcutl_text.h"
#include "platform/dir.h"

namespace tv::common {

namespace {

constexpr size_t kSpecMax = 261;   // a file specification with its terminator

const char* last_separator(const char* s) {
  const char* last = nullptr;
  for (; *s; ++s) {
    if (rcutl_is_separator(*s)) last = s;
  }
  return last;
}

// Splits at separators, resolving "." and ".." lexically (never above the start).
void resolve_segments(const std::string& text, std::vector<std::string>* segs) {
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = i;
    while (j < text.size() && !rcutl_is_separator(text[j])) ++j;
    std::string seg = text.substr(i, j - i);
    if (seg == "..") {
      if (!segs->empty()) segs->pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs->push_back(seg);
    }
    i = j + 1;
  }
}

bool fits(const std::string& s, size_t size) { return s.size() + 1 <= size; }

}  // namespace

bool rcutl_full_path(const char* spec, char* out, size_t out_size) {
  std::string text;
  if (!rcutl_is_separator(spec[0])) {
    char cwd[4096];
    if (platform::current_directory(cwd, sizeof cwd) != 0) return false;
    text = cwd;
    text += '/';
  }
  text += spec;
  const bool server = text.size() >= 2 && rcutl_is_separator(text[0]) && rcutl_is_separator(text[1]);
  std::vector<std::string> segs;
  resolve_segments(text, &segs);
  std::string full = server ? "/" : "";
  for (const std::string& s : segs) full += "/" + s;
  if (full.empty()) full = "/";
  // A specification that ended with a separator keeps it (it names a folder).
  const size_t n = std::strlen(spec);
  if (n > 0 && rcutl_is_separator(spec[n - 1]) && full.back() != '/') full += '/';
  if (!fits(full, out_size)) return false;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

// ---- local-disk decision -------------------------------------------------------

Status rcutl_is_local_disk(const char* spec) {
  char full[kSpecMax];
  if (!rcutl_full_path(spec, full, sizeof full)) return kst::OTHER;
  // Ask about the nearest existing folder: the file itself may not exist yet.
  std::string probe = full;
  for (;;) {
    bool network = false;
    const int err = platform::path_on_network(probe.c_str(), &network);
    if (err == 0) {
      if (network) return kst::NOTLOCAL;
      break;
    }
    const size_t cut = probe.find_last_of('/');
    if (cut == std::string::npos || probe == "/") return kst::OTHER;
    probe.resize(cut == 0 ? 1 : cut);
  }
  return rcutl_is_shared_path(full) == 1 ? kst::NOTLOCAL : kst::SUCCESS;
}

Status rcutl_is_local_disk_prefix(const char* spec) {
  const Status st = rcutl_is_local_disk(spec);
  return st == kst::OTHER ? kst::LOCKERR : st;
}

Status rcutl_is_shared_path(const char*) { return kst::OTHER; }
Status rcutl_is_share_prefix(const char*) { return kst::OTHER; }

// ---- roots ---------------------------------------------------------------------

Status rcutl_path_root(const char* spec, char* root) {
  if (rcutl_is_separator(spec[0]) && rcutl_is_separator(spec[1])) {
    // "//server/share/": up to and including the separator after the share name.
    size_t i = 2;
    int seps = 0;
    for (; spec[i]; ++i) {
      if (rcutl_is_separator(spec[i]) && ++seps == 2) break;
    }
    size_t n = spec[i] ? i + 1 : i;
    for (size_t k = 0; k < n; ++k) root[k] = rcutl_is_separator(spec[k]) ? '/' : spec[k];
    root[n] = 0;
    if (n == 0 || root[n - 1] != '/') std::strcat(root, "/");
    return kst::SUCCESS;
  }
  // A device part "X:" before the first separator.
  const char* first_sep = spec;
  while (*first_sep && !rcutl_is_separator(*first_sep)) ++first_sep;
  const char* colon = std::strchr(spec, ':');
  if (colon && colon < first_sep) {
    const size_t n = static_cast<size_t>(colon - spec) + 1;
    std::memcpy(root, spec, n);
    root[n] = '/';
    root[n + 1] = 0;
    return kst::SUCCESS;
  }
  std::strcpy(root, "/");
  return kst::SUCCESS;
}

Status rcutl_path_root_copy(const char* spec, char* root) { return rcutl_path_root(spec, root); }

void rcutl_root_token(char* root) {
  for (char* p = root; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') *p = '-';
  }
  size_t n = std::strlen(root);
  while (n > 0 && root[n - 1] == '-') root[--n] = 0;
}

// ---- path-name routines --------------------------------------------------------

Status rcutl_file_part(const char* spec, char* out) {
  const char* sep = last_separator(spec);
  std::strcpy(out, sep ? sep + 1 : "");
  return kst::SUCCESS;
}

Status rcutl_dir_part(const char* spec, char* out) {
  const char* sep = last_separator(spec);
  rcutl_copy_terminate(out, spec, sep ? static_cast<size_t>(sep - spec) + 1 : 0);
  return kst::SUCCESS;
}

Status rcutl_strip_ext(const char* spec, char* out) {
  const char* dot = std::strrchr(spec, '.');
  rcutl_copy_terminate(out, spec, dot ? static_cast<size_t>(dot - spec) : std::strlen(spec));
  return kst::SUCCESS;
}

Status rcutl_extension_in_place(const char* spec, size_t* position, size_t* length) {
  const char* sep = last_separator(spec);
  const char* dot = std::strrchr(sep ? sep : spec, '.');
  const size_t total = std::strlen(spec);
  *position = dot ? static_cast<size_t>(dot - spec) : total;
  *length = total - *position;
  return kst::SUCCESS;
}

Status rcutl_extension(const char* spec, char* out) {
  size_t pos = 0, len = 0;
  rcutl_extension_in_place(spec, &pos, &len);
  rcutl_copy_terminate(out, spec + pos, len);
  return kst::SUCCESS;
}

Status rcutl_strip_trailing_stars(const char* spec, char* out) {
  size_t n = std::strlen(spec);
  while (n > 0 && spec[n - 1] == '*') --n;
  rcutl_copy_terminate(out, spec, n);
  return kst::SUCCESS;
}

Status rcutl_insert_before_ext(char* name, const char* text) {
  size_t pos = 0, len = 0;
  rcutl_extension_in_place(name, &pos, &len);
  const size_t total = std::strlen(name) + std::strlen(text);
  if (total >= 259) return kst::LOCKERR;
  std::string ext(name + pos);
  name[pos] = 0;
  std::strcat(name, text);
  std::strcat(name, ext.c_str());
  return kst::SUCCESS;
}

Status rcutl_insert_number_before_ext(char* name, uint64_t number) {
  char digits[24];
  rcutl_utoa(number, digits);
  return rcutl_insert_before_ext(name, digits);
}

Status rcutl_insert_hex_before_ext(char* name, uint64_t number) {
  char digits[12];
  rcutl_hex8(number, digits);
  return rcutl_insert_before_ext(name, digits);
}

Status rcutl_complete_wildcard(const char* spec, char* out) {
  std::strcpy(out, spec);
  const size_t n = std::strlen(spec);
  if (n == 0 || rcutl_is_separator(spec[n - 1])) std::strcat(out, "*.*");
  return kst::SUCCESS;
}

Status rcutl_complete_dir_spec(char* spec) {
  size_t pos = 0, len = 0;
  rcutl_extension_in_place(spec, &pos, &len);
  if (len > 0) return kst::SUCCESS;
  const size_t n = std::strlen(spec);
  if (n > 0 && spec[n - 1] == '*') {
    std::strcat(spec, ".*");
  } else if (n == 0 || !rcutl_is_separator(spec[n - 1])) {
    std::strcat(spec, "/");
  }
  return kst::SUCCESS;
}

Status rcutl_full_directory(const char* spec, char* out) {
  char tmp[kSpecMax];
  if (std::strlen(spec) >= kSpecMax - 1) return kst::LOCKERR;
  rcutl_strip_trailing_stars(spec, tmp);
  const size_t n = std::strlen(tmp);
  if (n == 0 || !rcutl_is_separator(tmp[n - 1])) std::strcat(tmp, "/");
  return rcutl_full_path(tmp, out, kSpecMax) ? kst::SUCCESS : kst::LOCKERR;
}

Status rcutl_same_directory(const char* a, const char* b) {
  char fa[kSpecMax], fb[kSpecMax];
  if (!rcutl_full_path(a, fa, sizeof fa) || !rcutl_full_path(b, fb, sizeof fb)) return kst::LOCKERR;
  *const_cast<char*>(last_separator(fa) + 1) = 0;
  *const_cast<char*>(last_separator(fb) + 1) = 0;
  return rcutl_compare_nocase(fa, fb) == 0 ? 1 : 0;
}

Status rcutl_resolve_dotdot(char* path) {
  // Each "../" (or a final "..") goes together with the segment before it; a ".."
  // with nothing before it is dropped, so the path never climbs above its start.
  std::string text = path;
  std::string out;
  const bool absolute = !text.empty() && rcutl_is_separator(text[0]);
  std::vector<std::string> segs;
  std::vector<char> seps;  // the separator that followed each kept segment (0: none)
  size_t i = absolute ? 1 : 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !rcutl_is_separator(text[j])) ++j;
    std::string seg = text.substr(i, j - i);
    const char sep = j < text.size() ? text[j] : 0;
    if (seg == "..") {
      if (!segs.empty()) {
        segs.pop_back();
        seps.pop_back();
      }
    } else {
      segs.push_back(seg);
      seps.push_back(sep);
    }
    i = j + 1;
  }
  if (absolute) out += text[0];
  for (size_t k = 0; k < segs.size(); ++k) {
    out += segs[k];
    if (seps[k]) out += seps[k];
  }
  std::strcpy(path, out.c_str());
  return kst::SUCCESS;
}

Status rcutl_url_to_file_path(char* directory, const char* relative) {
  if (std::strlen(relative) >= 260) return kst::LOCKERR;
  // Split at "/", "\" and their encoded forms; judge each segment by its decoded
  // dots, so neither "..", "%2e%2e" nor ".%2E" can climb out of the directory.
  std::vector<std::string> segs;
  std::string seg;
  auto finish = [&](void) {
    std::string decoded;
    for (size_t k = 0; k < seg.size(); ++k) {
      if (seg[k] == '%' && k + 2 < seg.size() + 0 && seg[k + 1] == '2' && (seg[k + 2] == 'e' || seg[k + 2] == 'E')) {
        decoded += '.';
        k += 2;
      } else {
        decoded += seg[k];
      }
    }
    if (decoded == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!decoded.empty() && decoded != ".") {
      segs.push_back(seg);
    }
    seg.clear();
  };
  for (const char* p = relative; *p; ++p) {
    if (p[0] == '%' && p[1] == '0' && p[2] == '0') return kst::LOCKERR;  // encoded NUL
    const bool enc_sep = p[0] == '%' && ((p[1] == '2' && (p[2] == 'f' || p[2] == 'F')) ||
                                         (p[1] == '5' && (p[2] == 'c' || p[2] == 'C')));
    if (rcutl_is_separator(*p) || enc_sep) {
      finish();
      if (enc_sep) p += 2;
    } else {
      seg += *p;
    }
  }
  finish();
  std::string out = directory;
  if (out.empty() || !rcutl_is_separator(out.back())) out += '/';
  for (size_t k = 0; k < segs.size(); ++k) {
    if (k) out += '/';
    out += segs[k];
  }
  if (out.size() >= kSpecMax) return kst::LOCKERR;
  std::strcpy(directory, out.c_str());
  return kst::SUCCESS;
}

// ---- file lists ------------------------------------------------------------------

Status rcutl_wildcard_suffix(const char* spec, char* suffix) {
  const char* last = nullptr;
  for (const char* p = spec; *p; ++p) {
    if (*p == '*' || *p == '?') last = p;
  }
  std::strcpy(suffix, last ? last + 1 : spec);
  return kst::SUCCESS;
}

void rcutl_list_free_all(RCUTL_LIST_HEAD* head) {
  for (RCUTL_LIST_ENT* e = head->first; e;) {
    RCUTL_LIST_ENT* next = e->next;
    std::free(e);
    e = next;
  }
  head->first = head->last = nullptr;
}

Status filelist_suffix_matches(const FILELIST_DEF* list, const char* name) {
  const size_t n = std::strlen(name), s = std::strlen(list->suffix);
  if (s > n) return kst::NOMATCH;
  return rcutl_compare_fixed_nocase(name + n - s, list->suffix, s) == 0 ? kst::SUCCESS : kst::NOMATCH;
}

namespace {

void free_entries(FILELIST_DEF* list) {
  for (FILELIST_ENT_DEF* e = list->first; e;) {
    FILELIST_ENT_DEF* next = e->next;
    (void)rcpool_free_local(e);
    e = next;
  }
  list->first = list->last = list->cursor = nullptr;
}

}  // namespace

Status filelist_scan(FILELIST_DEF* list) {
  Status st = rcutl_find_start(&list->search, list->spec);
  if (!status_ok(st)) return st;
  FILELIST_ENT_DEF* spare = nullptr;
  for (int more = 1, first = 1;; first = 0) {
    if (spare == nullptr) {
      void* mem = nullptr;
      st = rcpool_alloc_local(sizeof(FILELIST_ENT_DEF), &mem);
      if (!status_ok(st)) break;
      spare = static_cast<FILELIST_ENT_DEF*>(mem);
    }
    more = first ? rcutl_find_first(list->search, spare->spec) : rcutl_find_next(list->search, spare->spec);
    if (!more) break;
    if (filelist_suffix_matches(list, spare->spec) != kst::SUCCESS) continue;  // reuse the entry
    spare->next = nullptr;
    spare->prev = list->last;
    if (list->last) {
      list->last->next = spare;
    } else {
      list->first = spare;
    }
    list->last = spare;
    spare = nullptr;
  }
  if (spare) (void)rcpool_free_local(spare);
  rcutl_find_end(list->search);
  list->search = 0;
  list->cursor = nullptr;
  return status_ok(st) ? kst::SUCCESS : st;
}

Status filelist_resolve_and_scan(FILELIST_DEF* list) {
  char full[kSpecMax];
  if (!rcutl_full_path(list->spec, full, sizeof full)) return kst::LOCKERR;
  rcutl_dir_part(full, list->directory);
  rcutl_wildcard_suffix(list->spec, list->suffix);
  return filelist_scan(list);
}

Status filelist_create(FILELIST_DEF** out, const char* spec) {
  *out = nullptr;
  if (std::strlen(spec) >= kSpecMax - 1) return kst::LOCKERR;
  void* mem = nullptr;
  Status st = rcpool_alloc_local(sizeof(FILELIST_DEF), &mem);
  if (!status_ok(st)) return st;
  auto* list = static_cast<FILELIST_DEF*>(mem);
  std::strcpy(list->spec, spec);
  st = filelist_resolve_and_scan(list);
  if (!status_ok(st)) {
    filelist_free(list);
    return st;
  }
  *out = list;
  return kst::SUCCESS;
}

Status filelist_create_multi(FILELIST_DEF** out, const char* specs) {
  *out = nullptr;
  void* mem = nullptr;
  Status st = rcpool_alloc_local(sizeof(FILELIST_DEF), &mem);
  if (!status_ok(st)) return st;
  auto* list = static_cast<FILELIST_DEF*>(mem);
  FILELIST_ENT_DEF* first = nullptr;
  FILELIST_ENT_DEF* last = nullptr;
  char piece[kSpecMax * 4];
  for (int n = 0; rcutl_comma_piece(specs, piece, n) == kst::SUCCESS; ++n) {
    if (std::strlen(piece) >= kSpecMax - 1) {
      st = kst::LOCKERR;
      break;
    }
    std::strcpy(list->spec, piece);
    list->first = list->last = nullptr;
    st = filelist_resolve_and_scan(list);
    if (list->first) {  // gather this piece's matches behind the earlier ones
      if (last) {
        last->next = list->first;
        list->first->prev = last;
      } else {
        first = list->first;
      }
      last = list->last;
    }
    if (!status_ok(st)) break;
  }
  list->first = first;
  list->last = last;
  list->cursor = nullptr;
  if (!status_ok(st)) {
    filelist_free(list);
    return st;
  }
  *out = list;
  return kst::SUCCESS;
}

Status filelist_next(FILELIST_DEF* list, char* name) {
  if (list->wrapped) {
    list->wrapped = false;
    list->cursor = nullptr;
  }
  FILELIST_ENT_DEF* e = list->cursor ? list->cursor : list->first;
  if (e == nullptr || e == reinterpret_cast<FILELIST_ENT_DEF*>(list)) {
    // Past the last entry: 410 once, then start again from the first.
    list->wrapped = true;
    name[0] = 0;
    return kst::NOMATCH;
  }
  std::strcpy(name, e->spec);
  list->cursor = e->next ? e->next : reinterpret_cast<FILELIST_ENT_DEF*>(list);  // list = past the end
  return kst::SUCCESS;
}

Status filelist_rewind_next(FILELIST_DEF* list, char* name) {
  list->cursor = nullptr;
  list->wrapped = false;
  return filelist_next(list, name);
}

void filelist_free(FILELIST_DEF* list) {
  if (list == nullptr) return;
  free_entries(list);
  if (list->search) rcutl_find_end(list->search);
  (void)rcpool_free_local(list);
}

}  // namespace tv::common
