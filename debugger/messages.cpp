// Debugger messages and their JSON texts (see messages.h).
#include "debugger/messages.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace tv::debugger {

namespace {

std::string serialize(const rapidjson::Document& doc) {
  rapidjson::StringBuffer buffer(nullptr, 256);
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void set_member(rapidjson::Document& doc, const char* name, JsonValue value) {
  auto it = doc.FindMember(name);
  if (it == doc.MemberEnd()) doc.AddMember(rapidjson::StringRef(name), value, doc.GetAllocator());
  else it->value = value;
}

template <typename T>
void put_list(JsonValue& root, const char* name, const std::vector<T>& list, JsonAllocator& a) {
  JsonValue array(rapidjson::kArrayType);
  for (const T& item : list) {
    JsonValue inner(rapidjson::kObjectType);
    item.ToJson(inner, a);
    array.PushBack(inner, a);
  }
  root.AddMember(rapidjson::StringRef(name), array, a);
}

void put_object(JsonValue& root, const char* name, const IDebugger_Jsonable& value, JsonAllocator& a) {
  JsonValue inner(rapidjson::kObjectType);
  value.ToJson(inner, a);
  root.AddMember(rapidjson::StringRef(name), inner, a);
}

const JsonValue* member(const JsonValue& root, const char* name) {
  if (!root.IsObject()) return nullptr;
  auto it = root.FindMember(name);
  return it == root.MemberEnd() ? nullptr : &it->value;
}

std::unique_ptr<Debugger_DAP_ValueFormat> read_format(const JsonValue& root) {
  const JsonValue* v = member(root, "format");
  if (v == nullptr || !v->IsObject()) return nullptr;
  auto format = std::make_unique<Debugger_DAP_ValueFormat>();
  format->FromJson(*v);
  return format;
}

const JsonValue& empty_object() {
  static const JsonValue kEmpty(rapidjson::kObjectType);
  return kEmpty;
}

}  // namespace

Debugger_Message::Debugger_Message(std::unique_ptr<rapidjson::Document> doc) : document(std::move(doc)) {
  if (document == nullptr) return;
  type = json_text(*document, "type", "");
  seq = json_int(*document, "seq", 0);
}

Debugger_Message::Debugger_Message(Debugger_Message& other)
    : type(other.type), seq(other.seq), document(other.TakeDocument()) {}

const JsonValue& Debugger_Message::Root() const {
  return document != nullptr && document->IsObject() ? static_cast<const JsonValue&>(*document) : empty_object();
}

void Debugger_Message::WriteHeader() {
  if (document == nullptr) return;
  JsonAllocator& a = document->GetAllocator();
  set_member(*document, "type", JsonValue(type.c_str(), static_cast<rapidjson::SizeType>(type.size()), a));
  set_member(*document, "seq", JsonValue(seq));
}

std::string Debugger_Message::ToJsonText() {
  if (document == nullptr || !document->IsObject()) {
    document = std::make_unique<rapidjson::Document>();
    document->SetObject();
  }
  WriteHeader();
  return serialize(*document);
}

std::string Debugger_Message::MemberText() {
  document = std::make_unique<rapidjson::Document>();
  document->SetObject();
  WriteHeader();
  WriteMembers(*document, document->GetAllocator());
  return serialize(*document);
}

std::unique_ptr<Debugger_Message> parse_message(std::string_view text) {
  auto doc = std::make_unique<rapidjson::Document>();
  // Iterative parsing: a hostile text of deep nesting cannot exhaust the
  // stack; trailing bytes after the object fail the parse.
  doc->Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc->HasParseError()) return nullptr;
  return std::make_unique<Debugger_Message>(std::move(doc));
}

// ---- Requests ---------------------------------------------------------------------

Debugger_Initialize_Request::Debugger_Initialize_Request(Debugger_Message& m) : Debugger_Message(m) {
  program = json_text(Root(), "program", "");
  arguments = json_text(Root(), "arguments", "");
}

Debugger_Launch_Request::Debugger_Launch_Request(Debugger_Message& m) : Debugger_Message(m) {
  noDebug = json_bool(Root(), "noDebug", false);
  breakOnStart = json_bool(Root(), "breakOnStart", false);
  mirrorOutput = json_text(Root(), "mirrorOutput", "off");
}

