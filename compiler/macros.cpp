// The macro table and its placeholders: the MACRO and BLUEPRINT statements,
// the expansion of "@" calls, %GENERATE, the predefined compile-time symbols
// and the expansion listing.
#include "compiler/macros.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/compile_error.h"
#include "compiler/compile_options.h"
#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "compiler/reserved_words.h"
#include "compiler/source_input.h"
#include "compiler/statement_dispatch.h"
#include "runtime/console_output.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

struct MacroEntry {
  int first_use = 0;
  std::string name;
  int placeholder_count = 0;
  int kind = kMacroKind;
  std::string body;
  std::string written;  // a blueprint's body as written (suffixes and defaults kept), for EXTENDS
};

struct Placeholder {
  std::string key;  // owner "." placeholder
  int counter = -1;
  std::string default_text;
  bool seen = false;
};

struct PlaceholderUse {
  int entry = 0;
  bool upper = false;
  bool lower = false;
  bool capital = false;
};

struct Argument {
  std::string name;
  std::string value;
};

struct MacroState {
  std::vector<MacroEntry> entries;
  std::vector<Placeholder> placeholders;
  std::vector<PlaceholderUse> uses;
  std::vector<Argument> last_arguments;  // of the last expansion (the listing)
  bool listing = false;
};

MacroState& ms() {
  static MacroState s;
  return s;
}

constexpr int kBlueprintWord = 212, kExtendsWord = 247, kPrependsWord = 294;
constexpr int kWithWord = 204;
constexpr const char kDefaultPlaceholder[] = "placeholder";

std::string fmt(const char* format, std::string_view a) {
  std::string out(format);
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, a);
  return out;
}

