// Creating and expanding a structure's data file.
#include "ide/structure/data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "channels/fast_file.h"
#include "common/debug_log.h"
#include "ide/structure/field_types.h"
#include "ide/structure/structure_file.h"
#include "ide/workbench/file_access.h"
#include "kdx/open_close.h"
#include "kdx/record_layout.h"
#include "platform/file.h"
#include "platform/file_replace.h"
#include "tools/fdl.h"

namespace tv::ide {

namespace {

std::string printf_line(const char* format, const char* text) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, text);
  return buf;
}

std::string printf_line(const char* format, long long n) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

bool file_exists(const std::string& path) {
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return false;
  platform::file_close(fd);
  return true;
}

std::string with_two(const char* format, std::string_view a, std::string_view b) {
  std::string out(format);
  if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, a);
  if (const size_t at = out.find("%s", out.find(a) + a.size()); at != std::string::npos) out.replace(at, 2, b);
  return out;
}

}  // namespace

int64_t dictionary_size(const std::vector<DictionaryField>& fields) {
  int64_t end = 0;
  for (const DictionaryField& f : fields) end = std::max(end, f.end());
  return end - 1;
}

int64_t minimum_record_size(int64_t size) { return std::max<int64_t>(size, 32); }
int64_t proposed_record_size(int64_t size) { return std::max<int64_t>(size * 5 / 4, 32); }
int64_t minimum_expand_size(int64_t size) { return std::max<int64_t>(size, 32); }
int64_t recommended_expand_size(int64_t size) {
  return std::max<int64_t>((minimum_expand_size(size) - 1) * 5 / 4, 32);
}

std::string fdl_text(const CreateRequest& r, const std::vector<DictionaryField>& fields) {
  std::string t = "\nFILE\n";
  t += printf_line("        NAME              \"%s\"\n", r.data_set.c_str());
  t += printf_line("        ORGANIZATION      %s\n", r.indexed ? "INDEXED" : "SEQUENTIAL");
  t += "\nRECORD\n";
  t += printf_line("        SIZE              %lld\n", static_cast<long long>(r.record_size));
  t += printf_line("        ALLOCATION        %lld\n", static_cast<long long>(std::max(r.preallocated, 100)));
  t += "\nAREA 0\n";
  if (r.indexed) {
    for (size_t k = 0; k < r.keys.size(); ++k) {
      const ChosenKey& key = r.keys[k];
      t += printf_line("\nKEY %3lld\n", static_cast<long long>(k));
      t += printf_line("        CHANGES           %s\n", "YES");
      t += printf_line("        DUPLICATES        %s\n", key.duplicates ? "Yes" : "No");
      t += printf_line("        NAME              \"%s\"\n", key.name.c_str());
      const auto field = std::find_if(fields.begin(), fields.end(), [&](const DictionaryField& f) {
        return equal_ignoring_case(f.name, key.name);
      });
      if (field == fields.end()) continue;   // a key whose field was deleted: no segment
      const KeySegment seg = key_segment_type(field->type, field->length);
      t += printf_line("        SEG0_LENGTH       %lld\n", static_cast<long long>(seg.length));
      t += printf_line("        SEG0_POSITION     %lld\n", static_cast<long long>(field->first - 1));
      t += printf_line("        TYPE              %s\n", seg.type.c_str());
    }
  }
  std::string crlf;
  crlf.reserve(t.size() + t.size() / 16);
  for (const char c : t) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::string resolve_data_set(std::string_view data_set, std::string_view structure_folder,
                             std::string_view source_folder) {
  if (!data_set.empty() && data_set.front() != '@' && data_set.find(':') != std::string_view::npos)
    return resolve_file_name(data_set, structure_folder);
  return resolve_structure_name(data_set, structure_folder, source_folder);
}

std::string create_problem(const CreateRequest& r, int64_t minimum) {
  if (r.record_size < minimum) return fill_message(kMinimumSizeText, "", static_cast<int>(minimum));
  if (r.indexed && r.keys.empty()) return kSelectKeyText;
  return {};
}

int create_record_file(const CreateRequest& r, const std::vector<DictionaryField>& fields, MessageBoxes& boxes) {
  const std::string text = fdl_text(r, fields);
  if (const int rc = platform::file_replace_contents(r.fdl_path.c_str(), text.data(), text.size()); rc != 0) {
    const std::string message = with_two("Can't create %s: %s", r.fdl_path, std::strerror(rc));
    common::debug_log_printf("%s\n", message.c_str());
    (void)boxes.message_box(message, MessageButtons::kOk, MessageIcon::kError);
    return 0;
  }
  // The FDL module replaces an existing file: its records would be lost
  // without a word, so the person is asked first (No is the answer of a box
  // closed otherwise).
  if (file_exists(r.resolved) &&
      boxes.message_box(fill_message(kReplaceDataFileText, r.resolved), MessageButtons::kYesNo,
                        MessageIcon::kWarning) != kIdYes)
    return 0;
  const kdx::KDX_STATUS st = tools::fdl_create_file(r.fdl_path.c_str(), r.resolved.c_str());
  if (!kdx::kdx_ok(st)) {
    (void)boxes.message_box(fill_message(kUnableCreateText, r.data_set), MessageButtons::kOk, MessageIcon::kWarning);
    return 0;
  }
  return 1;
}

int create_fast_file(const CreateRequest& r, MessageBoxes& boxes) {
  int fd = -1;
  const uint32_t flags = platform::kFileRead | platform::kFileWrite | platform::kFileCreate | platform::kFileExclusive;
  if (platform::file_open(r.resolved.c_str(), flags, &fd) != 0) {
    (void)boxes.message_box(fill_message(kUnableCreateText, r.data_set), MessageButtons::kOk, MessageIcon::kWarning);
    return 0;
  }
  channels::FastFile block{};
  const uint32_t count = static_cast<uint32_t>(std::max(r.preallocated, 1));
  const int rc = channels::ff$create_file(fd, &block, count, static_cast<uint32_t>(r.record_size), count / 5);
  platform::file_close(fd);
  if (rc != 0) {
    (void)boxes.message_box(fill_message(kUnableAllocateText, r.data_set), MessageButtons::kOk,
                            MessageIcon::kWarning);
    return 0;
  }
  return 1;
}

int64_t record_file_size(const std::string& path) {
  kdx::kdxctx_def* ctx = nullptr;
  // Read only: the size is all that is wanted, and a program writing the
  // file at the time is not locked out.
  if (!kdx::kdx_ok(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0)) || ctx == nullptr) return -1;
  kdx::KdxFileInfo info{};
  const bool ok = kdx::kdx_ok(kdx::kdx_get_file_info(ctx, &info));
  (void)kdx::kdx_close(ctx);
  return ok ? int64_t{info.maxrecsize} : -1;
}

