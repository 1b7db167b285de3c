// The semantic string and the validation rules: builders and parsers.
#include "ide/structure/semantics.h"

#include <cstdio>
#include <vector>

#include "ide/structure/structure_file.h"

namespace tv::ide {

namespace {

std::vector<std::string> split_trimmed(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    out.push_back(trim_blanks(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equal_ignoring_case(s.substr(0, prefix.size()), prefix);
}

constexpr std::array<ValidationRule, kValidationRuleCount> kRules = {{
    {"required", "Required", RuleValue::kNone},         {"digits", "Digits", RuleValue::kNone},
    {"letters", "Letters", RuleValue::kNone},           {"lcase", "LCase", RuleValue::kNone},
    {"ucase", "UCase", RuleValue::kNone},               {"number", "Number", RuleValue::kNone},
    {"integer", "Integer", RuleValue::kNone},           {"integer word", "IntegerWord", RuleValue::kNone},
    {"fulltime", "FullTime", RuleValue::kNone},         {"yes/no", "Yes/No", RuleValue::kNone},
    {"vrules", "VRules", RuleValue::kNone},             {"printmask", "PrintMask", RuleValue::kNone},
    {"expression", "Expression", RuleValue::kNone},     {"code", "Code", RuleValue::kNone},
    {"menu", "Menu", RuleValue::kNone},                 {"routine", "Routine", RuleValue::kNone},
    {"allow", "Allow", RuleValue::kText},               {"disallow", "Disallow", RuleValue::kText},
    {"characters", "Characters", RuleValue::kLettersDigits},
    {"nocharacters", "NoCharacters", RuleValue::kLettersDigits},
    {"filter", "Filter", RuleValue::kText},             {"pattern", "Pattern", RuleValue::kText},
    {"date", "Date", RuleValue::kDateOrder},            {"length", "Length", RuleValue::kInteger},
    {"decimals", "Decimals", RuleValue::kInteger},      {"minlength", "MinLength", RuleValue::kInteger},
    {"maxlength", "MaxLength", RuleValue::kInteger},
}};

}  // namespace

std::string build_semantic_string(const SemanticValues& v) {
  std::vector<std::string> tokens;
  if (v.numeric) tokens.push_back(v.digits != 0 ? "NUM:" + std::to_string(v.digits) : "NUM");
  if (v.date && !v.date_order.empty()) tokens.push_back("DATE:" + v.date_order);
  if (v.rj) tokens.emplace_back("RJ");
  if (v.zf) tokens.emplace_back("ZF");
  if (v.zs) tokens.emplace_back("ZS");
  if (v.uc) tokens.emplace_back("UC");
  if (v.fulltime) tokens.emplace_back("FULLTIME");
  if (!v.dbfld.empty()) tokens.push_back("DBFLD:" + v.dbfld);
  if (!v.application.empty()) tokens.push_back("application:" + v.application);
  std::string out;
  for (const std::string& t : tokens) out += (out.empty() ? "" : ", ") + t;
  return out;
}

bool parse_semantic_string(std::string_view text, bool new_format, SemanticValues* out) {
  SemanticValues v;
  if (!trim_blanks(text).empty()) {
    for (const std::string& token : split_trimmed(text, ',')) {
      if (equal_ignoring_case(token, "NUM")) {
        v.numeric = v.rj = true;
        v.digits = 0;
      } else if (starts_with_nocase(token, "NUM:")) {
        const std::string d = token.substr(4);
        if (!all_digits(d) || d.size() > 2) return false;
        v.numeric = v.rj = true;
        v.digits = std::stoi(d);
      } else if (starts_with_nocase(token, "DATE:")) {
        const std::string order = upper_ascii(token.substr(5));
        if (order != "YMD" && order != "MDY" && order != "DMY") return false;
        v.date = true;
        v.date_order = order;
      } else if (equal_ignoring_case(token, "RJ")) {
        v.rj = true;
      } else if (equal_ignoring_case(token, "ZF")) {
        v.zf = true;
      } else if (equal_ignoring_case(token, "ZS")) {
        v.zs = true;
      } else if (equal_ignoring_case(token, "UC")) {
        v.uc = true;
      } else if (new_format && equal_ignoring_case(token, "FULLTIME")) {
        v.fulltime = true;
      } else if (new_format && starts_with_nocase(token, "DBFLD:") && token.size() > 6) {
        v.dbfld = trim_blanks(token.substr(6, 32));
      } else if (new_format && starts_with_nocase(token, "application:") && token.size() > 12) {
        v.application = trim_blanks(token.substr(12, 15));
      } else {
        return false;
      }
    }
  }
  *out = std::move(v);
  return true;
}

SemanticForm semantic_form_of(const SemanticValues& v) {
  SemanticForm form;
  form.values = v;
  form.dbfld_box = !v.dbfld.empty();
  form.application_box = !v.application.empty();
  return form;
}

bool semantic_box(const SemanticForm& form, SemanticBox box) {
  const SemanticValues& v = form.values;
  switch (box) {
    case SemanticBox::kNumeric: return v.numeric;
    case SemanticBox::kDate: return v.date;
    case SemanticBox::kRj: return v.rj;
    case SemanticBox::kZf: return v.zf;
    case SemanticBox::kZs: return v.zs;
    case SemanticBox::kUc: return v.uc;
    case SemanticBox::kFulltime: return v.fulltime;
    case SemanticBox::kDbfld: return form.dbfld_box;
    case SemanticBox::kApplication: return form.application_box;
  }
  return false;
}

void set_semantic_box(SemanticForm* form, SemanticBox box, bool on) {
  SemanticValues& v = form->values;
  switch (box) {
    case SemanticBox::kNumeric:
      v.numeric = on;
      if (on) v.rj = true;
      else v.digits = 0;
      break;
    case SemanticBox::kDate:
      v.date = on;
      if (on && v.date_order.empty()) v.date_order = "YMD";
      break;
    case SemanticBox::kRj: v.rj = on || v.numeric; break;
    case SemanticBox::kZf: v.zf = on; break;
    case SemanticBox::kZs: v.zs = on; break;
    case SemanticBox::kUc: v.uc = on; break;
    case SemanticBox::kFulltime: v.fulltime = on; break;
    case SemanticBox::kDbfld:
      form->dbfld_box = on;
      if (!on) v.dbfld.clear();
      break;
    case SemanticBox::kApplication:
      form->application_box = on;
      if (!on) v.application.clear();
      break;
  }
}

void choose_money(SemanticForm* form) {
  form->values.numeric = form->values.rj = true;
  form->values.digits = 2;
  form->money = true;
}

const std::array<ValidationRule, kValidationRuleCount>& validation_rules() { return kRules; }

void set_validation_box(ValidationValues* v, int rule, bool on) {
  if (rule < 0 || rule >= kValidationRuleCount) return;
  v->checked[rule] = on;
  if (!on) {
    v->text[rule].clear();
    v->number[rule] = 0;
  }
}

std::string build_validation_string(const ValidationValues& v) {
  std::string out;
  for (int i = 0; i < kValidationRuleCount; ++i) {
    if (!v.checked[i]) continue;
    std::string token = kRules[i].keyword;
    switch (kRules[i].value) {
      case RuleValue::kNone: break;
      case RuleValue::kInteger: {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %3d", static_cast<int>(v.number[i]));
        token += buf;
        break;
      }
      default: token += " " + v.text[i]; break;
    }
    out += (out.empty() ? "" : ";") + token;
  }
  return out;
}

bool parse_validation_string(std::string_view text, ValidationValues* out) {
  ValidationValues v;
  if (!trim_blanks(text).empty()) {
    for (const std::string& token : split_trimmed(text, ';')) {
      bool matched = false;
      for (int i = 0; i < kValidationRuleCount && !matched; ++i) {
        const ValidationRule& r = kRules[i];
        if (r.value == RuleValue::kNone) {
          if (!equal_ignoring_case(token, r.keyword)) continue;
          v.checked[i] = matched = true;
          continue;
        }
        const std::string_view kw = r.keyword;
        if (token.size() <= kw.size() || !starts_with_nocase(token, kw)) continue;
        std::string value = token.substr(kw.size());
        value.erase(0, value.find_first_not_of(' '));
        if (r.value == RuleValue::kInteger) {
          if (!all_digits(value)) return false;
          v.number[i] = std::stoi(value);
        } else {
          v.text[i] = value;
        }
        v.checked[i] = matched = true;
      }
      if (!matched) return false;
    }
  }
  *out = std::move(v);
  return true;
}

}  // namespace tv::ide
