// Random window-event scripts through the edit controller
// (tests/ide/controller_script.h). The seed is printed; TV_TEST_SEED
// replays one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "tests/ide/controller_script.h"

namespace tv::ide {
namespace {

TEST(ControllerScript, RandomEventScriptsKeepTheInvariants) {
  const char* env = std::getenv("TV_TEST_SEED");
  const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u (replay with TV_TEST_SEED=%u)\n", seed, seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> script(static_cast<size_t>(50 + rng() % 400));
    for (uint8_t& b : script) b = static_cast<uint8_t>(rng());
    testing::ControllerScript run("10 x = f(a, g(b, c))\n\tprint \"h\xC3\xA9llo\"\n\n    end\n",
                                  round % 2 ? "Tarvex" : "Tabs4");
    const std::string error = run.run(script.data(), script.size());
    ASSERT_EQ(error, "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace tv::ide
