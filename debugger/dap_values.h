// The structured values that debugger messages carry: sources, breakpoints,
// stack frames, scopes, variables, goto targets, exception options and
// details. Each reads itself from a JSON object (FromJson) and writes itself
// into one (ToJson); a type only read from the client writes nothing and a type
// only sent reads nothing. Members are taken only when of the expected JSON
// kind (integers: signed 32-bit); -1 (integers) and "" (strings) mean absent.
// No shared state: one thread uses a value at a time.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::debugger {

using JsonValue = rapidjson::Value;
using JsonAllocator = rapidjson::Document::AllocatorType;

// Member readers: the member's value when it has the kind, else `fallback`.
int32_t json_int(const JsonValue& object, const char* name, int32_t fallback);
std::string json_text(const JsonValue& object, const char* name, const std::string& fallback);
bool json_bool(const JsonValue& object, const char* name, bool fallback);
// Member writers.
void json_put_text(JsonValue& object, const char* name, const std::string& text, JsonAllocator& a);
void json_put_int(JsonValue& object, const char* name, int32_t value, JsonAllocator& a);

class IDebugger_Jsonable {
 public:
  virtual ~IDebugger_Jsonable() = default;
  virtual void FromJson(const JsonValue& value) = 0;
  virtual void ToJson(JsonValue& object, JsonAllocator& a) const = 0;
};

class Debugger_DAP_Checksum : public IDebugger_Jsonable {
 public:
  std::string algorithm, checksum;
  void FromJson(const JsonValue& value) override;
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_Source : public IDebugger_Jsonable {
 public:
  Debugger_DAP_Source() = default;
  explicit Debugger_DAP_Source(std::string path_text) : path(std::move(path_text)) {}
  std::string name, path;
  int32_t sourceReference = -1;
  std::string presentationHint, origin;
  std::vector<std::string> sources;
  std::vector<Debugger_DAP_Checksum> checksums;
  void FromJson(const JsonValue& value) override;
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_Source_Breakpoint : public IDebugger_Jsonable {
 public:
  int32_t line = 0, column = -1;
  std::string condition, hitCondition, logMessage;
  void FromJson(const JsonValue& value) override;
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_Breakpoint : public IDebugger_Jsonable {
 public:
  int32_t id = -1;
  bool verified = false;
  std::string message;
  Debugger_DAP_Source source;
  int32_t line = -1, column = -1, endLine = -1, endColumn = -1;
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_StackFrame : public IDebugger_Jsonable {
 public:
  int32_t id = 0;
  std::string name;
  std::unique_ptr<Debugger_DAP_Source> source;
  int32_t line = 0, column = 0, endLine = -1, endColumn = -1;
  std::string instructionPointerReference, moduleId, presentationHint = "normal";
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_StackFrameFormat : public IDebugger_Jsonable {
 public:
  bool parameters = false, parameterTypes = false, parameterNames = false, parameterValues = false, line = false,
       module = false, includeAll = false;
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_Scope : public IDebugger_Jsonable {
 public:
  std::string name, presentationHint;
  int32_t variablesReference = 0, namedVariables = 0, indexedVariables = 0;
  bool expensive = false;
  std::unique_ptr<Debugger_DAP_Source> source;
  int32_t line = -1, column = -1, endLine = -1, endColumn = -1;
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_ValueFormat : public IDebugger_Jsonable {
 public:
  bool hex = false;
  void FromJson(const JsonValue& value) override;
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_VariablePresentationHint : public IDebugger_Jsonable {
 public:
  std::string kind;
  std::vector<std::string> attributes;  // written as "attributes"
  std::string visibility;
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_Variable : public IDebugger_Jsonable {
 public:
  std::string name, value, type;
  std::unique_ptr<Debugger_DAP_VariablePresentationHint> presentationHint;
  std::string evaluateName;
  int32_t variablesReference = -1, namedVariables = -1, indexedVariables = -1;
  std::string memoryReference;
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_GotoTarget : public IDebugger_Jsonable {
 public:
  int32_t id = 0;
  std::string label;
  int32_t line = 0, column = -1, endLine = -1, endColumn = -1;
  std::string instructionPointerReference;
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

class Debugger_DAP_ExceptionPathSegment : public IDebugger_Jsonable {
 public:
  bool negate = false;
  std::vector<std::string> names;
  std::string NamesText() const;  // the names joined with "."
  void FromJson(const JsonValue& value) override;
  void ToJson(JsonValue&, JsonAllocator&) const override {}
};

class Debugger_DAP_ExceptionOptions : public IDebugger_Jsonable {
 public:
  std::vector<Debugger_DAP_ExceptionPathSegment> path;
  std::string breakMode;
  std::string PathText() const;  // the segments' texts joined with a backslash
  void FromJson(const JsonValue& value) override;
  void ToJson(JsonValue&, JsonAllocator&) const override {}
};

class Debugger_DAP_ExceptionDetails : public IDebugger_Jsonable {
 public:
  std::string message, typeName, fullTypeName, evaluateName, stackTrace;
  std::vector<Debugger_DAP_ExceptionDetails> innerException;
  void FromJson(const JsonValue&) override {}
  void ToJson(JsonValue& object, JsonAllocator& a) const override;
};

}  // namespace tv::debugger