bool needs_expansion(const std::string& resolved, int64_t dictionary_bytes, int64_t* file_size) {
  *file_size = 0;
  if (resolved.size() <= 3 || !equal_ignoring_case(resolved.substr(resolved.size() - 3), "kdx")) return false;
  *file_size = record_file_size(resolved);
  return *file_size > 0 && *file_size < dictionary_bytes;
}

int expand_record_file(const std::string& path, int64_t old_size, int64_t new_size, int64_t minimum,
                       MessageBoxes& boxes, bool* stay) {
  *stay = false;
  if (new_size < minimum || new_size > kMaxExpandSize) {
    *stay = true;
    (void)boxes.message_box(fill_message(kNewSizeText, "", static_cast<int>(minimum)), MessageButtons::kOk,
                            MessageIcon::kWarning);
    return 0;
  }
  if (new_size - old_size > kMaxExpandStep) {
    *stay = true;
    (void)boxes.message_box(fill_message(kExpandStepText, "", static_cast<int>(old_size + kMaxExpandStep)),
                            MessageButtons::kOk, MessageIcon::kWarning);
    return 0;
  }
  kdx::kdxctx_def* ctx = nullptr;
  if (!kdx::kdx_ok(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_EXCLUSIVE, 0)) || ctx == nullptr) {
    *stay = true;
    (void)boxes.message_box(fill_message(kOpenForExpansionText, path), MessageButtons::kOk, MessageIcon::kWarning);
    return 0;
  }
  const bool ok = new_size <= old_size ||
                  kdx::kdx_ok(kdx::kdx_insert_field(ctx, static_cast<uint32_t>(old_size),
                                                    static_cast<uint16_t>(new_size - old_size)));
  const bool closed = kdx::kdx_ok(kdx::kdx_close(ctx));
  if (!ok || !closed) {
    (void)boxes.message_box(kExpansionFailedText, MessageButtons::kOk, MessageIcon::kWarning);
    return 0;
  }
  if (path.find('.') != std::string::npos) {
    const std::string fdl = without_extension(path) + ".fdl";
    if (!kdx::kdx_ok(tools::fdl_write(path.c_str(), fdl.c_str())))
      common::debug_log_printf("Unable to write %s after the expansion of %s\n", fdl.c_str(), path.c_str());
  }
  return 1;
}

}  // namespace tv::ide