std::string fmt_d(const char* format, long n) {
  std::string out(format);
  size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

int report(int code, const std::string& text) {
  return compile$error_text(code, current_token().column, text);
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// A value or default written in quotes loses its first and last character.
std::string unquote(std::string s) {
  if (!s.empty() && (s[0] == '"' || s[0] == '\'')) s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
  return s;
}

// Case-blind search of `what` in `text` from `from`.
size_t find_nocase(std::string_view text, std::string_view what, size_t from) {
  if (what.empty() || what.size() > text.size()) return std::string::npos;
  for (size_t i = from; i + what.size() <= text.size(); ++i)
    if (equal_nocase(text.substr(i, what.size()), what)) return i;
  return std::string::npos;
}

bool starts_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

std::string user_name() {
  const char* u = std::getenv("USER");
  if (u == nullptr || *u == '\0') {
    const passwd* pw = getpwuid(getuid());
    u = pw != nullptr ? pw->pw_name : "";
  }
  std::string name(u);
  if (name.size() > 1024) name.resize(1024);
  return name;
}

// The line is used up: it ends at once, and the next token is its end.
void discard_line() {
  current_line().set("");
  scan$set_state(state_value(1));
  next_token();
}

// Where a token's own text begins in the current line: its start column is
// where its scan began, before the blanks in front of it.
int token_start(const TOKEN_REC& t) {
  const CurrentLine& line = current_line();
  int p = t.column < 0 ? 0 : t.column;
  while (p < line.length && (line.data()[p] == ' ' || line.data()[p] == '\t')) ++p;
  return p;
}

bool at_input_end(const CurrentLine& line) { return line.length == 0 && line.data()[0] == kCtrlZ; }

// Whether a placeholder entry belongs to `owner` ("owner." prefix, any case).
bool owned_by(const Placeholder& p, std::string_view owner) {
  return p.key.size() > owner.size() && p.key[owner.size()] == '.' && starts_nocase(p.key, owner);
}

// macro$scan_placeholders: registers the placeholders of `body` under `owner`
// and rewrites each reference to its bare name. -1 after a reported error,
// else the number of new placeholder entries.
int scan_placeholders(std::string& body, std::string_view owner) {
  auto& s = ms();
  const size_t entries_before = s.placeholders.size();
  size_t pos = 0;
  for (;;) {
    std::string open = "[[", close = "]]";
    size_t at = body.find(open, pos);
    size_t end = at == std::string::npos ? std::string::npos : body.find(close, at + 2);
    if (at == std::string::npos || end == std::string::npos) {
      open = "[ [ ";
      close = " ] ]";
      at = body.find(open, pos);
      end = at == std::string::npos ? std::string::npos : body.find(close, at + open.size());
      if (at == std::string::npos || end == std::string::npos) break;
    }
    const size_t inner = at + open.size();
    std::string reference = body.substr(inner, end - inner);
    if (reference.size() > 255) {
      report(status::INVALID_EXPAND, fmt_d("Placeholder too long: %d", static_cast<long>(reference.size())));
      return -1;
    }
    size_t eq = reference.find('=');
    std::string name = trim(reference.substr(0, eq));
    std::string def = eq == std::string::npos ? std::string() : trim(reference.substr(eq + 1));
    if (def.size() > 126 || name.size() > 253) {
      report(status::INVALID_EXPAND, def.size() > 126
                                         ? fmt_d("Placeholder default too long: %d", static_cast<long>(def.size()))
                                         : fmt_d("Placeholder too long: %d", static_cast<long>(name.size())));
      report(status::INVALID_EXPAND, fmt("Malformed placeholder: %s", reference));
      return -1;
    }
    def = unquote(def);
    const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
      pos = inner;
      continue;
    }
    if (static_cast<int>(s.uses.size()) + 1 > kPlaceholderUsesMax) {
      report(status::INVALID_BLUEPRINT,
             fmt_d(fmt("Attempt to define too many placeholders for macro: %s.  Maximum is %d", owner).c_str(),
                   kPlaceholderUsesMax));
      return -1;
    }
    PlaceholderUse use;
    for (const char* suffix : {".ucase", ".lcase", ".ccase"}) {
      size_t sat = find_nocase(name, suffix, 0);
      if (sat == std::string::npos) continue;
      if (suffix[1] == 'u') use.upper = true;
      if (suffix[1] == 'l') use.lower = true;
      if (suffix[1] == 'c') use.capital = true;
      name.resize(sat);
    }
    if (placeholder$count() >= kPlaceholdersMax && placeholder$lookup(owner, name, true) == 0) {
      report(status::INVALID_EXPAND,
             fmt_d("Too many placeholders in the program.  Maximum is %d", kPlaceholdersMax));
      return -1;
    }
    use.entry = placeholder$lookup(owner, name, false);
    s.placeholders[static_cast<size_t>(use.entry - 1)].default_text = def;
    s.uses.push_back(use);
    body.replace(inner, end - inner, name);
    pos = inner + name.size() + close.size();
  }
  return static_cast<int>(s.placeholders.size() - entries_before);
}

// Replaces every "[[name]]" (then "[ [ name ] ]") of `text`, letter case
// ignored, by `value`; the search goes on behind each inserted value.
void replace_references(std::string& text, std::string_view name, std::string_view value) {
  for (int form = 0; form < 2; ++form) {
    const std::string ref = form == 0 ? "[[" + std::string(name) + "]]" : "[ [ " + std::string(name) + " ] ]";
    size_t pos = 0;
    while ((pos = find_nocase(text, ref, pos)) != std::string::npos) {
      text.replace(pos, ref.size(), value);
      pos += value.size();
    }
  }
}

// Reads the body lines of a MACRO or BLUEPRINT (raw lines, CR behind each)
// until `is_end` holds for a line. False after a reported error.
template <typename IsEnd, typename Check>
bool read_body(std::string& body, IsEnd is_end, Check check) {
  for (;;) {
    wrap_script_page(1);
    CurrentLine& line = current_line();
    std::string_view text(line.data(), static_cast<size_t>(line.length));
    if (!at_input_end(line) && is_end(text)) return true;
    if (!check(text, at_input_end(line))) return false;
    body.append(text);
    body.push_back(kCR);
  }
}

std::string first_word_after_blanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  size_t b = pos;
  while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_')) ++pos;
  return std::string(text.substr(b, pos - b));
}

}  // namespace

