// JSONUTIL$: queries, single-value replacements, "replace" patches and the
// pretty form of a JSON document held in a string, over RapidJSON. One parsed
// document is cached, keyed by the string's serial, so repeated queries on an
// unchanged string parse it once. JSON$ (a cluster as JSON, through the
// cluster layer's hook) and ENUMNAME$ (always ""). Interpreter thread only.
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "builtins/json_functions.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

struct JsonCache {
  rapidjson::Document doc;
  int64_t sid = -1;
  bool invalid = false;
};

JsonCache& cache() {
  static JsonCache c;
  return c;
}

std::string write_compact(const rapidjson::Document& d) {
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  d.Accept(w);
  return std::string(b.GetString(), b.GetSize());
}

std::string write_pretty(const rapidjson::Document& d) {
  rapidjson::StringBuffer b;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(b);
  w.SetIndent(' ', 2);
  d.Accept(w);
  return std::string(b.GetString(), b.GetSize());
}

// A pointer for a path: a leading "/" added, one trailing "/" dropped.
rapidjson::Value* resolve(rapidjson::Document& d, std::string_view path) {
  std::string p(path);
  if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  const rapidjson::Pointer pointer(p.data(), p.size());
  return pointer.IsValid() ? pointer.Get(d) : nullptr;
}

// The longest decimal prefix after white space; false when none or not finite.
bool read_number(std::string_view text, double& out) {
  std::string t(text);
  const char* s = t.c_str();
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  const char* q = s;
  if (*q == '+' || *q == '-') ++q;
  if (!(std::isdigit(static_cast<unsigned char>(*q)) || (*q == '.' && std::isdigit(static_cast<unsigned char>(q[1])))))
    return false;
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && std::isfinite(out);
}

bool equals_nocase(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

int json$load(std::string_view text, int64_t sid) {
  JsonCache& c = cache();
  if (sid == 0 || sid != c.sid) {
    c.sid = sid;
    c.doc.Parse(text.data(), text.size());
    c.invalid = c.doc.HasParseError();
  }
  return c.invalid ? -1 : 0;
}

std::string json$query(std::string_view path, std::string_view value) {
  rapidjson::Document& d = cache().doc;
  if (path.empty()) return write_pretty(d);
  rapidjson::Value* v = resolve(d, path);
  if (v == nullptr) return {};
  if (v->IsNull()) return "null";
  if (v->IsFalse()) return "false";
  if (v->IsTrue()) return "true";
  if (v->IsObject()) return "{OBJECT}";
  if (v->IsArray()) return "[ARRAY]";
  if (v->IsString()) {
    if (value.empty()) return std::string(v->GetString(), std::strlen(v->GetString()));
    v->SetString(value.data(), rapidjson::SizeType(value.size()), d.GetAllocator());
    return write_compact(d);
  }
  if (value.empty()) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v->GetDouble());
    return buf;
  }
  double x;
  if (read_number(value, x)) v->SetDouble(x);
  return write_compact(d);
}

int json$patch_op(std::string_view op, std::string_view path, std::string_view value) {
  if (op != "replace" || value.empty()) return -1;
  rapidjson::Document& d = cache().doc;
  rapidjson::Value* v = resolve(d, path);
  if (v == nullptr) return -1;
  if (equals_nocase(value, "null")) v->SetNull();
  else if (equals_nocase(value, "false")) v->SetBool(false);
  else if (equals_nocase(value, "true")) v->SetBool(true);
  else if (value[0] == '"') {
    std::string_view s = value.substr(1);
    if (!s.empty() && s.back() == '"') s.remove_suffix(1);
    v->SetString(s.data(), rapidjson::SizeType(s.size()), d.GetAllocator());
  } else {
    double x;
    if (!read_number(value, x)) return -1;
    v->SetDouble(x);
  }
  return 0;
}

