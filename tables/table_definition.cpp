// Table definitions: field tables from definition files and augment files.
#include "tables/table_definition.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/channel_block.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/field_convert.h"
#include "tables/internal.h"

namespace tv::tables {

namespace {

constexpr std::string_view kDateOrders = "YMDMDYDMYD-YM-Y*";
constexpr int kAugmentNameColumns = 60;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A definition record seen through fixed columns: blank beyond its end.
class Columns {
 public:
  explicit Columns(std::string_view record) : record_(record) {}
  char at(size_t i) const { return i < record_.size() ? record_[i] : ' '; }
  std::string text(size_t from, size_t count) const {
    std::string out(count, ' ');
    for (size_t i = 0; i < count; ++i) out[i] = at(from + i);
    return out;
  }
  bool yes(size_t i) const { return at(i) == 'Y'; }

 private:
  std::string_view record_;
};

// The signed decimal parser of definition columns: blanks ignored, one sign
// before or after the digits, all blanks read 0. False when anything else is there.
bool parse_number(std::string_view text, int32_t* out) {
  int64_t value = 0;
  int sign = 1;
  bool sign_seen = false, digits_seen = false, digits_ended = false;
  for (const char c : text) {
    if (c == ' ') {
      if (digits_seen) digits_ended = true;
      continue;
    }
    if (c == '+' || c == '-') {
      if (sign_seen) return false;
      sign_seen = true;
      if (c == '-') sign = -1;
      if (digits_seen) digits_ended = true;
      continue;
    }
    if (c < '0' || c > '9' || digits_ended) return false;
    digits_seen = true;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return false;
  }
  *out = static_cast<int32_t>(sign * value);
  return true;
}

// Copies a fixed-column text into a field's buffer; its length runs up to the
// first NUL.
template <size_t N>
int32_t copy_text(char (&target)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N);
  std::memcpy(target, text.data(), n);
  if (n < N) target[n] = '\0';
  return static_cast<int32_t>(strnlen(target, n));
}

std::string_view definition_name(const StructureBlock* block) {
  return trim_trailing(std::string_view(block->definition_name, strnlen(block->definition_name, kFileNameSize)));
}

// Reads every record of a definition or augment file through parse.
int read_definition_records(StructureBlock* block, std::string_view file_name, bool same_as) {
  int lun = -1;
  int st = channel_link::lun$open_internal(&lun, file_name, "", runtime::kKindText, 0, 0, 0, 0, "");
  if (st != 0) return st;
  block->definition_stamp = runtime::valid_lun(lun)->open_sequence;
  std::string record;
  for (;;) {
    st = internal$read_line(lun, record, kDefinitionRecordSize);
    if (st != 0) break;
    st = struct$parse_definition_record(record, block, same_as);
    if (st != 0) break;
  }
  (void)channel_link::lun$close(&lun, false);
  return st == status::EOFINP ? 0 : st;
}

OdbcFieldsRoutine g_odbc_fields = nullptr;

int backend_definition(StructureBlock* block) {
  runtime::ChannelBlock* cb = block->channel_link;
  if (cb == nullptr) return status::NOTALLOWED;
  block->definition_stamp = cb->open_sequence;
  switch (cb->kind) {
    case 7: case 8: case 9: case 10: case 11: return 1;
    case runtime::kKindRecordFile: return status::BUGCHECK;
    // The ODBC back end describes its tables itself, from their columns.
    case runtime::kKindOdbc: {
      if (g_odbc_fields == nullptr) return status::NOTALLOWED;
      if (const int st = g_odbc_fields(block, cb); st != 0) return st;
      return struct$set_value_classes(block);
    }
    default: return cb->kind > runtime::kKindMax ? status::BUGCHECK : status::NOTALLOWED;
  }
}

}  // namespace

void set_odbc_fields_routine(OdbcFieldsRoutine routine) { g_odbc_fields = routine; }

int field$type_of_code(char c1, char c2) {
  c1 = upper(c1);
  c2 = upper(c2);
  for (size_t i = 0; i + 1 < kFieldTypeCodes.size() && kFieldTypeCodes[i] != '*'; i += 2)
    if (kFieldTypeCodes[i] == c1 && kFieldTypeCodes[i + 1] == c2) return static_cast<int>(i / 2 + 1);
  return 0;
}

int32_t field$value_class(const FieldDef& field) {
  static constexpr int32_t kReadClass[21] = {0, 1, 2, 3, 1, 3, 2, 2, 3, 2, 3, 2, 3, 3, 2, 2, 2, 2, 3, 3, 0};
  if (field.data_type < 1 || field.data_type > 19) return 0;
  int32_t cls = kReadClass[field.data_type];
  if (field.attributes & kAttrDate) {
    cls = kClassString;
  } else if (field.attributes & kAttrNum) {
    if (cls == kClassString || (cls == kClassInteger && field.scale != 0)) cls = kClassReal;
  }
  return cls;
}

int struct$set_value_classes(StructureBlock* block) {
  for (auto& field : block->fields) {
    field->value_class = field$value_class(*field);
    if (field->value_class == 0) return status::UNSUPDATA;
  }
  return 0;
}