Debugger_Attach_Request::Debugger_Attach_Request(Debugger_Message& m) : Debugger_Message(m) {
  breakOnState = json_bool(Root(), "breakOnState", false);
  mirrorOutput = json_text(Root(), "mirrorOutput", "off");
}

Debugger_Set_Breakpoints_Request::Debugger_Set_Breakpoints_Request(Debugger_Message& m) : Debugger_Message(m) {
  if (const JsonValue* v = member(Root(), "breakpoints"); v != nullptr && v->IsArray()) {
    for (const JsonValue& e : v->GetArray()) {
      if (!e.IsObject()) continue;
      breakpoints.emplace_back();
      breakpoints.back().FromJson(e);
    }
  }
  if (const JsonValue* v = member(Root(), "source"); v != nullptr && v->IsObject()) source.FromJson(*v);
}

Debugger_Set_Exception_Breakpoint_Message::Debugger_Set_Exception_Breakpoint_Message(Debugger_Message& m)
    : Debugger_Message(m) {
  if (const JsonValue* v = member(Root(), "filters"); v != nullptr && v->IsArray()) {
    for (const JsonValue& e : v->GetArray())
      if (e.IsString()) filters.emplace_back(e.GetString());
  }
  if (const JsonValue* v = member(Root(), "exceptionOptions"); v != nullptr && v->IsArray()) {
    for (const JsonValue& e : v->GetArray()) {
      if (!e.IsObject()) continue;
      exceptionOptions.emplace_back();
      exceptionOptions.back().FromJson(e);
    }
  }
}

Debugger_Stack_Trace_Request::Debugger_Stack_Trace_Request(Debugger_Message& m) : Debugger_Message(m) {
  threadId = json_int(Root(), "threadId", -1);
  stackFrame = json_int(Root(), "stackFrame", -1);
  levels = json_int(Root(), "levels", -1);
}

Debugger_Scopes_Request::Debugger_Scopes_Request(Debugger_Message& m) : Debugger_Message(m) {
  frameId = json_int(Root(), "frameId", 0);
}

Debugger_Variables_Request::Debugger_Variables_Request(Debugger_Message& m) : Debugger_Message(m) {
  variablesReference = json_int(Root(), "variablesReference", -1);
  filter = json_text(Root(), "filter", "");
  start = json_int(Root(), "start", -1);
  count = json_int(Root(), "count", -1);
  format = read_format(Root());
}

Debugger_SetVariable_Request::Debugger_SetVariable_Request(Debugger_Message& m) : Debugger_Message(m) {
  variablesReference = json_int(Root(), "variablesReference", 0);
  name = json_text(Root(), "name", "");
  value = json_text(Root(), "value", "");
  format = read_format(Root());
}

Debugger_Evaluate_Request::Debugger_Evaluate_Request(Debugger_Message& m) : Debugger_Message(m) {
  expression = json_text(Root(), "expression", "");
  frameId = json_int(Root(), "frameId", -1);
  context = json_text(Root(), "context", "");
  format = read_format(Root());
}

Debugger_GotoTargets_Request::Debugger_GotoTargets_Request(Debugger_Message& m) : Debugger_Message(m) {
  if (const JsonValue* v = member(Root(), "source"); v != nullptr && v->IsObject()) source.FromJson(*v);
  line = json_int(Root(), "line", 0);
  column = json_int(Root(), "column", 0);
}

Debugger_Goto_Request::Debugger_Goto_Request(Debugger_Message& m) : Debugger_Message(m) {
  targetId = json_int(Root(), "targetId", 0);
}

Debugger_ExceptionInfo_Request::Debugger_ExceptionInfo_Request(Debugger_Message& m) : Debugger_Message(m) {
  threadId = json_int(Root(), "threadId", -1);
}

Debugger_MirrorOutput_Request::Debugger_MirrorOutput_Request(Debugger_Message& m) : Debugger_Message(m) {
  mirrorOutput = json_text(Root(), "mirrorOutput", "off");
}

// ---- Replies ----------------------------------------------------------------------

