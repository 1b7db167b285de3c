// The device-name option parser shared by every scheme.
#include "channels/device_options.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/string_ops.h"

namespace tv::channels {

using runtime::OPTION_ENTRY;

namespace {

using runtime::text_equal_nocase;

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void* target_of(const OPTION_ENTRY& row, void* block) {
  if (block != nullptr && row.block_offset >= 0) return static_cast<char*>(block) + row.block_offset;
  return row.variable;
}

// Delivers one option; has_value is false for a name without "=".
void deliver(const OPTION_ENTRY& row, bool has_value, const std::string& value, void* block, bool attach_appends) {
  void* target = target_of(row, block);
  if (target == nullptr) return;
  const bool in_block = block != nullptr && row.block_offset >= 0;
  if (!has_value) {
    if (row.kind != runtime::kOptionPresence) return;
    if (in_block) {
      std::memcpy(target, &row.default_value, sizeof(int64_t));
    } else {
      *static_cast<int32_t*>(target) = static_cast<int32_t>(row.default_value);
    }
    return;
  }
  switch (row.kind) {
    case runtime::kOptionInteger: {
      int32_t v = 0;
      // An empty value names no number: it takes the default like any text that does not parse.
      bool ok = !value.empty() && runtime::parse_int32(&v, static_cast<int32_t>(value.size()), value.data()) != 0;
      if (ok && row.allowed != nullptr && row.count > 0) {
        ok = false;
        for (int32_t i = 0; i < row.count; ++i)
          if (row.allowed[i] == v) ok = true;
      }
      *static_cast<int32_t*>(target) = ok ? v : static_cast<int32_t>(row.default_value);
      return;
    }
    case runtime::kOptionPresence: return;  // a value given to a presence option is skipped
    case runtime::kOptionSwitch:
      *static_cast<int32_t*>(target) = (text_equal_nocase(value, "on") || text_equal_nocase(value, "true")) ? 1 : 0;
      return;
    default: break;
  }
  if (row.choices != nullptr) {
    for (int32_t i = 0; i < row.count; ++i)
      if (text_equal_nocase(value, row.choices[i].text)) {
        *static_cast<int32_t*>(target) = row.choices[i].value;
        return;
      }
    return;  // no choice matches: the target keeps what it had
  }
  auto* text = static_cast<std::string*>(target);
  const bool list = row.kind == runtime::kOptionTextList || (attach_appends && std::strcmp(row.name, "attach") == 0);
  if (list && !text->empty()) {
    *text += ';';
    *text += value;
  } else {
    *text = value;
  }
}

void parse(std::string_view text, const OPTION_ENTRY* table, int count, void* block, bool names_nocase) {
  size_t i = (!text.empty() && text[0] == '?') ? 1 : 0;
  while (i < text.size()) {
    size_t name_end = i;
    while (name_end < text.size() && text[name_end] != '=' && text[name_end] != '&') ++name_end;
    const std::string_view name = text.substr(i, name_end - i);
    const bool has_value = name_end < text.size() && text[name_end] == '=';
    std::string value;
    size_t j = has_value ? name_end + 1 : name_end;
    if (has_value) {
      while (j < text.size()) {
        if (text[j] == '&') {
          if (text_equal_nocase(text.substr(j, 5), "&amp;")) {
            value += '&';
            j += 5;
            continue;
          }
          break;
        }
        if (text[j] == '%' && j + 2 < text.size() && hex(text[j + 1]) >= 0 && hex(text[j + 2]) >= 0) {
          value += static_cast<char>(hex(text[j + 1]) * 16 + hex(text[j + 2]));
          j += 3;
          continue;
        }
        value += text[j++];
      }
    }
    i = j + 1;  // past the separator
    if (name.empty() || name.size() > 255) continue;
    for (int r = 0; r < count; ++r) {
      const bool match = names_nocase ? text_equal_nocase(name, table[r].name) : name == table[r].name;
      if (match) {
        deliver(table[r], has_value, value, block, names_nocase && block != nullptr);
        break;
      }
    }
  }
}

}  // namespace

void url$parse_options(std::string_view text, const OPTION_ENTRY* table, int count, void* block) {
  parse(text, table, count, block, false);
}

void option$parse(std::string_view text, const OPTION_ENTRY* table, int count, void* object) {
  parse(text, table, count, object, true);
}

}  // namespace tv::channels