// ---- predefined symbols ---------------------------------------------------------

void predef$define_symbols() {
  auto& s = ms();
  s.entries.clear();
  s.placeholders.clear();
  s.uses.clear();
  s.last_arguments.clear();
  predef$define("_tvversion", std::string("\"") + kTvVersion + "\"");
  predef$define("_user", "\"" + user_name() + "\"");
  predef$define("_test", compile_modes().test ? "1" : "0");
  predef$define("true", "1");
  predef$define("false", "0");
}

bool predef$define(std::string_view name, std::string_view value) {
  if (value.size() > kMacroBodyMax || name.size() > kMacroNameLimit) return false;
  auto& s = ms();
  if (int e = macro$find(name, kMacroKind)) {
    s.entries[static_cast<size_t>(e - 1)].body.assign(value);
    return true;
  }
  if (static_cast<int>(s.entries.size()) >= kMacroEntriesMax) return false;
  MacroEntry entry;
  entry.name.assign(name);
  entry.kind = kMacroKind;
  entry.body.assign(value);
  entry.first_use = static_cast<int>(s.uses.size());
  s.entries.push_back(std::move(entry));
  return true;
}

// ---- table access ---------------------------------------------------------------------

int macro$find(std::string_view name, int kind) {
  const auto& e = ms().entries;
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i].kind == kind && equal_nocase(e[i].name, name)) return static_cast<int>(i + 1);
  return 0;
}

std::string macro$body_text(int entry) {
  const auto& e = ms().entries;
  if (entry < 1 || entry > static_cast<int>(e.size())) return std::string();
  return e[static_cast<size_t>(entry - 1)].body;
}

int placeholder$count() { return static_cast<int>(ms().placeholders.size()); }

int placeholder$lookup(std::string_view owner, std::string_view placeholder, bool lookup_only) {
  auto& p = ms().placeholders;
  const std::string key = std::string(owner) + "." + std::string(placeholder);
  for (size_t i = 0; i < p.size(); ++i) {
    if (!equal_nocase(p[i].key, key)) continue;
    p[i].seen = true;
    if (p[i].counter == -1) p[i].counter = 0;
    if (!lookup_only) ++p[i].counter;
    return static_cast<int>(i + 1);
  }
  if (lookup_only) return 0;
  Placeholder entry;
  entry.key = key;
  p.push_back(entry);
  return static_cast<int>(p.size());
}

bool& expansion$listing() { return ms().listing; }

// ---- MACRO ------------------------------------------------------------------------------

