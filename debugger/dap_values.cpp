// The debugger's value types and their JSON forms (see dap_values.h).
#include "debugger/dap_values.h"

#include <cstring>

namespace tv::debugger {

namespace {

const JsonValue* member(const JsonValue& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// A JSON string's text up to its first NUL.
std::string text_of(const JsonValue& v) { return std::string(v.GetString(), std::strlen(v.GetString())); }

void put_bool(JsonValue& object, const char* name, bool value, JsonAllocator& a) {
  object.AddMember(rapidjson::StringRef(name), JsonValue(value), a);
}

void put_text_always(JsonValue& object, const char* name, const std::string& text, JsonAllocator& a) {
  object.AddMember(rapidjson::StringRef(name), JsonValue(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a),
                   a);
}

void put_strings(JsonValue& object, const char* name, const std::vector<std::string>& list, JsonAllocator& a) {
  if (list.empty()) return;
  JsonValue array(rapidjson::kArrayType);
  for (const std::string& s : list)
    array.PushBack(JsonValue(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), a), a);
  object.AddMember(rapidjson::StringRef(name), array, a);
}

void put_object(JsonValue& object, const char* name, const IDebugger_Jsonable& value, JsonAllocator& a) {
  JsonValue inner(rapidjson::kObjectType);
  value.ToJson(inner, a);
  object.AddMember(rapidjson::StringRef(name), inner, a);
}

void read_strings(const JsonValue& object, const char* name, std::vector<std::string>& list) {
  const JsonValue* v = member(object, name);
  if (v == nullptr || !v->IsArray()) return;
  list.clear();
  for (const JsonValue& e : v->GetArray())
    if (e.IsString()) list.push_back(text_of(e));
}

// An array member of objects, read into or written from a list of records
// that read and write themselves.
template <typename Record>
void read_objects(const JsonValue& object, const char* name, std::vector<Record>& list) {
  if (const JsonValue* v = member(object, name); v != nullptr && v->IsArray()) {
    for (const JsonValue& e : v->GetArray()) {
      if (!e.IsObject()) continue;
      list.emplace_back();
      list.back().FromJson(e);
    }
  }
}

template <typename Record>
void put_objects(JsonValue& object, const char* name, const std::vector<Record>& list, JsonAllocator& a) {
  if (list.empty()) return;
  JsonValue array(rapidjson::kArrayType);
  for (const Record& r : list) {
    JsonValue inner(rapidjson::kObjectType);
    r.ToJson(inner, a);
    array.PushBack(inner, a);
  }
  object.AddMember(rapidjson::StringRef(name), array, a);
}

}  // namespace

int32_t json_int(const JsonValue& object, const char* name, int32_t fallback) {
  const JsonValue* v = member(object, name);
  return v != nullptr && v->IsInt() ? v->GetInt() : fallback;
}

std::string json_text(const JsonValue& object, const char* name, const std::string& fallback) {
  const JsonValue* v = member(object, name);
  return v != nullptr && v->IsString() ? text_of(*v) : fallback;
}

bool json_bool(const JsonValue& object, const char* name, bool fallback) {
  const JsonValue* v = member(object, name);
  return v != nullptr && v->IsBool() ? v->GetBool() : fallback;
}

void json_put_text(JsonValue& object, const char* name, const std::string& text, JsonAllocator& a) {
  if (!text.empty()) put_text_always(object, name, text, a);
}

void json_put_int(JsonValue& object, const char* name, int32_t value, JsonAllocator& a) {
  if (value != -1) object.AddMember(rapidjson::StringRef(name), JsonValue(value), a);
}

void Debugger_DAP_Checksum::FromJson(const JsonValue& value) {
  algorithm = json_text(value, "algorithm", algorithm);
  checksum = json_text(value, "checksum", checksum);
}

void Debugger_DAP_Checksum::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_text(object, "algorithm", algorithm, a);
  json_put_text(object, "checksum", checksum, a);
}

void Debugger_DAP_Source::FromJson(const JsonValue& value) {
  name = json_text(value, "name", name);
  path = json_text(value, "path", path);
  sourceReference = json_int(value, "sourceReference", sourceReference);
  presentationHint = json_text(value, "presentationHint", presentationHint);
  origin = json_text(value, "origin", origin);
  read_strings(value, "sources", sources);
  read_objects(value, "checksums", checksums);
}

void Debugger_DAP_Source::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_text(object, "name", name, a);
  json_put_text(object, "path", path, a);
  json_put_int(object, "sourceReference", sourceReference, a);
  json_put_text(object, "presentationHint", presentationHint, a);
  json_put_text(object, "origin", origin, a);
  put_strings(object, "sources", sources, a);
  put_objects(object, "checksums", checksums, a);
}

void Debugger_DAP_Source_Breakpoint::FromJson(const JsonValue& value) {
  line = json_int(value, "line", 0);
  column = json_int(value, "column", column);
  condition = json_text(value, "condition", condition);
  hitCondition = json_text(value, "hitCondition", hitCondition);
  logMessage = json_text(value, "logMessage", logMessage);
}

