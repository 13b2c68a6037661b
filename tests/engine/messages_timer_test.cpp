/*
 * Checks the order of the message table and a few of its texts, and checks TRunTimer against an
 * injected clock whose ticks the timer turns into seconds at 1000 to one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine/engine_messages.h"
#include "engine/run_timer.h"

namespace nq::engine {
namespace {

TEST(MessageTable, IsSortedAndComplete) {
  auto table = MessageTable();
  // The original table: 118 messages and three file-dialog filters; added codes start at 27000.
  const auto original = std::count_if(table.begin(), table.end(),
                                      [](const MessageEntry& e) { return e.code < 27000; });
  EXPECT_EQ(original, 121);
  // Strictly increasing codes also rule out duplicates.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].code, table[i].code);
  EXPECT_EQ(MessageText(25101), "64 bit hearder");
  EXPECT_EQ(MessageText(25160), "Disk full");
  EXPECT_EQ(MessageText(25443), "User canceled");
  EXPECT_EQ(MessageText(26899), "Directory does not exist... Create?");
  EXPECT_EQ(MessageText(12345), "");
}

TEST(TRunTimer, MeasuresWithoutPausesAndOnlyWhenStarted) {
  std::uint32_t now = 1000;
  // The lambda reads now, so each assignment moves the clock. 500 ticks before the pause and 500
  // after it give 1.0 seconds.
  TRunTimer t([&] { return now; });
  t.Pause();  // not running: no effect
  t.Resume();
  EXPECT_FALSE(t.Running());
  t.Start();
  now = 1500;
  t.Pause();
  now = 4500;  // three seconds inside an event
  t.Resume();
  now = 5000;
  t.Stop();
  EXPECT_FALSE(t.Running());
  EXPECT_FLOAT_EQ(t.Elapsed, 1.0f);
  now = 9000;
  t.Stop();  // stopped: keeps its figure
  EXPECT_FLOAT_EQ(t.Elapsed, 1.0f);
}

TEST(TRunTimer, SurvivesTickWrapAround) {
  std::uint32_t now = 0xFFFFFF00u;
  TRunTimer t([&] { return now; });
  t.Start();
  now = 0x00000100u;
  t.Stop();
  EXPECT_FLOAT_EQ(t.Elapsed, 0.512f);
}

}  // namespace
}  // namespace nq::engine