int macro$define() {
  auto& s = ms();
  TOKEN_REC& t = current_token();
  const std::string name(t.view());
  if (name.empty() || stmt$is_end(t)) return report(status::INVALID_MACRO, "Expected a macro name");
  if (name.size() > kMacroNameLimit)
    return report(status::INVALID_MACRO,
                  fmt_d("Macro names are limited to %d characters", static_cast<long>(kMacroNameLimit)));
  if (macro$find(name, kMacroKind)) return report(status::INVALID_MACRO, fmt("Illegally redefined macro: %s", name));
  if (static_cast<int>(s.entries.size()) >= kMacroEntriesMax)
    return report(status::INVALID_MACRO,
                  fmt_d(fmt_d("Attempt to define too many macros or blueprints.  Maximum is %d, found %d",
                              kMacroEntriesMax)
                            .c_str(),
                        static_cast<long>(s.entries.size())));
  MacroEntry entry;
  entry.name = name;
  entry.kind = kMacroKind;
  entry.first_use = static_cast<int>(s.uses.size());
  s.entries.push_back(entry);
  const size_t index = s.entries.size() - 1;
  next_token();

  std::string body;
  if (t.cls == TK_EOL) {
    bool missing_end = false;
    const bool ok = read_body(
        body,
        [](std::string_view text) {
          size_t p = 0;
          std::string w = first_word_after_blanks(text, p);
          if (!equal_nocase(w, "end")) return false;
          std::string w2 = first_word_after_blanks(text, p);
          return equal_nocase(w2, "macro");
        },
        [&](std::string_view text, bool input_end) {
          if (input_end || body.size() + text.size() + 1 > kMacroBodyMax) return false;
          size_t p = 0;
          while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
          if (starts_nocase(text.substr(p), "macro ")) {
            missing_end = true;
            return false;
          }
          return true;
        });
    if (!ok) {
      if (missing_end) return report(status::INVALID_MACRO, fmt("END MACRO is missing for macro: %s", name));
      return report(status::INVALID_MACRO,
                    fmt(fmt_d("Macro body too long (%d characters) or END MACRO is missing for macro: %s",
                              static_cast<long>(body.size()))
                            .c_str(),
                        name));
    }
    // Lines are joined by backslashes; the last line end stays a CR.
    for (size_t i = 0; i + 1 < body.size(); ++i)
      if (body[i] == kCR) body[i] = '\\';
  } else {
    CurrentLine& line = current_line();
    int from = token_start(t);
    if (t.cls == TK_EQ && from < line.length && line.data()[from] == '=') ++from;
    if (from > line.length) from = line.length;
    body = trim(std::string_view(line.data() + from, static_cast<size_t>(line.length - from)));
    while (!body.empty() && body.back() == kCR) body.pop_back();
    if (body.size() > kMacroBodyMax)
      return report(status::INVALID_MACRO,
                    fmt(fmt_d("Macro body too long (%d characters) or END MACRO is missing for macro: %s",
                              static_cast<long>(body.size()))
                            .c_str(),
                        name));
  }
  const int count = scan_placeholders(body, name);
  if (count < 0) return 0;
  s.entries[index].placeholder_count = count;
  s.entries[index].body = std::move(body);
  discard_line();
  return 1;
}

// ---- expansion -------------------------------------------------------------------------------

bool macro$expand(std::string_view name, std::string_view args, bool has_args, std::string& out) {
  (void)has_args;
  auto& s = ms();
  const int e = macro$find(name, kMacroKind);
  if (e == 0) return false;
  const MacroEntry& entry = s.entries[static_cast<size_t>(e - 1)];
  const std::string macro_name = entry.name;
  const int placeholder_count = entry.placeholder_count;
  std::string result = entry.body;
  for (Placeholder& p : s.placeholders)
    if (owned_by(p, macro_name)) p.seen = false;

  // Arguments: split at commas outside double quotes, up to a backslash.
  std::vector<std::string> raw;
  {
    size_t i = 0;
    while (i < args.size()) {
      while (i < args.size() && (args[i] == ' ' || args[i] == '\t')) ++i;
      if (i >= args.size() || args[i] == '\\') break;
      std::string arg;
      bool quoted = false;
      while (i < args.size()) {
        char c = args[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ',' || c == '\\')) break;
        arg.push_back(c);
        ++i;
      }
      raw.push_back(arg);
      if (raw.size() > 32) {
        report(status::INVALID_EXPAND, fmt_d("Too many expand arguments. Maximum is: %d", 32));
        return false;
      }
      if (i < args.size() && args[i] == ',') ++i;
      else break;
    }
  }
  std::vector<Argument> list;
  for (const std::string& a : raw) {
    if (a.size() > 254) continue;
    size_t eq = a.find('=');
    Argument arg;
    arg.name = trim(std::string_view(a).substr(0, eq));
    arg.value = eq == std::string::npos ? std::string() : unquote(trim(std::string_view(a).substr(eq + 1)));
    if (arg.name.size() > 127) arg.name.resize(127);
    if (arg.value.size() > 127) arg.value.resize(127);
    const int p = placeholder$lookup(macro_name, arg.name, true);
    if (p == 0) {
      report(status::INVALID_EXPAND, "Unknown macro placeholder [[" + arg.name + "]] for macro " + macro_name);
      return false;
    }
    list.push_back(arg);
  }
  std::string missing;
  for (const Placeholder& p : s.placeholders) {
    if (!owned_by(p, macro_name) || p.seen) continue;
    const std::string pname = p.key.substr(macro_name.size() + 1);
    if (!p.default_text.empty()) list.push_back({pname, p.default_text});
    else missing += pname + " ";
  }
  if (!missing.empty()) {
    report(status::INVALID_EXPAND, "Missing required placeholders: " + missing + " -- for macro " + macro_name);
    return false;
  }
  if (static_cast<int>(list.size()) != placeholder_count) {
    report(status::INVALID_EXPAND, "Expected placeholders: " + std::to_string(placeholder_count) + ", found " +
                                       std::to_string(list.size()) + " for macro: " + macro_name);
    return false;
  }
  for (const Argument& a : list) {
    placeholder$lookup(macro_name, a.name, false);
    replace_references(result, a.name, a.value);
  }
  s.last_arguments = list;
  if (s.listing) build_info$write(1, macro_name, result, static_cast<int>(list.size()));
  out = std::move(result);
  return true;
}