std::string Debugger_Breakpoints_Response::ToJsonText() {
  document = std::make_unique<rapidjson::Document>();
  document->SetObject();
  WriteHeader();
  if (!breakpoints.empty()) put_list(*document, "breakpoints", breakpoints, document->GetAllocator());
  return Debugger_Message::ToJsonText();
}

void Debugger_Stack_Trace_Response::WriteMembers(JsonValue& root, JsonAllocator& a) {
  json_put_int(root, "totalFrames", totalFrames, a);
  put_list(root, "stackFrames", stackFrames, a);
}

void Debugger_Scopes_Response::WriteMembers(JsonValue& root, JsonAllocator& a) { put_list(root, "scopes", scopes, a); }

void Debugger_Variables_Response::WriteMembers(JsonValue& root, JsonAllocator& a) {
  put_list(root, "variables", variables, a);
}

void Debugger_SetVariable_Response::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("value", JsonValue(value.c_str(), static_cast<rapidjson::SizeType>(value.size()), a), a);
  json_put_text(root, "vartype", vartype, a);
  json_put_int(root, "variablesReference", variablesReference, a);
  json_put_int(root, "namedVariables", namedVariables, a);
  json_put_int(root, "indexedVariables", indexedVariables, a);
}

void Debugger_GotoTargets_Response::WriteMembers(JsonValue& root, JsonAllocator& a) {
  put_list(root, "targets", targets, a);
}

void Debugger_Evaluate_Response::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("output", JsonValue(output.c_str(), static_cast<rapidjson::SizeType>(output.size()), a), a);
  json_put_text(root, "errorMessage", errorMessage, a);
  if (error) root.AddMember("error", JsonValue(1), a);
}

void Debugger_ExceptionInfo_Response::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("exceptionId",
                 JsonValue(exceptionId.c_str(), static_cast<rapidjson::SizeType>(exceptionId.size()), a), a);
  json_put_text(root, "description", description, a);
  json_put_text(root, "breakMode", breakMode, a);
  if (details) put_object(root, "details", *details, a);
}

void Debugger_MirrorOutput_Response::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("outputMirroredState",
                 JsonValue(outputMirroredState.c_str(), static_cast<rapidjson::SizeType>(outputMirroredState.size()), a),
                 a);
}

// ---- Events -----------------------------------------------------------------------

Debugger_Stopped_Event::Debugger_Stopped_Event(const char* reason_text, const char* text, const char* description_text)
    : Debugger_Message("STOPPED", 0),
      reason(reason_text != nullptr ? reason_text : ""),
      description(description_text != nullptr ? description_text : ""),
      exception_text(text != nullptr ? text : "") {}

void Debugger_Stopped_Event::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("reason", JsonValue(reason.c_str(), static_cast<rapidjson::SizeType>(reason.size()), a), a);
  json_put_text(root, "description", description, a);
}

void Debugger_Output_Event::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("text", JsonValue(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a), a);
  json_put_text(root, "category", category, a);
  json_put_int(root, "variablesReference", variablesReference, a);
  if (source) put_object(root, "source", *source, a);
  json_put_int(root, "line", line, a);
  json_put_int(root, "column", column, a);
  if (data) put_object(root, "data", *data, a);
}

void Debugger_Process_Event::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("name", JsonValue(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), a), a);
  json_put_int(root, "systemProcessId", systemProcessId, a);
  if (isLocalProcess) root.AddMember("isLocalProcess", JsonValue(1), a);
  json_put_text(root, "startMethod", startMethod, a);
  json_put_int(root, "pointerSize", pointerSize, a);
}

void Debugger_LoadedSource_Event::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("name", JsonValue(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), a), a);
  put_object(root, "source", source, a);
}

void Debugger_Exited_Event::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("exitCode", JsonValue(exitCode), a);
}

void Debugger_Breakpoint_Event::WriteMembers(JsonValue& root, JsonAllocator& a) {
  root.AddMember("reason", JsonValue(reason.c_str(), static_cast<rapidjson::SizeType>(reason.size()), a), a);
  put_object(root, "breakpoint", breakpoint, a);
}

}  // namespace tv::debugger
