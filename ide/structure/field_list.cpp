// The field list's views, cells and the view/print text.
#include "ide/structure/field_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/debug_log.h"
#include "ide/structure/field_rules.h"
#include "ide/structure/structure_file.h"
#include "ide/workbench/desktop.h"
#include "platform/private_file.h"
#include "platform/textfile.h"

namespace tv::ide {

namespace {

int compare_nocase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 32 : static_cast<unsigned char>(a[i]);
    const int cb = (b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 32 : static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

SortOrder sort_order_of_profile(std::string_view value) {
  for (int i = 0; i < 3; ++i)
    if (equal_ignoring_case(value, kSortProfileValues[i])) return static_cast<SortOrder>(i);
  return SortOrder::kName;
}

std::vector<int> view_columns(ViewLength view, DictionaryFormat format) {
  std::vector<std::pair<int, int>> shown;   // position, column
  const auto& cols = dictionary_columns();
  for (int i = 0; i < kDictionaryColumnCount; ++i) {
    const int position = cols[static_cast<size_t>(i)].view[static_cast<size_t>(view)];
    if (position == 0) continue;
    if (i == 0 && format != DictionaryFormat::kOld) continue;
    if (i == 24 && format == DictionaryFormat::kOld) continue;
    shown.emplace_back(position, i);
  }
  std::sort(shown.begin(), shown.end());
  std::vector<int> out;
  for (const auto& [position, column] : shown) out.push_back(column);
  return out;
}

bool is_integer_column(int column) {
  const ColumnKind k = dictionary_columns()[static_cast<size_t>(column)].kind;
  return k == ColumnKind::kInteger || k == ColumnKind::kComputed;
}

std::string cell_text(const DictionaryField& f, int column, DictionaryFormat format) {
  switch (column) {
    case 0: case 24: return f.name;
    case 2: return std::to_string(f.first);
    case 3: return std::to_string(f.length);
    case 5: return semantic_string_of(f, format == DictionaryFormat::kNew);
    case 15: return std::to_string(f.decimals);
    case 26: return std::to_string(f.occurs);
    case 27: return f.fulltime ? "S" : " ";
    case 31: return std::to_string(f.last());
    default: return column_value(f, column);
  }
}

std::vector<size_t> column_widths(const std::vector<int>& columns, const std::vector<DictionaryField>& fields,
                                  DictionaryFormat format) {
  std::vector<size_t> widths;
  for (const int c : columns) {
    size_t w = std::strlen(dictionary_columns()[static_cast<size_t>(c)].heading);
    for (const DictionaryField& f : fields) w = std::max(w, cell_text(f, c, format).size());
    widths.push_back(w);
  }
  return widths;
}

std::vector<size_t> sorted_rows(const std::vector<DictionaryField>& fields, SortOrder order) {
  std::vector<size_t> rows(fields.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    const DictionaryField& x = fields[a];
    const DictionaryField& y = fields[b];
    switch (order) {
      case SortOrder::kName: return compare_nocase(x.name, y.name) < 0;
      case SortOrder::kDescription: return compare_nocase(x.description, y.description) < 0;
      case SortOrder::kPosition: return x.first < y.first;
    }
    return false;
  });
  return rows;
}

std::string field_list_text(const std::string& structure_path, const std::string& when, ViewLength view,
                            const Dictionary& dict, const std::vector<size_t>& rows) {
  const std::vector<int> columns = view_columns(view, dict.format);
  const std::vector<size_t> widths = column_widths(columns, dict.fields, dict.format);
  const auto& cols = dictionary_columns();
  std::string out = "\t\t\t" + structure_path + "\t\t" + when + "\n\n";
  bool has_long = false;
  std::string heading, dashes;
  for (size_t i = 0; i < columns.size(); ++i) {
    const DictionaryColumn& c = cols[static_cast<size_t>(columns[i])];
    if (c.long_text) {
      has_long = true;
      continue;
    }
    heading += padded(upper_ascii(c.heading), widths[i] + 1);
    dashes += std::string(widths[i], '-') + " ";
  }
  out += heading + "\n" + dashes + "\n";
  for (const size_t r : rows) {
    const DictionaryField& f = dict.fields[r];
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i)
      if (!cols[static_cast<size_t>(columns[i])].long_text)
        line += padded(cell_text(f, columns[i], dict.format), widths[i] + 1);
    out += line + "\n";
    if (!has_long) continue;
    for (const int c : columns)
      if (cols[static_cast<size_t>(c)].long_text)
        out += std::string("\t") + cols[static_cast<size_t>(c)].heading + ": " + cell_text(f, c, dict.format) + "\n";
    out += "\n";
  }
  return out;
}

bool view_print_field_list(const std::string& name, const std::string& text, MessageBoxes& boxes,
                           std::string* written_path, bool open) {
  std::string folder;
  if (platform::user_temp_folder(&folder) != 0) {
    (void)boxes.message_box(kNoTempFolderText, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // The name is the structure's; a "/" in it would leave the folder.
  std::string base = name;
  std::replace(base.begin(), base.end(), '/', '_');
  *written_path = folder + base + ".txt";
  int fd = -1;
  int rc = platform::private_file_open(written_path->c_str(), true, &fd);
  if (rc == 0) {
    rc = platform::private_file_write(fd, text.data(), text.size());
    platform::private_file_close(fd);
  }
  if (rc != 0) {
    const std::string message = "Can't create " + *written_path + ": " + std::strerror(rc);
    common::debug_log_printf("%s\n", message.c_str());
    (void)boxes.message_box(message, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  if (!open) return true;
  if (const int err = open_document(*written_path); err != 0) {
    (void)boxes.message_box(fill_message(kLaunchNotepadText, "", err), MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  return true;
}

}  // namespace tv::ide