// ---- listing ----------------------------------------------------------------------------------

int build_info$write(int mode, std::string_view name, std::string_view text, int argument_count) {
  const CompileModes& m = compile_modes();
  if (!m.build && !m.merge) return 1;
  std::string block = "$info |Source: " + std::string(source$current_file()) +
                      ", Line: " + std::to_string(source$current_line_number()) + "\n";
  if (mode == 1) {
    block += "$info |Macro: @" + std::string(name) + " (";
    const auto& args = ms().last_arguments;
    for (int i = 0; i < argument_count && i < static_cast<int>(args.size()); ++i) {
      if (i) block += ", ";
      block += args[static_cast<size_t>(i)].name + "=" + args[static_cast<size_t>(i)].value;
    }
    block += ")\n";
  } else {
    block += "$info |Blueprint: %generate " + std::string(name) + "\n";
  }
  if (text.find('\\') == std::string_view::npos && text.find(kCR) == std::string_view::npos) {
    block += "$info |  o  " + std::string(text) + "\n";
  } else {
    size_t start = 0;
    while (start < text.size()) {
      size_t cut = text.find('\\', start);
      if (cut == std::string_view::npos) cut = text.find(kCR, start);
      if (cut == std::string_view::npos) cut = text.size();
      block += "$info |  o  " + std::string(text.substr(start, cut - start)) + "\n";
      start = cut + 1;
    }
  }
  block += "$info |----------\n";
  // A block longer than the listing buffer is cut, and says so.
  constexpr size_t kBlockMax = 9999;
  if (block.size() > kBlockMax) {
    block.resize(kBlockMax - 40);
    block += "\n$info |  (listing cut)\n$info |----------\n";
  }
  if (m.build) {
    auto& host = compiler_host();
    if (host.result_line_write) host.result_line_write(block);
    else runtime::result_line_write(block);
  } else {
    runtime::console_write(block);
  }
  return 1;
}

// ---- BLUEPRINT ------------------------------------------------------------------------------

