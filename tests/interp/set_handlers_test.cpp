// SET SYSTEM, GLOBAL against a recording key/value store: a value the store
// takes goes on, one it refuses (full, closed) raises.
#include "interp/set_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/ask_set_operands.h"
#include "exec_fixture.h"
#include "interp/ask_set_hooks.h"
#include "interp/dispatch.h"
#include "runtime/status_codes.h"

namespace tv::interp {
namespace {

using testing::ExecTest;
using testing::InstructionList;

bool g_store_takes = true;
std::string g_stored;

class SetHandlers : public ExecTest {
 protected:
  void SetUp() override {
    ExecTest::SetUp();
    g_stored.clear();
    system_store_hooks() = SystemStoreHooks{};
    system_store_hooks().global_set = [](std::string_view key, std::string_view value) {
      if (!g_store_takes) return false;
      g_stored = std::string(key) + "=" + std::string(value);
      return true;
    };
  }
  void TearDown() override {
    system_store_hooks() = SystemStoreHooks{};
    ExecTest::TearDown();
  }
};

TEST_F(SetHandlers, GlobalValuesTheStoreRefusesRaise) {
  struct Case {
    const char* what;
    bool store_takes;
    int status;
    const char* stored;
  } cases[] = {
      {"the store takes the value", true, 0, "count=10"},
      {"the store refuses it (full or closed)", false, status::REGSETVALUERROR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_store_takes = c.store_takes;
    g_stored.clear();
    const compiler::SetSystemFunctionOperands o{compiler::kSetGlobal, str_var("K$", "count"), str_var("V$", "10")};
    std::vector<uint8_t> bytes(sizeof o);
    std::memcpy(bytes.data(), &o, sizeof o);
    InstructionList list;
    list.add(190, bytes);
    list.add(0, {});
    pcode$current = list.link();
    int raised = 0;
    try {
      pcode$set_system_function();
    } catch (const runtime::RunError& e) {
      raised = e.status();
    }
    EXPECT_EQ(raised, c.status);
    EXPECT_EQ(g_stored, c.stored);
  }
}

}  // namespace
}  // namespace tv::interp