int struct$definition_type(int* type_out, const StructureBlock* block) {
  const std::string_view name = definition_name(block);
  const size_t at = name.find('>');
  if (at == std::string_view::npos) {
    *type_out = 0;
    return 0;
  }
  const std::string_view word = name.substr(0, at);
  if (equal_nocase(word, "cdd")) *type_out = 1;
  else if (equal_nocase(word, "aug")) *type_out = 2;
  else return status::BADDBMS;
  return 0;
}

int struct$parse_definition_record(std::string_view record, StructureBlock* block, bool same_as_allowed) {
  // The field table holds kMaxFields entries: a longer definition is refused
  // instead of writing past it.
  if (block->field_count() >= kMaxFields) return status::BADDEFFILE;
  const Columns c(record);
  auto field = std::make_unique<FieldDef>();
  const bool extended = c.at(0) == '*';
  std::string name = extended ? c.text(286, 32) : c.text(0, 15);
  for (char& ch : name) ch = upper(ch);
  name.erase(name.find_last_not_of(' ') + 1);
  const size_t name_length = std::min(strnlen(name.data(), name.size()), sizeof field->name - 1);
  std::memcpy(field->name, name.data(), name_length);
  field->name_length = static_cast<uint8_t>(name_length);

  const int type = field$type_of_code(c.at(55), c.at(56));
  if (type == 0) return status::BADDEFFILE;
  field->data_type = static_cast<uint8_t>(type);
  int32_t position = 0, length = 0, scale = 0;
  if (!parse_number(c.text(45, 5), &position) || !parse_number(c.text(50, 5), &length) ||
      !parse_number(c.text(71, 2), &scale))
    return status::BADDEFFILE;
  field->position = position - 1;
  field->length = length;
  field->scale = static_cast<uint8_t>(std::clamp(scale, 0, 99));

  const std::pair<size_t, uint8_t> flags[] = {{57, kAttrNum}, {58, kAttrDate}, {67, kAttrRj},
                                              {68, kAttrZf},  {69, kAttrZs},   {70, kAttrUc}};
  for (const auto& [col, bit] : flags)
    if (c.yes(col)) field->attributes |= bit;
  if (c.yes(66)) field->key_flags |= kKeyFlagDefinition;

  const std::string order = c.text(73, 3);
  field->date_order = 1;
  for (size_t i = 0; i + 2 < kDateOrders.size() && kDateOrders[i] != '*'; i += 3)
    if (kDateOrders.compare(i, 3, order) == 0) field->date_order = static_cast<uint8_t>(i / 3 + 1);
  field->read_level = static_cast<uint8_t>(c.at(81));
  field->write_level = static_cast<uint8_t>(c.at(82));

  field->text_lengths[0] = copy_text(field->prompt, c.text(86, 30));
  field->text_lengths[1] = copy_text(field->description, c.text(15, 30));
  field->text_lengths[2] = copy_text(field->heading, c.text(116, 30));
  field->text_lengths[3] = copy_text(field->print_mask, c.text(146, 30));
  field->text_lengths[4] = copy_text(field->screen_mask, c.text(176, 40));
  field->text_lengths[5] = copy_text(field->help, c.text(216, 70));
  field->print_mask_text.assign(field->print_mask, static_cast<size_t>(field->text_lengths[3]));

  if (extended) {
    int32_t occurrences = 0;
    if (!parse_number(c.text(350, 4), &occurrences) || occurrences < 0) occurrences = 0;
    field->occurrences = std::min(occurrences, kMaxOccurrences);
    field->full_time_flag = c.at(354) == ' ' ? 0 : static_cast<unsigned char>(c.at(354));
    field->validation_rules_length = copy_text(field->validation_rules, c.text(355, 100));
    field->application_length = copy_text(field->application, c.text(455, 15));
    field->classification_length = copy_text(field->classification, c.text(470, 32));
  }
  field->occurrence_spare = 0;
  field->same_as_index = -1;

  if (same_as_allowed) {
    const std::string same = c.text(318, 32);
    const std::string_view same_name(same.data(), strnlen(same.data(), same.size()));
    const std::string_view wanted = trim_trailing(same_name);
    for (int i = 0; i < block->field_count() && !wanted.empty(); ++i) {
      const FieldDef& other = *block->fields[static_cast<size_t>(i)];
      if (!equal_nocase(other.view(), wanted)) continue;
      field->data_type = other.data_type;
      field->position = other.position;
      field->length = other.length;
      field->occurrences = other.occurrences;
      field->occurrence_spare = other.occurrence_spare;
      field->same_as_index = i;
      break;
    }
  }
  field->value_class = field$value_class(*field);
  if (field->value_class == 0) return status::UNSUPDATA;
  block->fields.push_back(std::move(field));
  return 0;
}

int struct$load_definition(StructureBlock* block) {
  const std::string_view name = definition_name(block);
  if (equal_nocase(name, "NONE")) return backend_definition(block);
  int type = 0;
  if (int st = struct$definition_type(&type, block); st != 0) return st;
  switch (type) {
    case 0: return read_definition_records(block, name, false);
    // The external data dictionary is a library of another system: refused.
    case 1: return status::NOTALLOWED;
    default: {
      (void)backend_definition(block);
      const std::string_view augment = name.substr(std::min<size_t>(4, name.size()), kAugmentNameColumns);
      return read_definition_records(block, trim_trailing(augment), true);
    }
  }
}

}  // namespace tv::tables