int blueprint$define() {
  auto& s = ms();
  TOKEN_REC& t = current_token();
  const std::string name(t.view());
  if (name.empty() || stmt$is_end(t)) return report(status::INVALID_BLUEPRINT, "Expected a blueprint name");
  if (name.size() > kMacroNameLimit)
    return report(status::INVALID_BLUEPRINT,
                  fmt_d("Blueprint names are limited to %d characters", static_cast<long>(kMacroNameLimit)));
  if (macro$find(name, kBlueprintKind))
    return report(status::INVALID_BLUEPRINT, fmt("Blueprint name is already defined: %s", name));
  if (static_cast<int>(s.entries.size()) >= kMacroEntriesMax)
    return report(status::INVALID_BLUEPRINT,
                  fmt_d("Attempt to define too many blueprints.  Maximum is %d", kMacroEntriesMax));
  MacroEntry entry;
  entry.name = name;
  entry.kind = kBlueprintKind;
  s.entries.push_back(entry);
  const size_t index = s.entries.size() - 1;
  next_token();

  std::string body, prepend;
  if (keyword$is(kExtendsWord, t) || keyword$is(kPrependsWord, t)) {
    const bool extends = keyword$is(kExtendsWord, t);
    next_token();
    const int other = stmt$is_end(t) ? 0 : macro$find(t.view(), kBlueprintKind);
    if (other == 0)
      return report(status::INVALID_BLUEPRINT, fmt(extends ? "Extends Blueprint name not found: %s"
                                                           : "Prepends Blueprint name not found: %s",
                                                   std::string(t.view())));
    (extends ? body : prepend) = s.entries[static_cast<size_t>(other - 1)].written;
  }
  const bool ok = read_body(
      body,
      [](std::string_view text) {
        size_t p = 0;
        std::string w = first_word_after_blanks(text, p);
        if (!equal_nocase(w, "end")) return false;
        return equal_nocase(first_word_after_blanks(text, p), "blueprint");
      },
      [&](std::string_view text, bool input_end) {
        return !input_end && body.size() + text.size() + 1 <= kMacroBodyMax;
      });
  if (!ok)
    return report(status::INVALID_BLUEPRINT,
                  fmt(fmt_d("END BLUEPRINT is missing or blueprint body too long (%d characters) for for blueprint: %s",
                            static_cast<long>(body.size()))
                          .c_str(),
                      name));
  if (!prepend.empty()) {
    body += prepend;
    if (body.size() > kMacroBodyMax)
      return report(status::INVALID_BLUEPRINT,
                    fmt(fmt_d("Blueprint body too long (%d characters) or END BLUEPRINT is missing for blueprint: %s",
                              static_cast<long>(body.size()))
                            .c_str(),
                        name));
  }
  s.entries[index].written = body;
  for (char& c : body)
    if (c == kCR) c = '\\';
  s.entries[index].first_use = static_cast<int>(s.uses.size());
  const int count = scan_placeholders(body, name);
  if (count < 0) return 0;
  s.entries[index].placeholder_count = count;
  s.entries[index].body = std::move(body);
  discard_line();
  return 1;
}

