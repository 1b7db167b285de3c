// The Field Definition dialog's rules.
#include "ide/structure/field_rules.h"

#include "ide/structure/field_types.h"
#include "ide/structure/semantics.h"
#include "ide/structure/structure_file.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string trimmed_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

const char* field_name_problem(std::string_view name, const std::vector<DictionaryField>& fields, int self) {
  if (name.empty()) return nullptr;
  if (!is_letter(name[0])) return kFirstLetterText;
  const size_t pct = name.find('%');
  if (pct != std::string_view::npos && pct + 1 != name.size()) return kPercentLastText;
  for (size_t i = 0; i < fields.size(); ++i)
    if (static_cast<int>(i) != self && equal_ignoring_case(fields[i].name, name)) return kNameExistsText;
  return nullptr;
}

std::string description_from_name(std::string_view name) {
  std::string out(name);
  bool start = true;
  for (char& c : out) {
    if (c == '_') c = ' ';
    c = start ? upper(c) : lower(c);
    start = c == ' ';
  }
  return out;
}

std::string plain_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '$' || c == '_' || c == '%') c = ' ';
  return trimmed_right(out);
}

DictionaryField new_field_defaults(std::string_view name, int64_t record_end) {
  DictionaryField f;
  f.name = std::string(name);
  f.first = static_cast<int32_t>(record_end);
  f.length = 1;
  f.occurs = 1;
  f.type = "CH";
  f.read_level = f.write_level = 'N';
  f.heading = std::string(name);
  f.description = plain_name(name);
  f.prompt = f.description;
  return f;
}

bool apply_classification(DictionaryField* f, std::string_view text, const std::vector<DictionaryField>& list) {
  const DictionaryField* c = nullptr;
  for (const DictionaryField& entry : list)
    if (equal_ignoring_case(entry.name, text)) {
      c = &entry;
      break;
    }
  if (c == nullptr) return false;
  f->classification = std::string(text.substr(0, kFieldNameColumns));
  f->type = c->type;
  f->numeric = c->numeric;
  f->decimals = c->decimals;
  f->date = c->date;
  f->date_order = c->date_order;
  f->rj = c->rj;
  f->zf = c->zf;
  f->zs = c->zs;
  f->uc = c->uc;
  f->fulltime = c->fulltime;
  f->dbfld = c->dbfld;
  f->application = c->application;
  f->length = c->length;
  f->occurs = c->occurs;
  f->rules = c->rules;
  f->read_level = c->read_level;
  f->write_level = c->write_level;
  for (auto [mine, theirs] : {std::pair{&f->description, &c->description}, {&f->print_mask, &c->print_mask},
                              {&f->prompt, &c->prompt}, {&f->heading, &c->heading},
                              {&f->screen_mask, &c->screen_mask}, {&f->help, &c->help}})
    if (mine->empty()) *mine = *theirs;
  if (f->heading.empty()) f->heading = f->name;
  if (f->description.empty()) f->description = plain_name(f->name);
  if (f->prompt.empty()) f->prompt = plain_name(f->name);
  if (f->type.empty()) f->type = "CH";
  if (f->read_level == ' ' || f->read_level == '\0') f->read_level = 'N';
  if (f->write_level == ' ' || f->write_level == '\0') f->write_level = 'N';
  if (semantic_string_of(*f, true).empty()) f->uc = true;
  return true;
}

void apply_type_change(DictionaryField* f, std::string_view code) {
  f->type = upper_ascii(code);
  if (type_fixes_length(code)) f->length = 8;
  if (equal_ignoring_case(code, "UN")) {
    f->numeric = f->date = f->rj = f->zf = f->zs = f->uc = f->fulltime = false;
    f->decimals = 0;
    f->dbfld.clear();
    f->application.clear();
  }
  const FieldDataType* t = find_data_type(code);
  if (t == nullptr || !t->numeric) f->zf = f->zs = false;
}

std::string mask_with_tildes(std::string_view mask) {
  std::string out;
  bool after_mask = false;
  for (const char c : mask) {
    if (c == '~') continue;
    const bool mask_char = std::string_view("#$%*@^").find(c) != std::string_view::npos;
    if (after_mask && !mask_char && c != ',' && c != '.') out += '~';
    out += c;
    if (mask_char) after_mask = true;
  }
  return out;
}

std::string money_print_mask(int32_t length) {
  const int32_t places = length - 2;
  std::string digits;
  for (int32_t i = 0; i < places; ++i) {
    if (i > 0 && (places - i) % 3 == 0) digits += ',';
    digits += '#';
  }
  return "$" + digits + ".##";
}

std::string semantic_string_of(const DictionaryField& f, bool new_format) {
  SemanticValues v;
  v.numeric = f.numeric;
  v.digits = f.decimals;
  v.date = f.date;
  v.date_order = f.date ? f.date_order : "";
  v.rj = f.rj;
  v.zf = f.zf;
  v.zs = f.zs;
  v.uc = f.uc;
  if (new_format) {
    v.fulltime = f.fulltime;
    v.dbfld = f.dbfld;
    v.application = f.application;
  }
  return build_semantic_string(v);
}

bool set_semantics_from_string(DictionaryField* f, std::string_view text, bool new_format) {
  SemanticValues v;
  if (!parse_semantic_string(text, new_format, &v)) return false;
  f->numeric = v.numeric;
  f->decimals = v.digits;
  f->date = v.date;
  f->date_order = v.date_order.empty() ? "YMD" : v.date_order;
  f->rj = v.rj;
  f->zf = v.zf;
  f->zs = v.zs;
  f->uc = v.uc;
  f->fulltime = v.fulltime;
  f->dbfld = v.dbfld;
  f->application = v.application;
  return true;
}

std::string field_save_problem(const DictionaryField& f) {
  if (f.name.empty()) return kEnterFieldNameText;
  if (f.length <= 0) return kEnterLengthText;
  if (f.name.size() > static_cast<size_t>(kFieldNameColumns))
    return fill_message(kFieldTooLongText, f.name, kFieldNameColumns);
  if (f.first < 0 || f.first > 99999) return fill_message(kFieldTooLongText, std::to_string(f.first), 99999);
  if (f.length > 99999) return fill_message(kFieldTooLongText, std::to_string(f.length), 99999);
  if (f.occurs < 0 || f.occurs > 999) return fill_message(kFieldTooLongText, std::to_string(f.occurs), 999);
  if (!run_time_reads_type(f.type)) return fill_message(kTypeNotReadText, f.type);
  if (const char* p = length_problem(f.type, f.length)) return p;
  return {};
}

bool field_edits_differ(const DictionaryField& stored, const DictionaryField& taken, bool new_format) {
  return stored.description != taken.description || stored.length != taken.length ||
         stored.occurs != taken.occurs || stored.print_mask != taken.print_mask || stored.prompt != taken.prompt ||
         stored.heading != taken.heading || stored.screen_mask != taken.screen_mask || stored.rules != taken.rules ||
         stored.help != taken.help || stored.read_level != taken.read_level ||
         stored.write_level != taken.write_level ||
         semantic_string_of(stored, new_format) != semantic_string_of(taken, new_format);
}

}  // namespace tv::ide