void Debugger_DAP_Source_Breakpoint::ToJson(JsonValue& object, JsonAllocator& a) const {
  object.AddMember("line", JsonValue(line), a);
  json_put_int(object, "column", column, a);
  json_put_text(object, "condition", condition, a);
  json_put_text(object, "hitCondition", hitCondition, a);
  json_put_text(object, "logMessage", logMessage, a);
}

void Debugger_DAP_Breakpoint::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_int(object, "id", id, a);
  put_bool(object, "verified", verified, a);
  json_put_text(object, "message", message, a);
  put_object(object, "source", source, a);
  json_put_int(object, "line", line, a);
  json_put_int(object, "column", column, a);
  json_put_int(object, "endLine", endLine, a);
  json_put_int(object, "endColumn", endColumn, a);
}

void Debugger_DAP_StackFrame::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_int(object, "id", id, a);
  json_put_text(object, "name", name, a);
  if (source) put_object(object, "source", *source, a);
  json_put_int(object, "line", line, a);
  json_put_int(object, "column", column, a);
  json_put_int(object, "endLine", endLine, a);
  json_put_int(object, "endColumn", endColumn, a);
  json_put_text(object, "instructionPointerReference", instructionPointerReference, a);
  json_put_text(object, "moduleId", moduleId, a);
  json_put_text(object, "presentationHint", presentationHint, a);
}

void Debugger_DAP_StackFrameFormat::ToJson(JsonValue& object, JsonAllocator& a) const {
  const std::pair<const char*, bool> flags[] = {{"parameters", parameters},       {"parameterTypes", parameterTypes},
                                                {"parameterNames", parameterNames}, {"parameterValues", parameterValues},
                                                {"line", line},                   {"module", module},
                                                {"includeAll", includeAll}};
  for (const auto& [name, on] : flags)
    if (on) put_bool(object, name, true, a);
}

void Debugger_DAP_Scope::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_text(object, "name", name, a);
  json_put_text(object, "presentationHint", presentationHint, a);
  json_put_int(object, "variablesReference", variablesReference, a);
  json_put_int(object, "namedVariables", namedVariables, a);
  json_put_int(object, "indexedVariables", indexedVariables, a);
  put_bool(object, "expensive", expensive, a);
  if (source) put_object(object, "source", *source, a);
  json_put_int(object, "line", line, a);
  json_put_int(object, "column", column, a);
  json_put_int(object, "endLine", endLine, a);
  json_put_int(object, "endColumn", endColumn, a);
}

void Debugger_DAP_ValueFormat::FromJson(const JsonValue& value) { hex = json_bool(value, "hex", hex); }

void Debugger_DAP_ValueFormat::ToJson(JsonValue& object, JsonAllocator& a) const {
  if (hex) put_bool(object, "hex", true, a);
}

void Debugger_DAP_VariablePresentationHint::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_text(object, "kind", kind, a);
  put_strings(object, "attributes", attributes, a);
  json_put_text(object, "visibility", visibility, a);
}

void Debugger_DAP_Variable::ToJson(JsonValue& object, JsonAllocator& a) const {
  put_text_always(object, "name", name, a);
  put_text_always(object, "value", value, a);
  json_put_text(object, "type", type, a);
  if (presentationHint) put_object(object, "presentationHint", *presentationHint, a);
  json_put_text(object, "evaluateName", evaluateName, a);
  json_put_int(object, "variablesReference", variablesReference, a);
  json_put_int(object, "namedVariables", namedVariables, a);
  json_put_int(object, "indexedVariables", indexedVariables, a);
  json_put_text(object, "memoryReference", memoryReference, a);
}

void Debugger_DAP_GotoTarget::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_int(object, "id", id, a);
  json_put_text(object, "label", label, a);
  json_put_int(object, "line", line, a);
  json_put_int(object, "column", column, a);
  json_put_int(object, "endLine", endLine, a);
  json_put_int(object, "endColumn", endColumn, a);
  json_put_text(object, "instructionPointerReference", instructionPointerReference, a);
}

std::string Debugger_DAP_ExceptionPathSegment::NamesText() const {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "." : "") + names[i];
  return out;
}

void Debugger_DAP_ExceptionPathSegment::FromJson(const JsonValue& value) {
  negate = json_bool(value, "negate", negate);
  read_strings(value, "names", names);
}

std::string Debugger_DAP_ExceptionOptions::PathText() const {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) out += (i ? "\\" : "") + path[i].NamesText();
  return out;
}

void Debugger_DAP_ExceptionOptions::FromJson(const JsonValue& value) {
  breakMode = json_text(value, "breakMode", breakMode);
  read_objects(value, "path", path);
}

void Debugger_DAP_ExceptionDetails::ToJson(JsonValue& object, JsonAllocator& a) const {
  json_put_text(object, "message", message, a);
  json_put_text(object, "typeName", typeName, a);
  json_put_text(object, "fullTypeName", fullTypeName, a);
  json_put_text(object, "evaluateName", evaluateName, a);
  json_put_text(object, "stackTrace", stackTrace, a);
  put_objects(object, "innerException", innerException, a);
}

}  // namespace tv::debugger