int blueprint$generate() {
  auto& s = ms();
  TOKEN_REC& t = current_token();
  const std::string name(t.view());
  const int e = stmt$is_end(t) ? 0 : macro$find(name, kBlueprintKind);
  if (e == 0) return report(status::INVALID_BLUEPRINT, fmt("Blueprint name not found: %s", name));
  if (!macro$count_call(kGenerateWeight)) return report(status::TOO_MANY_MACROS, "");
  next_token();
  if (!keyword$is(kWithWord, t)) return report(status::INVALID_BLUEPRINT, "%GENERATE is missing WITH clause");
  const std::string bp_name = s.entries[static_cast<size_t>(e - 1)].name;
  std::string output;
  for (;;) {
    next_token();  // the parameter
    if (stmt$is_end(t)) return report(status::INVALID_BLUEPRINT, "%GENERATE is missing a parameter");
    // The parameter as written (names come upper-cased from the scanner).
    std::string param(t.view());
    if (t.cls != TK_STRING) {
      const CurrentLine& line = current_line();
      const int from = token_start(t);
      if (from + static_cast<int>(t.length) <= line.length &&
          equal_nocase(std::string_view(line.data() + from, static_cast<size_t>(t.length)), t.view()))
        param.assign(line.data() + from, static_cast<size_t>(t.length));
    }
    if (param.size() > kMacroNameLimit)
      return report(status::INVALID_BLUEPRINT,
                    fmt_d("Blueprint parameter name too long.  Maximum is %d", static_cast<long>(kMacroNameLimit)));
    TOKEN_REC& after = preview();
    std::string placeholder, value;
    if (after.cls == TK_COMMA || after.cls == TK_EOL || after.cls == TK_EOF || after.cls == TK_COMMENT) {
      placeholder = kDefaultPlaceholder;
      value = param;
    } else {
      if (placeholder$lookup(bp_name, param, true) == 0) {
        next_token();
        return report(status::INVALID_BLUEPRINT, fmt("Blueprint parameter name not found: %s", param));
      }
      placeholder = value = param;
    }
    if (!value.empty() && value.back() == '_') {
      size_t n = value.size();
      while (n > 0 && value[n - 1] == '_') --n;
      const int digits = static_cast<int>(value.size() - n);
      const int p = placeholder$lookup(bp_name, value, false);
      Placeholder& ph = s.placeholders[static_cast<size_t>(p - 1)];
      // The first use numbers 1; every later use one more.
      if (ph.counter < 1) ph.counter = 1;
      char number[32];
      std::snprintf(number, sizeof number, "%0*d", digits > 20 ? 20 : digits, ph.counter);
      value = value.substr(0, n) + number;
    }
    std::string copy = s.entries[static_cast<size_t>(e - 1)].body;
    size_t use = static_cast<size_t>(s.entries[static_cast<size_t>(e - 1)].first_use);
    const std::string ref = "[[" + placeholder + "]]";
    size_t pos = 0;
    while ((pos = find_nocase(copy, ref, pos)) != std::string::npos) {
      std::string v = value;
      if (use < s.uses.size()) {
        const PlaceholderUse& u = s.uses[use++];
        if (u.capital && !v.empty()) {
          v = lower_copy(v);
          v[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
        }
        if (u.lower) v = lower_copy(v);
        if (u.upper) v = upper_copy(v);
      }
      copy.replace(pos, ref.size(), v);
      pos += v.size();
    }
    output += copy;
    if (output.size() > kBlueprintOutputMax) return report(status::INVALID_BLUEPRINT, "Excess Blueprint expansion");
    next_token();
    if (t.cls == TK_COMMA) {
      // A comma at the line end continues the list on the next line.
      CurrentLine& line = current_line();
      int p = line.position;
      while (p < line.length && (line.data()[p] == ' ' || line.data()[p] == '\t')) ++p;
      if (p >= line.length || line.data()[p] == '!') source$next_line(0);
      continue;
    }
    if (!stmt$is_end(t)) return report(status::INVALID_BLUEPRINT, "%GENERATE expects ',' between parameters");
    break;
  }
  if (s.listing) build_info$write(2, bp_name, output, 0);
  // The copies replace the directive's line: a separator first, so the
  // statement that follows is the first generated one.
  while (!output.empty() && (output.back() == '\\' || output.back() == kCR)) output.pop_back();
  current_line().set("\\" + output);
  scan$set_state(state_value(1));
  next_token();
  return 1;
}

// ---- installation ---------------------------------------------------------------------

namespace {
int macro_statement() { return macro$define(); }
int blueprint_statement() { return blueprint$define(); }
bool expand_hook(std::string_view name, std::string_view args, bool has_args, std::string& out) {
  if (!macro$expand(name, args, has_args, out)) return false;
  // A body's own indentation is no line start of its own.
  size_t b = 0;
  while (b < out.size() && (out[b] == ' ' || out[b] == '\t')) ++b;
  out.erase(0, b);
  return true;
}
}  // namespace

void install_macro_parsers() {
  register_statement_parser(278 /*MACRO*/, &macro_statement);
  register_statement_parser(kBlueprintWord, &blueprint_statement);
  set_macro_expander(&expand_hook);
  program$add_new_hook([] {
    ms().listing = false;
    predef$define_symbols();
  });
  if (ms().entries.empty()) predef$define_symbols();
}

}  // namespace tv::compiler
