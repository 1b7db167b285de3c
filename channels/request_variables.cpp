// Request-variable lookups over a connection's checked EVARBUF copy.
#include "channels/request_variables.h"

#include <cstring>

namespace tv::channels {

using namespace tv::common;

namespace {

char g_separator = '\n';

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool starts_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equal_nocase(s.substr(0, prefix.size()), prefix);
}

// "HTTP_" names: letters without case, "_" and "-" the same character.
bool equal_http(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = upper(a[i]) == '-' ? '_' : upper(a[i]);
    char y = upper(b[i]) == '-' ? '_' : upper(b[i]);
    if (x != y) return false;
  }
  return true;
}

// A form record's name matches by the record's flag: with case when bit 0 is set.
bool form_name_matches(const EvarRecord& r, std::string_view name) {
  return (r.flags & kEvarFlagForm) ? r.name == name : equal_nocase(r.name, name);
}

bool loaded(const TviisConnection* c) { return c->evarbuf != nullptr && c->evarbuf_size > 0; }

EvarbufReader reader(const TviisConnection* c) {
  return EvarbufReader(c->evarbuf, loaded(c) ? static_cast<size_t>(c->evarbuf_size) : 0);
}

template <typename Match>
bool find_first(const TviisConnection* c, Match match, EvarRecord* out) {
  if (!loaded(c)) return false;
  EvarbufReader r = reader(c);
  EvarRecord rec;
  while (r.next(&rec))
    if (match(rec)) {
      *out = rec;
      return true;
    }
  return false;
}

// A header line's value: after the name and its two separator bytes, the
// trailing bytes of code 32 or below (the NUL included) dropped.
std::string header_value(const EvarRecord& r) {
  std::string_view v = r.data.size() >= 2 ? r.data.substr(2) : std::string_view();
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= 32) v.remove_suffix(1);
  return std::string(v);
}

// The prefixed lookups: the loaded buffer first; only when that finds nothing
// the code is asked of the server and the buffer searched once more.
template <typename Match, typename Value>
int prefixed(TviisConnection* c, uint16_t code, Match match, Value value, std::string* out) {
  EvarRecord rec;
  bool found = find_first(c, match, &rec);
  if (!found) {
    const int st = tviis$request_variables(c, code, code);
    if (st == tviis_st::OK) found = find_first(c, match, &rec);
  }
  tviis_set_state(c, kHsGetEnvErr);
  if (!found) return tviis_st::NOTFOUND;
  *out = value(rec);
  return tviis_st::OK;
}

int server_variable(TviisConnection* c, std::string_view name, std::string* out) {
  tviis_set_state(c, kHsGetEnv);
  if (c->connected == 0) {
    tviis_set_state(c, kHsGetEnvErr);
    return tviis_st::NOTCONNECTED;
  }
  const int code = tviis$variable_code(name);
  if (code < 0) {
    tviis_set_state(c, kHsGetEnvErr);
    return tviis_st::NOTFOUND;
  }
  if (code == kEvarCodeHeader) {
    const std::string_view h = name.substr(7);
    return prefixed(
        c, kEvarCodeHeader, [h](const EvarRecord& r) { return r.code == kEvarCodeHeader && equal_nocase(r.name, h); },
        header_value, out);
  }
  if (code == kEvarCodeHttp) {
    const std::string_view h = name.substr(5);
    return prefixed(
        c, kEvarCodeHttp, [h](const EvarRecord& r) { return r.code == kEvarCodeHeader && equal_http(r.name, h); },
        header_value, out);
  }
  if (code == kEvarCodeForm) {
    const std::string_view f = name.substr(5);
    return prefixed(
        c, kEvarCodeForm, [f](const EvarRecord& r) { return r.code == kEvarCodeForm && form_name_matches(r, f); },
        [](const EvarRecord& r) { return std::string(r.value()); }, out);
  }
  const auto same_code = [code](const EvarRecord& r) { return r.code == code; };
  EvarRecord rec;
  bool found = find_first(c, same_code, &rec);
  if (!found && tviis$request_variables(c, static_cast<uint16_t>(code), static_cast<uint16_t>(code)) == tviis_st::OK)
    found = find_first(c, same_code, &rec);
  if (!found) {
    tviis_set_state(c, kHsGetEnvErr);
    return tviis_st::NOTFOUND;
  }
  std::string_view v = rec.value();
  if (equal_nocase(name, "PATH_INFO") && !v.empty()) {
    // The handler's own name is the path's first segment: the value is what follows it.
    const size_t slash = v.find('/', 1);
    if (slash != std::string_view::npos) v = v.substr(slash + 1);
  }
  out->assign(v);
  tviis_set_state(c, kHsGetEnvDone);
  return tviis_st::OK;
}

}  // namespace

