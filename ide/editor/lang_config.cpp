// The language configuration's lookups and observers, the four shipped
// configurations built from their tables, and the registry of names.
#include "ide/editor/lang_config.h"

#include <algorithm>
#include <cctype>

namespace tv::ide {

// ---- the configuration ----------------------------------------------------

void SECEditLangConfig::Load(Contents contents) {
  c_ = std::move(contents);
  if (c_.face_name.size() > 32) c_.face_name.resize(32);
  rebuild();
}

void SECEditLangConfig::rebuild() {
  group_index_.clear();
  for (size_t i = 0; i < c_.groups.size(); ++i) group_index_.emplace(c_.groups[i].name, static_cast<int>(i));
  static const char* const kBuiltin[4] = {"Text", "Text Selection", "Number", "Operator"};
  for (int i = 0; i < 4; ++i) {
    const int g = FindGroup(kBuiltin[i]);
    builtin_[static_cast<size_t>(i)] = g < 0 ? 0 : g;
  }
  class_bits_.fill(0);
  for (int cls = 0; cls < 5; ++cls)
    for (const char ch : c_.classes[static_cast<size_t>(cls)])
      class_bits_[static_cast<unsigned char>(ch)] |= static_cast<uint8_t>(1u << cls);

  tag_map_.clear();
  tag_first_.fill(false);
  ml_tags_.clear();
  escapes_.clear();
  for (size_t i = 0; i < c_.tags.size(); ++i) {
    const Contents::Tag& t = c_.tags[i];
    if (t.name.empty()) continue;
    tag_map_[t.name] = static_cast<int>(i);
    tag_first_[static_cast<unsigned char>(t.name[0])] = true;
    if (!t.has_record) continue;
    if (t.record.multi_line && !t.record.begin.empty()) ml_tags_.push_back(&t.record);
    for (const char e : t.record.escape)
      if (escapes_.find(e) == std::string::npos) escapes_ += e;
  }

  keyword_store_.clear();
  keyword_exact_.clear();
  keyword_lower_.clear();
  for (const auto& [word, group] : c_.keywords) {
    if (word.empty()) continue;
    keyword_exact_.emplace(word, group);
    std::string lower(word);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (keyword_lower_.count(lower)) continue;
    keyword_store_.push_back(std::move(lower));
    keyword_lower_.emplace(keyword_store_.back(), group);
  }
}

int SECEditLangConfig::FindGroup(std::string_view name) const {
  const auto it = group_index_.find(name);
  return it == group_index_.end() ? -1 : it->second;
}

int SECEditLangConfig::LookupKeyword(std::string_view token, int* group) const {
  if (token.empty()) return 0;
  if (auto it = keyword_exact_.find(token); it != keyword_exact_.end()) {
    *group = it->second;
    return static_cast<int>(token.size());
  }
  if (!c_.match_case && token.size() <= 64) {
    char lower[64];
    for (size_t i = 0; i < token.size(); ++i)
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(token[i])));
    if (auto it = keyword_lower_.find(std::string_view(lower, token.size())); it != keyword_lower_.end()) {
      *group = it->second;
      return static_cast<int>(token.size());
    }
  }
  if (token[0] >= '0' && token[0] <= '9') {
    *group = BuiltinGroup(2);
    return static_cast<int>(token.size());
  }
  return 0;
}

const TagRecord* SECEditLangConfig::FindTagAt(std::string_view text, int which) const {
  if (text.empty() || !tag_first_[static_cast<unsigned char>(text[0])]) return nullptr;
  for (size_t len = 1; len <= text.size(); ++len) {
    const auto it = tag_map_.find(text.substr(0, len));
    if (it == tag_map_.end()) return nullptr;
    const Contents::Tag& t = c_.tags[static_cast<size_t>(it->second)];
    if (!t.has_record) continue;   // a longer tag begins like this
    if (which == 1 && t.record.multi_line) return nullptr;
    if (which == 2 && !t.record.multi_line) return nullptr;
    return &t.record;
  }
  return nullptr;
}

void SECEditLangConfig::AddObserver(LangConfigObserver* observer) { observers_.push_back(observer); }

