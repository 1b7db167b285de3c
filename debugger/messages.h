// The messages that cross the debugger link: each text is one flat JSON
// object whose "type" member is an upper-case word and whose "seq" member
// numbers it. Debugger_Message holds the header and, for a received request,
// the parsed document; the request classes read their members from it, the
// reply and event classes write theirs (replies carry the request's seq,
// events seq 0). No locks: one thread uses a message at a time.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/dap_values.h"

namespace tv::debugger {

class IDebugger_Message_Object {
 public:
  virtual ~IDebugger_Message_Object() = default;
  virtual std::string ToJsonText() = 0;
};

class Debugger_Message : public IDebugger_Message_Object {
 public:
  Debugger_Message() = default;
  Debugger_Message(std::string type_text, int32_t seq_number) : type(std::move(type_text)), seq(seq_number) {}
  // From a parsed document: "type" when a string, "seq" when a 32-bit integer.
  explicit Debugger_Message(std::unique_ptr<rapidjson::Document> doc);
  // Takes the other message's document, type and seq.
  explicit Debugger_Message(Debugger_Message& other);

  // The held document with "type" and "seq" refreshed in place (a new empty
  // object when none is held), as compact JSON without a terminating NUL.
  std::string ToJsonText() override;
  std::unique_ptr<rapidjson::Document> TakeDocument() { return std::move(document); }
  void WriteHeader();

  std::string type;
  int32_t seq = 0;
  std::unique_ptr<rapidjson::Document> document;