int json$patch(std::string_view patch) {
  if (patch.size() > 102398) return status::STROVF;
  int state = 1, quotes = 0;
  size_t op_start = 0, op_end = 0, path_start = 0, path_end = 0, value_start = 0, value_end = 0;
  for (size_t i = 0; i < patch.size(); ++i) {
    const char c = patch[i];
    switch (state) {
      case 1:
        quotes = 0;
        op_start = op_end = path_start = path_end = value_start = value_end = 0;
        state = 2;
        break;
      case 2:
        if (c == '"' && ++quotes == 3) {
          op_start = i + 1;
          state = 3;
        }
        break;
      case 3:
        if (c == '"') {
          op_end = i;
          quotes = 0;
          state = 4;
        }
        break;
      case 4:
        if (c == '"' && ++quotes == 3) {
          path_start = i + 1;
          state = 5;
        }
        break;
      case 5:
        if (c == '"') {
          path_end = i;
          state = 6;
        }
        break;
      case 6:
        if (c == ':') {
          value_start = i + 1;
          state = 7;
        }
        break;
      case 7:
        if (c == '}') {
          value_end = i;
          state = 8;
        }
        break;
      case 8: {
        std::string_view value = patch.substr(value_start, value_end - value_start);
        while (!value.empty() && (value.front() == '\0' || value.front() == '\t' || value.front() == ' '))
          value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\0' || value.back() == '\t' || value.back() == '\n' ||
                                  value.back() == ' '))
          value.remove_suffix(1);
        std::string op(patch.substr(op_start, op_end - op_start));
        for (char& ch : op) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (json$patch_op(op, patch.substr(path_start, path_end - path_start), value) != 0) return status::CVTERROR;
        state = 1;
        --i;  // this character starts the next operation
        break;
      }
    }
  }
  return 0;
}

ClusterJsonHook& cluster_json_hook() {
  static ClusterJsonHook hook = nullptr;
  return hook;
}

// JSON$(cluster [, row]): every row for a negative row, the current row for
// 0 (or none given), row n otherwise.
uint8_t* fn$json$() {
  IntrinsicFrame f;
  const compiler::SYMBOL_REC* sym = compiler::symbol_record_fast(f.reference(1));
  if (sym->storage_kind != compiler::kStorageCluster || sym->dimensions == 0)
    runtime::signal_error(status::EXPSTRUCTNAME);
  const int32_t row = f.has(2) ? f.integer(2) : 0;
  if (cluster_json_hook() == nullptr) runtime::signal_error(status::NOTYETSUP);
  std::string out;
  if (const int st = cluster_json_hook()(sym->dimensions, row, &out); st != 0) runtime::signal_error(st);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

// ENUMNAME$(array or cluster, n): a reserved name that gives "".
uint8_t* fn$enumname$() {
  IntrinsicFrame f;
  store_text(f.result_string(), "", 0);
  return f.finish();
}

// JSONUTIL$(document [, path or patch [, value]]).
uint8_t* fn$jsonutil$() {
  IntrinsicFrame f;
  const ArgText doc = arg_text(f.string(1));
  const ArgText path = f.has(2) ? arg_text(f.string(2)) : ArgText{};
  const ArgText value = f.has(3) ? arg_text(f.string(3)) : ArgText{};
  std::string out;
  if (json$load(std::string_view(doc.p, size_t(doc.n)), runtime::descriptor_serial(f.string(1))) != 0) {
    out = "??INVALID??";
  } else if (path.n == 0 || (path.p[0] != '[' && path.p[0] != '{')) {
    out = json$query(std::string_view(path.p, size_t(path.n)), std::string_view(value.p, size_t(value.n)));
  } else {
    const int st = json$patch(std::string_view(path.p, size_t(path.n)));
    if (st == status::STROVF) runtime::signal_error_text(st, "JSON patch too long");
    if (st != 0) runtime::signal_error_text(st, "Invalid JSON patch");
    out = write_compact(cache().doc);
  }
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

void json$append_escaped(std::string& out, std::string_view text) {
  for (const char ch : text) {
    switch (ch) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (static_cast<uint8_t>(ch) < ' ') {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(ch)));
          out += u;
        } else {
          out += ch;
        }
    }
  }
}

}  // namespace tv::builtins