void SECEditLangConfig::RemoveObserver(LangConfigObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void SECEditLangConfig::NotifyObservers(uint32_t code) {
  // A copy: an observer may detach itself while it is told.
  const std::vector<LangConfigObserver*> observers = observers_;
  for (LangConfigObserver* o : observers) o->OnLangConfigChanged(this, code);
}

// ---- the shipped configurations -------------------------------------------

namespace {

const char* const kKeywordGroup[] = {
    "abort", "add", "and", "ask", "attach", "break", "build", "call", "cancel", "case", "cause", "chain", "clear",
    "close", "compile", "cont", "continue", "create", "cset", "data", "debug", "declare", "delay", "delete", "dim",
    "dispatch", "do", "dump", "edit", "else", "elseif", "end", "eqv", "exclude", "execute", "exit", "external",
    "extract", "files", "for", "frame", "go", "gosub", "goto", "halt", "handler", "help", "ide", "if", "imp",
    "include", "inf", "input", "iterate", "key", "kill", "let", "library", "line", "list", "listnh", "lnh", "lock",
    "loop", "lset", "merge", "message", "new", "next", "nobreak", "noecho", "NOT", "old", "on", "open", "option",
    "or", "pass", "print", "private", "program", "randomize", "read", "redim", "reextract", "refresh", "rem",
    "rename", "renum", "renumber", "repeat", "replace", "req", "reseq", "restore", "resume", "retry", "return",
    "rnh", "routine", "rset", "run", "runnh", "save", "select", "set", "show", "sort", "start", "statistics",
    "stats", "step", "stop", "sub", "trace", "unlock", "unsave", "until", "use", "when", "while", "xor",
};
const char* const kFunctionGroup[] = {
    "abs", "acos", "ANGLE", "ASCII", "ASIN", "ATN", "BOOLEAN", "CEIL", "CHANGE$", "CHARSET$", "CHR$", "COMPARE",
    "COMPRESS$", "CONVERT", "CONVERT$", "COS", "COSH", "COT", "CPAD$", "CSC", "DATE", "DATE$", "DAY$", "DAYS",
    "DECODE", "DECOMPRESS$", "DEG", "DIV0", "DTYPE", "EDIT$", "ELEMENT$", "ELEMENTS", "ENCODE$", "EPS", "ETYPE",
    "EVAL", "EXLABEL$", "EXLINE", "EXP", "EXTEXT$", "EXTYPE", "FILEINFO$", "FILESPEC$", "FILTER$", "FINDFILE$",
    "FORMAT$", "FP", "FULLTIME$", "HASH$", "INT", "INTEGER", "IP", "ITEM", "LBOUND", "LCASE$", "LEFT", "LEFT$",
    "LEN", "LOG", "LOG10", "LOG2", "LPAD$", "LTRIM$", "MATCH", "MAX", "MAXLEN", "MAXNUM", "MAXSIZE", "MEM", "MID",
    "MID$", "MIN", "MOD", "ORD", "ORDNAME$", "PARSE$", "PATTERN", "PIECE$", "PIECES", "POS", "PRETTY$", "QUOTE$",
    "RAD", "REAL", "REDUCE$", "REMAINDER", "REPEAT$", "REPLACE$", "RIGHT", "RIGHT$", "RND", "ROUND", "RPAD$",
    "RTRIM$", "SCAN", "SEC", "SECONDS", "SEG$", "SGN", "SIN", "SINH", "SIZE", "SKIP", "SORT$", "SPACE$", "SPEC",
    "SQR", "STR$", "SUM", "SYSTEXT$", "TAB", "TAN", "TANH", "TIME", "TIME$", "TRIM$", "TRUNCATE", "UBOUND",
    "UCASE$", "UNIQUE$", "UNQUOTE$", "VAL", "VALID", "WRAP$", "XLATE$",
};
const char* const kNoParamFunctionGroup[] = {
    "_back", "_CHANNEL", "_debug", "_exit", "_extracted", "_help", "_INTEGER", "_integer", "_real", "_reply",
    "_status", "_string", "_terminator", "FALSE", "false", "PI", "TRUE", "true",
};
const char* const kModifierGroup[] = {
    "access", "all", "allow", "append", "application", "area", "arithmetic", "array", "ascending", "at",
    "attributes", "autoexit", "back", "base", "black", "blink", "blue", "bold", "box", "by", "capability", "center",
    "changeable", "classification", "client", "column", "command", "comment", "commit", "communicate",
    "communication", "conditional", "current", "cyan", "datafile", "datatype", "default", "desc", "descending",
    "description", "dialogbox", "directory", "dynamic", "each", "elapsed", "engine", "eof", "erase", "error",
    "errors", "exception", "expression", "extracted", "field", "fields", "fill", "first", "green", "heading",
    "high", "id", "in", "indexed", "is", "keyed", "keymap", "keys", "keystroke", "keystrokes", "last", "length",
    "logical", "magenta", "mailbox", "margin", "mask", "menu", "messageline", "mode", "name", "noreturn", "normal",
    "nowait", "null", "number", "of", "off", "optimize", "optimized", "organization", "outin", "output",
    "overstrike", "ownerof", "pagesize", "paint", "parameter", "partial", "password", "pointer", "port", "position",
    "prefix", "printmask", "printvalue", "privileges", "process", "prompt", "record", "recordsize", "red", "ref",
    "relation", "require", "responses", "responsetime", "returning", "reverse", "rights", "rollback", "row",
    "screen", "screenmask", "scroll", "seed", "session", "sessions", "setup", "simulate", "special", "string",
    "structure", "success", "symbol", "system", "then", "timeout", "to", "typeahead", "underline", "unformatted",
    "unique", "url", "user", "using", "value", "vrules", "white", "wide", "window", "with", "write", "yellow",
    "zonewidth",
};

ColorGroup group(const char* name, uint32_t fg, bool fg_auto, uint32_t bg, bool bg_auto, bool configurable = true) {
  ColorGroup g;
  g.name = name;
  g.foreground = fg;
  g.fore_automatic = fg_auto;
  g.background = bg;
  g.back_automatic = bg_auto;
  g.configurable = configurable;
  return g;
}

constexpr uint32_t kPaper = rgb(255, 251, 240);

SECEditLangConfig::Contents source_contents(bool keyword_colours) {
  SECEditLangConfig::Contents c;
  c.groups = {
      group("Text", rgb(0, 0, 0), true, kPaper, false),
      group("Text Selection", kPaper, true, rgb(0, 0, 0), true),
      group("Number", rgb(255, 0, 0), false, kPaper, true),
      group("Operator", rgb(0, 128, 0), false, kPaper, true),
      group("Comment", rgb(0, 0, 128), false, rgb(255, 254, 240), false),
      group("Keyword", rgb(0, 0, 255), false, kPaper, true),
      group("String", rgb(128, 0, 128), false, kPaper, true),
      group("Function", rgb(183, 91, 0), false, kPaper, true),
      group("Modifier", rgb(0, 128, 0), false, kPaper, true),
      group("Highlight", rgb(0, 0, 0), false, rgb(255, 255, 0), false),
      group("NoParamFunction", rgb(183, 91, 0), false, kPaper, true),
      group("Error", rgb(255, 0, 0), true, kPaper, false),
  };
  if (!keyword_colours)
    for (size_t i = 2; i <= 10; ++i) c.groups[i].foreground = rgb(0, 0, 0);
  auto tag = [](const char* begin, const char* end, int16_t g) {
    SECEditLangConfig::Contents::Tag t;
    t.name = begin;
    t.has_record = true;
    t.record.begin = begin;
    t.record.end = end;
    t.record.group = g;
    return t;
  };
  SECEditLangConfig::Contents::Tag slash;
  slash.name = "/";
  c.tags = {tag("!", "", 4), tag("\"", "\"", 6), tag("'", "'", 6), slash, tag("//", "", 4)};
  c.match_case = false;
  c.show_whitespace = false;
  c.replace_tabs = true;
  c.virtual_whitespace = false;
  c.tab_size = 4;
  c.auto_indent = true;
  c.face_name = "Courier New";
  c.point_size = 12;
  c.classes[kKWStartChars] = "%_";
  c.classes[kDelimiters] = "!#&()*+,-./:;<=>[\\]^{|}~@\"'`";
  c.classes[kOperators] = "!%&()*+,-./:;<=>[]^{|}~";
  const struct {
    const char* const* words;
    size_t count;
    int16_t group;
  } lists[] = {
      {kKeywordGroup, std::size(kKeywordGroup), 5},
      {kFunctionGroup, std::size(kFunctionGroup), 7},
      {kNoParamFunctionGroup, std::size(kNoParamFunctionGroup), 10},
      {kModifierGroup, std::size(kModifierGroup), 8},
  };
  for (const auto& l : lists)
    for (size_t i = 0; i < l.count; ++i) c.keywords.emplace_back(l.words[i], l.group);
  return c;
}

SECEditLangConfig::Contents plain_contents() {
  SECEditLangConfig::Contents c;
  const uint32_t white = rgb(255, 255, 255);
  c.groups = {
      group("Text", rgb(0, 0, 0), true, kPaper, false),
      group("Text Selection", kPaper, true, rgb(0, 0, 0), true),
      group("Number", white, true, white, true, false),
      group("Operator", white, true, white, true, false),
  };
  c.match_case = false;
  c.replace_tabs = true;
  c.tab_size = 4;
  c.auto_indent = true;
  c.face_name = "Courier New";
  c.point_size = 12;
  return c;
}

SECEditLangConfig::Contents outbar_contents() {
  SECEditLangConfig::Contents c = plain_contents();
  const uint32_t navy = rgb(0, 0, 160);
  c.groups[0] = group("Text", rgb(0, 0, 0), true, rgb(255, 255, 255), true);
  c.groups[1] = group("Text Selection", rgb(255, 255, 255), true, rgb(0, 0, 0), true);
  c.groups.push_back(group("Highlight", rgb(255, 255, 255), false, navy, false));
  c.groups.push_back(group("Error", rgb(255, 0, 0), false, navy, true));
  c.groups.push_back(group("Success", rgb(15, 145, 54), false, navy, true));
  c.match_case = true;
  c.replace_tabs = false;
  c.auto_indent = false;
  c.face_name = "Courier";
  c.point_size = 10;
  return c;
}

}  // namespace

std::unique_ptr<SECEditLangConfig> MakeShippedLanguage(int resource) {
  SECEditLangConfig::Contents c;
  switch (resource) {
    case 130: c = source_contents(true); break;
    case 152: c = source_contents(false); break;
    case 151: c = plain_contents(); break;
    case 173: c = outbar_contents(); break;
    default: return nullptr;
  }
  auto config = std::make_unique<SECEditLangConfig>();
  config->set_name(shipped_language_name(resource));
  config->Load(std::move(c));
  return config;
}

const char* shipped_language_name(int resource) {
  switch (resource) {
    case 130:
    case 152: return "Tarvex";
    case 151: return "NonTV";
    case 173: return "outbar";
    default: return "";
  }
}

// ---- the registry ---------------------------------------------------------

LanguageRegistry& LanguageRegistry::instance() {
  static LanguageRegistry registry;
  return registry;
}

void LanguageRegistry::Register(const std::string& name, std::shared_ptr<SECEditLangConfig> config) {
  for (auto& e : entries_)
    if (e.first == name) {
      e.second = std::move(config);
      return;
    }
  entries_.emplace_back(name, std::move(config));
}

void LanguageRegistry::Unregister(const std::string& name) {
  std::erase_if(entries_, [&](const auto& e) { return e.first == name; });
}

std::shared_ptr<SECEditLangConfig> LanguageRegistry::Find(std::string_view name) {
  for (const auto& e : entries_)
    if (e.first == name) return e.second;
  if (name != "Default") return nullptr;
  if (!default_) {
    default_ = MakeShippedLanguage(151);
    default_->set_name("Default");
  }
  return default_;
}

}  // namespace tv::ide
