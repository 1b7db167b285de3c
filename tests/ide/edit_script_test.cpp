// Random edit scripts against the plain-string oracle of edit_script.h, and
// the scripts of a few hand-written cases. The seed is printed;
// TV_TEST_SEED replays one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "edit_script.h"
#include "test_support.h"

namespace tv::ide {
namespace {

TEST(EditScript, RandomScriptsAgreeWithTheOracle) {
  testing::register_shipped_languages();
  const char* env = std::getenv("TV_TEST_SEED");
  const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u (replay with TV_TEST_SEED=%u)\n", seed, seed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> script(static_cast<size_t>(200 + rng() % 2000));
    for (uint8_t& b : script) b = static_cast<uint8_t>(rng());
    testing::EditScript run("10 print \"hi\"\r\n20 end\r\n");
    const std::string error = run.run(script.data(), script.size());
    ASSERT_EQ(error, "") << "seed " << seed;
  }
}

TEST(EditScript, EveryUndoAfterAFullHistory) {
  testing::register_shipped_languages();
  // 600 insertions: the oracle's history loses its oldest states like the model's.
  std::vector<uint8_t> script;
  for (int i = 0; i < 600; ++i) script.insert(script.end(), {0, static_cast<uint8_t>(i), 3, 0});
  for (int i = 0; i < 300; ++i) script.push_back(4);
  for (int i = 0; i < 100; ++i) script.push_back(5);
  testing::EditScript run("x");
  EXPECT_EQ(run.run(script.data(), script.size()), "");
}

}  // namespace
}  // namespace tv::ide