 protected:
  // Replies and events: a new document, the header, then WriteMembers.
  std::string MemberText();
  virtual void WriteMembers(JsonValue&, JsonAllocator&) {}
  // The received object (an empty one when there is none or it is no object).
  const JsonValue& Root() const;
};

// Parses one received text; null when it is not valid JSON.
std::unique_ptr<Debugger_Message> parse_message(std::string_view text);

// ---- Requests -------------------------------------------------------------------
class Debugger_Initialize_Request : public Debugger_Message {
 public:
  explicit Debugger_Initialize_Request(Debugger_Message& m);
  std::string program, arguments;
};
class Debugger_Launch_Request : public Debugger_Message {
 public:
  explicit Debugger_Launch_Request(Debugger_Message& m);
  bool noDebug = false, breakOnStart = false;
  std::string mirrorOutput = "off";
};
class Debugger_Attach_Request : public Debugger_Message {
 public:
  explicit Debugger_Attach_Request(Debugger_Message& m);
  bool breakOnState = false;
  std::string mirrorOutput = "off";
};
class Debugger_Set_Breakpoints_Request : public Debugger_Message {
 public:
  explicit Debugger_Set_Breakpoints_Request(Debugger_Message& m);
  std::vector<Debugger_DAP_Source_Breakpoint> breakpoints;
  Debugger_DAP_Source source;
};
class Debugger_Set_Exception_Breakpoint_Message : public Debugger_Message {
 public:
  explicit Debugger_Set_Exception_Breakpoint_Message(Debugger_Message& m);
  std::vector<std::string> filters;
  std::vector<Debugger_DAP_ExceptionOptions> exceptionOptions;
};
class Debugger_Stack_Trace_Request : public Debugger_Message {
 public:
  explicit Debugger_Stack_Trace_Request(Debugger_Message& m);
  std::string ToJsonText() override { return {}; }
  int32_t threadId = -1, stackFrame = -1, levels = -1;
  Debugger_DAP_StackFrameFormat format;
};
class Debugger_Scopes_Request : public Debugger_Message {
 public:
  explicit Debugger_Scopes_Request(Debugger_Message& m);
  std::string ToJsonText() override { return {}; }
  int32_t frameId = 0;
};
class Debugger_Variables_Request : public Debugger_Message {
 public:
  explicit Debugger_Variables_Request(Debugger_Message& m);
  int32_t variablesReference = -1;
  std::string filter;
  int32_t start = -1, count = -1;
  std::unique_ptr<Debugger_DAP_ValueFormat> format;
};
class Debugger_SetVariable_Request : public Debugger_Message {
 public:
  explicit Debugger_SetVariable_Request(Debugger_Message& m);
  int32_t variablesReference = 0;
  std::string name, value;
  std::unique_ptr<Debugger_DAP_ValueFormat> format;
};
class Debugger_Evaluate_Request : public Debugger_Message {
 public:
  explicit Debugger_Evaluate_Request(Debugger_Message& m);
  std::string expression;
  int32_t frameId = -1;
  std::string context;
  std::unique_ptr<Debugger_DAP_ValueFormat> format;
};
class Debugger_GotoTargets_Request : public Debugger_Message {
 public:
  explicit Debugger_GotoTargets_Request(Debugger_Message& m);
  Debugger_DAP_Source source;
  int32_t line = 0, column = 0;
};
class Debugger_Goto_Request : public Debugger_Message {
 public:
  explicit Debugger_Goto_Request(Debugger_Message& m);
  int32_t targetId = 0;
};
class Debugger_ExceptionInfo_Request : public Debugger_Message {
 public:
  explicit Debugger_ExceptionInfo_Request(Debugger_Message& m);
  int32_t threadId = -1;
};
class Debugger_MirrorOutput_Request : public Debugger_Message {
 public:
  explicit Debugger_MirrorOutput_Request(Debugger_Message& m);
  std::string mirrorOutput = "off";
};

// ---- Replies --------------------------------------------------------------------
class Debugger_Breakpoints_Response : public Debugger_Message {
 public:
  explicit Debugger_Breakpoints_Response(int32_t s) : Debugger_Message("BREAKPOINTS", s) {}
  std::string ToJsonText() override;
  std::vector<Debugger_DAP_Breakpoint> breakpoints;
};
class Debugger_Set_Exception_Breakpoint_Response : public Debugger_Message {
 public:
  explicit Debugger_Set_Exception_Breakpoint_Response(int32_t s) : Debugger_Message("EXCEPTIONBREAKPOINTS", s) {}
};
class Debugger_Stack_Trace_Response : public Debugger_Message {
 public:
  explicit Debugger_Stack_Trace_Response(int32_t s) : Debugger_Message("STACKTRACED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  int32_t totalFrames = -1;
  std::vector<Debugger_DAP_StackFrame> stackFrames;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_Scopes_Response : public Debugger_Message {
 public:
  explicit Debugger_Scopes_Response(int32_t s) : Debugger_Message("SCOPED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  std::vector<Debugger_DAP_Scope> scopes;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_Variables_Response : public Debugger_Message {
 public:
  explicit Debugger_Variables_Response(int32_t s) : Debugger_Message("VARIABLED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  std::vector<Debugger_DAP_Variable> variables;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_SetVariable_Response : public Debugger_Message {
 public:
  explicit Debugger_SetVariable_Response(int32_t s) : Debugger_Message("SETVARIABLED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string value, vartype;
  int32_t variablesReference = -1, namedVariables = -1, indexedVariables = -1;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_GotoTargets_Response : public Debugger_Message {
 public:
  explicit Debugger_GotoTargets_Response(int32_t s) : Debugger_Message("GOTOTARGETED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  std::vector<Debugger_DAP_GotoTarget> targets;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_Goto_Response : public Debugger_Message {
 public:
  explicit Debugger_Goto_Response(int32_t s) : Debugger_Message("GOTOED", s) {}
};
class Debugger_Evaluate_Response : public Debugger_Message {
 public:
  explicit Debugger_Evaluate_Response(int32_t s) : Debugger_Message("EVALUATED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string output;
  bool error = false;
  std::string errorMessage;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_ExceptionInfo_Response : public Debugger_Message {
 public:
  explicit Debugger_ExceptionInfo_Response(int32_t s) : Debugger_Message("EXCEPTIONINFOED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string exceptionId, description, breakMode;
  std::unique_ptr<Debugger_DAP_ExceptionDetails> details;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_MirrorOutput_Response : public Debugger_Message {
 public:
  explicit Debugger_MirrorOutput_Response(int32_t s) : Debugger_Message("MIRROROUTPUTED", s) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string outputMirroredState = "off";

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};

// ---- Events (seq 0) -------------------------------------------------------------
class Debugger_Stopped_Event : public Debugger_Message {
 public:
  Debugger_Stopped_Event(const char* reason_text, const char* text, const char* description_text);
  std::string ToJsonText() override { return MemberText(); }
  std::string reason, description, exception_text;  // the exception text is not written

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_Output_Event : public Debugger_Message {
 public:
  Debugger_Output_Event() : Debugger_Message("OUTPUT", 0) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string text, category;
  int32_t variablesReference = -1;
  std::unique_ptr<IDebugger_Jsonable> source;
  int32_t line = -1, column = -1;
  std::unique_ptr<IDebugger_Jsonable> data;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_Process_Event : public Debugger_Message {
 public:
  Debugger_Process_Event() : Debugger_Message("PROCESS", 0) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string name;
  int32_t systemProcessId = -1;
  bool isLocalProcess = false;
  std::string startMethod;
  int32_t pointerSize = -1;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_LoadedSource_Event : public Debugger_Message {
 public:
  Debugger_LoadedSource_Event() : Debugger_Message("LOADEDSOURCE", 0) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string name;
  Debugger_DAP_Source source;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_Exited_Event : public Debugger_Message {
 public:
  Debugger_Exited_Event() : Debugger_Message("EXITED", 0) {}
  std::string ToJsonText() override { return MemberText(); }
  int32_t exitCode = 0;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};
class Debugger_Breakpoint_Event : public Debugger_Message {
 public:
  Debugger_Breakpoint_Event() : Debugger_Message("BREAKPOINT", 0) {}
  std::string ToJsonText() override { return MemberText(); }
  std::string reason;
  Debugger_DAP_Breakpoint breakpoint;

 protected:
  void WriteMembers(JsonValue& root, JsonAllocator& a) override;
};

}  // namespace tv::debugger