int tviis$variable_code(std::string_view name) {
  const int index = tviis_variable_index(name);
  if (index >= 0) return tviis_variables()[index].code;
  if (name.size() < 6) return -1;
  if (starts_nocase(name, "FORM_")) return kEvarCodeForm;
  if (starts_nocase(name, "HTTP_")) return kEvarCodeHttp;
  if (name.size() < 8) return -1;
  if (starts_nocase(name, "HEADER_")) return kEvarCodeHeader;
  return -1;
}

const char* tviis$variable_name(int code) {
  if (code < 0 || code > 0xFFFF) return nullptr;
  return tviis_variable_name(static_cast<uint16_t>(code));
}

int tviis$get_server_variable(TviisConnection* c, std::string_view name, std::string* out) {
  out->clear();
  if (c == nullptr) return tviis_st::NOTCONNECTED;
  return server_variable(c, name, out);
}

int tviis$get_variable_length(TviisConnection* c, std::string_view name, int32_t* length) {
  *length = 0;
  if (c == nullptr || c->connected == 0) return tviis_st::NOTCONNECTED;
  const int code = tviis$variable_code(name);
  EvarRecord rec;
  if (code < 0 || !find_first(c, [code](const EvarRecord& r) { return r.code == code; }, &rec))
    return tviis_st::NOTFOUND;
  *length = static_cast<int32_t>(rec.value().size());
  return tviis_st::OK;
}

int tviis$get_form_field(TviisConnection* c, std::string_view name, std::string* out) {
  out->clear();
  if (c == nullptr) return tviis_st::NOTCONNECTED;
  tviis_set_state(c, kHsGetForm);
  if (c->connected == 0) {
    tviis_set_state(c, kHsGetFormErr);
    return tviis_st::NOTCONNECTED;
  }
  bool found = false;
  if (loaded(c)) {
    EvarbufReader r = reader(c);
    EvarRecord rec;
    if (!name.empty()) {
      while (r.next(&rec)) {
        if (rec.code != kEvarCodeForm || !form_name_matches(rec, name)) continue;
        if (found) out->push_back(g_separator);
        out->append(rec.value());
        found = true;
      }
    } else {
      // Each name once: a record counts only as the first of its name.
      std::vector<std::string_view> seen;
      while (r.next(&rec)) {
        if (rec.code != kEvarCodeForm) continue;
        bool dup = false;
        for (std::string_view s : seen) dup = dup || s == rec.name;
        if (dup) continue;
        seen.push_back(rec.name);
        if (!out->empty()) out->push_back(',');
        out->append(rec.name);
      }
      while (!out->empty() && static_cast<unsigned char>(out->back()) <= 32) out->pop_back();
      found = !out->empty();
    }
  }
  tviis_set_state(c, found ? kHsGetFormDone : kHsGetFormErr);
  return found ? tviis_st::OK : tviis_st::NOTFOUND;
}

int tviis$get_form_or_all(TviisConnection* c, std::string_view name, std::string* out) {
  if (equal_nocase(name, "CGI_ALL_FORM_DATA")) return tviis$get_server_variable(c, name, out);
  return tviis$get_form_field(c, name, out);
}

int tviis$get_cgi_name(TviisConnection* c, std::string_view text, std::string* out) {
  if (text.size() > 511) text = text.substr(0, 511);
  if (starts_nocase(text, "env:")) return tviis$get_server_variable(c, text.substr(4), out);
  if (starts_nocase(text, "query:")) return tviis$get_form_field(c, text.substr(6), out);
  return tviis$get_form_or_all(c, text, out);
}

void tviis$set_form_separator(char separator) { g_separator = separator; }

int tviis_copy_out(int status, const std::string& value, int32_t len, char* buffer, int32_t* out_length) {
  *out_length = static_cast<int32_t>(value.size());
  if ((status & 1) == 0) return status;
  const size_t n = len < 0 ? 0 : std::min(value.size(), static_cast<size_t>(len));
  if (n > 0) std::memcpy(buffer, value.data(), n);
  if (n < static_cast<size_t>(len < 0 ? 0 : len)) buffer[n] = '\0';
  return static_cast<int64_t>(value.size()) >= len ? tviis_st::TRUNCATED : status;
}

}  // namespace tv::channels
