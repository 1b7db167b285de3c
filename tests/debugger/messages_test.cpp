// The debugger's messages, value types, framing and output texts: golden JSON
// texts for every message class, the member rules of received requests, and
// the link's framing of hostile streams.
#include <gtest/gtest.h>

#include <string>

#include "debugger/dap_values.h"
#include "debugger/link.h"
#include "debugger/messages.h"
#include "debugger/session.h"

namespace tv::debugger {
namespace {

std::unique_ptr<Debugger_Message> parsed(const std::string& text) {
  auto m = parse_message(text);
  EXPECT_NE(m, nullptr) << text;
  return m;
}

TEST(DebuggerMessages, RepliesAndEventsHaveTheirGoldenTexts) {
  Debugger_Breakpoints_Response empty_bps(3);
  Debugger_Breakpoints_Response bps(4);
  bps.breakpoints.emplace_back();
  bps.breakpoints[0].verified = false;
  bps.breakpoints[0].line = 7;
  bps.breakpoints[0].message = "no source at line: 6";
  bps.breakpoints[0].source.path = "a.tvsrc";
  Debugger_Stack_Trace_Response stack(5);
  stack.totalFrames = 1;
  stack.stackFrames.emplace_back();
  stack.stackFrames[0].id = 1;
  stack.stackFrames[0].name = "main.3";
  stack.stackFrames[0].source = std::make_unique<Debugger_DAP_Source>("a.tvsrc");
  stack.stackFrames[0].line = 3;
  stack.stackFrames[0].presentationHint = "emphasize";
  Debugger_Scopes_Response scopes(7);
  Debugger_Scopes_Response one_scope(8);
  one_scope.scopes.emplace_back();
  one_scope.scopes[0].name = "Global";
  Debugger_Variables_Response vars(9);
  vars.variables.emplace_back();
  vars.variables[0].name = "x";
  vars.variables[0].presentationHint = std::make_unique<Debugger_DAP_VariablePresentationHint>();
  Debugger_SetVariable_Response setv(10);
  setv.value = "5";
  setv.vartype = "integer";
  setv.variablesReference = 0;
  Debugger_GotoTargets_Response targets(11);
  targets.targets.emplace_back();
  Debugger_Goto_Response goto_reply(12);
  Debugger_Evaluate_Response ok(13);
  ok.output = "42";
  Debugger_Evaluate_Response failed(14);
  failed.error = true;
  failed.errorMessage = "Variable has no value";
  Debugger_ExceptionInfo_Response info(15);
  info.exceptionId = "RuntimeException";
  info.breakMode = "never";
  info.details = std::make_unique<Debugger_DAP_ExceptionDetails>();
  info.details->message = "no details available.";
  Debugger_MirrorOutput_Response mirror(16);
  Debugger_Set_Exception_Breakpoint_Response exc(17);
  Debugger_Stopped_Event stopped("exception", "Division by zero", "Execution stopped on an Exception");
  Debugger_Output_Event output;
  Debugger_Output_Event output_src;
  output_src.text = "hi\n";
  output_src.category = "stdout";
  output_src.source = std::make_unique<Debugger_DAP_Source>("a.tvsrc");
  output_src.line = 4;
  Debugger_Process_Event process;
  process.name = "a.tvsrc";
  process.systemProcessId = 42;
  process.isLocalProcess = true;
  process.startMethod = "launch";
  Debugger_LoadedSource_Event loaded;
  loaded.name = "new";
  loaded.source.path = "a.tvsrc";
  Debugger_Exited_Event exited;
  Debugger_Breakpoint_Event bp_event;
  bp_event.reason = "changed";
  bp_event.breakpoint.verified = true;
  bp_event.breakpoint.line = 3;
  Debugger_Message status("STATUS", 18);

  const struct {
    Debugger_Message* message;
    const char* text;
  } cases[] = {
      {&empty_bps, R"({"type":"BREAKPOINTS","seq":3})"},
      {&bps, R"({"type":"BREAKPOINTS","seq":4,"breakpoints":[{"verified":false,"message":"no source at line: 6",)"
             R"("source":{"path":"a.tvsrc"},"line":7}]})"},
      {&stack, R"({"type":"STACKTRACED","seq":5,"totalFrames":1,"stackFrames":[{"id":1,"name":"main.3",)"
               R"("source":{"path":"a.tvsrc"},"line":3,"column":0,"presentationHint":"emphasize"}]})"},
      {&scopes, R"({"type":"SCOPED","seq":7,"scopes":[]})"},
      {&one_scope, R"({"type":"SCOPED","seq":8,"scopes":[{"name":"Global","variablesReference":0,)"
                   R"("namedVariables":0,"indexedVariables":0,"expensive":false}]})"},
      {&vars, R"({"type":"VARIABLED","seq":9,"variables":[{"name":"x","value":"","presentationHint":{}}]})"},
      {&setv, R"({"type":"SETVARIABLED","seq":10,"value":"5","vartype":"integer","variablesReference":0})"},
      {&targets, R"({"type":"GOTOTARGETED","seq":11,"targets":[{"id":0,"line":0}]})"},
      {&goto_reply, R"({"type":"GOTOED","seq":12})"},
      {&ok, R"({"type":"EVALUATED","seq":13,"output":"42"})"},
      {&failed, R"({"type":"EVALUATED","seq":14,"output":"","errorMessage":"Variable has no value","error":1})"},
      {&info, R"({"type":"EXCEPTIONINFOED","seq":15,"exceptionId":"RuntimeException","breakMode":"never",)"
              R"("details":{"message":"no details available."}})"},
      {&mirror, R"({"type":"MIRROROUTPUTED","seq":16,"outputMirroredState":"off"})"},
      {&exc, R"({"type":"EXCEPTIONBREAKPOINTS","seq":17})"},
      {&stopped, R"({"type":"STOPPED","seq":0,"reason":"exception","description":"Execution stopped on an Exception"})"},
      {&output, R"({"type":"OUTPUT","seq":0,"text":""})"},
      {&output_src, R"({"type":"OUTPUT","seq":0,"text":"hi\n","category":"stdout","source":{"path":"a.tvsrc"},"line":4})"},
      {&process, R"({"type":"PROCESS","seq":0,"name":"a.tvsrc","systemProcessId":42,"isLocalProcess":1,)"
                 R"("startMethod":"launch"})"},
      {&loaded, R"({"type":"LOADEDSOURCE","seq":0,"name":"new","source":{"path":"a.tvsrc"}})"},
      {&exited, R"({"type":"EXITED","seq":0,"exitCode":0})"},
      {&bp_event, R"({"type":"BREAKPOINT","seq":0,"reason":"changed","breakpoint":{"verified":true,"source":{},"line":3}})"},
      {&status, R"({"type":"STATUS","seq":18})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.message->ToJsonText(), c.text);
  }
}

TEST(DebuggerMessages, RequestsTakeMembersOnlyOfTheirKind) {
  auto m = parsed(R"({"type":"LAUNCH","seq":5.0,"noDebug":"true","breakOnStart":true,"mirrorOutput":3})");
  Debugger_Launch_Request launch(*m);
  EXPECT_EQ(launch.seq, 0);  // 5.0 is no integer
  EXPECT_FALSE(launch.noDebug);
  EXPECT_TRUE(launch.breakOnStart);
  EXPECT_EQ(launch.mirrorOutput, "off");
  EXPECT_EQ(m->document, nullptr);  // the request took the document

  m = parsed(R"({"type":"ATTACH","seq":"5","breakOnStart":true})");
  Debugger_Attach_Request attach(*m);
  EXPECT_EQ(attach.seq, 0);
  EXPECT_FALSE(attach.breakOnState);

  m = parsed(R"({"type":"INITIALIZE","seq":2,"arguments":"-x"})");
  Debugger_Initialize_Request init(*m);
  EXPECT_EQ(init.program, "");
  EXPECT_EQ(init.arguments, "-x");

  m = parsed(R"({"type":"SETSOURCEBREAKPOINTS","seq":3,"source":{"path":"a.tvsrc","sources":["a",1,"b"],)"
             R"("checksums":{"algorithm":"MD5"}},"breakpoints":[{"line":4},7,{"line":"9"},{"column":2}]})");
  Debugger_Set_Breakpoints_Request bps(*m);
  ASSERT_EQ(bps.breakpoints.size(), 3u);
  EXPECT_EQ(bps.breakpoints[0].line, 4);
  EXPECT_EQ(bps.breakpoints[1].line, 0);  // not an integer
  EXPECT_EQ(bps.breakpoints[2].column, 2);
  EXPECT_EQ(bps.source.path, "a.tvsrc");
  EXPECT_EQ(bps.source.sources, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(bps.source.checksums.empty());

  m = parsed(R"({"type":"SETEXCEPTIONBREAKPOINTS","seq":4,"filters":"all",)"
             R"("exceptionOptions":[{"path":[{"names":["a","b"]},{"names":["c"]}],"breakMode":"always"},"x"]})");
  Debugger_Set_Exception_Breakpoint_Message exc(*m);
  EXPECT_TRUE(exc.filters.empty());
  ASSERT_EQ(exc.exceptionOptions.size(), 1u);
  EXPECT_EQ(exc.exceptionOptions[0].PathText(), "a.b\\c");
  EXPECT_EQ(exc.exceptionOptions[0].breakMode, "always");

  m = parsed(R"({"type":"VARIABLES","seq":6,"variablesReference":67108865,"count":-1,"format":7})");
  Debugger_Variables_Request vars(*m);
  EXPECT_EQ(vars.variablesReference, 67108865);
  EXPECT_EQ(vars.start, -1);
  EXPECT_EQ(vars.format, nullptr);

  m = parsed(R"({"type":"STACKTRACE","seq":7,"levels":4294967296})");
  Debugger_Stack_Trace_Request st(*m);
  EXPECT_EQ(st.levels, -1);  // outside 32 bits
}

TEST(DebuggerMessages, AReceivedRequestIsWrittenBackAsReceived) {
  auto m = parsed(R"({"seq":9,"type":"EVALUATE","expression":"x","extra":[1,2]})");
  Debugger_Evaluate_Request r(*m);
  EXPECT_EQ(r.ToJsonText(), R"({"seq":9,"type":"EVALUATE","expression":"x","extra":[1,2]})");
}

TEST(DebuggerMessages, HostileTextsParseSafelyOrNotAtAll) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto m = parse_message(deep);
  ASSERT_NE(m, nullptr);  // iterative parsing: no recursion to exhaust
  EXPECT_EQ(m->type, "");
  for (const char* bad : {"{", "{\"type\":\"STEP\"} trailing", "{'type':1}", "", "\xff\xfe{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_message(bad), nullptr);
  }
}

TEST(DebuggerFraming, SplitsTextsAndKeepsTheHandshakeRules) {
  using K = FrameAction::Kind;
  const struct {
    std::string message;
    bool handshake_before;
    std::vector<std::pair<K, std::string>> actions;
    bool handshake_after;
  } cases[] = {
      {std::string("{\"type\":\"X\"}\0", 13), false, {}, false},  // a request before "OK" is dropped
      {std::string("OK\0", 3), false, {{K::kAnswerOk, ""}}, true},
      {std::string("OK\n\0", 4), false, {}, false},
      {std::string("OK\0{\"a\":1}\0", 11), false, {{K::kAnswerOk, ""}, {K::kRequest, "{\"a\":1}"}}, true},
      {std::string("\0\0{\"a\":1}\0", 10), true, {}, true},  // first byte NUL: ignored whole
      {std::string("{\"a\":1}\0\0[1]\0", 13), true, {{K::kRequest, "{\"a\":1}"}, {K::kRequest, "[1]"}}, true},
      {std::string("{\"a\":\0", 6), false, {{K::kResend, ""}}, false},
      {std::string("{\"a\":1]\0", 8), true, {{K::kRequest, "{\"a\":1]"}}, true},
      {std::string(" {\"a\":1}\0", 9), true, {}, true},
      {std::string("{\"a\":1}", 7), true, {{K::kRequest, "{\"a\":1}"}}, true},  // no NUL at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    bool handshake = c.handshake_before;
    const std::vector<FrameAction> got = dbg$split_frames(c.message, handshake);
    ASSERT_EQ(got.size(), c.actions.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.actions[i].first);
      EXPECT_EQ(got[i].text, c.actions[i].second);
    }
    EXPECT_EQ(handshake, c.handshake_after);
  }
}

TEST(DebuggerOutput, TextsAreCutAndMadePlainAscii) {
  const std::string long_text(20000, 'a');
  const std::string cut = dbg$output_event_text(long_text, false);
  EXPECT_EQ(cut.size(), 16384u);
  EXPECT_EQ(cut.substr(cut.size() - 16), " ... (truncated)");
  EXPECT_EQ(dbg$output_event_text("caf\xc3\xa9\f\tx\r\n", false), "caf   \tx\r\n");
  EXPECT_EQ(dbg$output_event_text("", true), "\n");
}

TEST(DebuggerNames, TypeNamesAndBounds) {
  EXPECT_EQ(dbg$type_name(8, 4), "array of string");
  EXPECT_EQ(dbg$type_name(5, 0), "dynamic (no fixed type)");
  EXPECT_EQ(dbg$type_name(99, 0), "unknown type");
  const int32_t lo1[] = {1}, hi1[] = {10}, lo2[] = {0, 1}, hi2[] = {9, 3};
  EXPECT_EQ(dbg$bounds_text(1, lo1, hi1), "[10]");
  EXPECT_EQ(dbg$bounds_text(2, lo2, hi2), "[0 TO 9,3]");
}

}  // namespace
}  // namespace tv::debugger
