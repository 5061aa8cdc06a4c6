/*
 * Checks the clock that Now, Today and Timer read: system time by default, a FixedClock while one
 * is installed, also when scopes nest or another thread reads during a swap. Tests that call
 * SetClock directly end by passing null, because what they install outlives them.
 */
#include "host/clock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace zelkor::host {
namespace {

TEST(Clock, SystemClockIsLocalTimeWithMilliseconds) {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  const double now = Now();
  const double expected = JoinDate(DateParts{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                             local.tm_hour, local.tm_min, local.tm_sec});
  EXPECT_NEAR(now, expected, 5.0 / 86400);
  EXPECT_NEAR(Timer(), (now - std::floor(now)) * 86400, 5.0);
}

TEST(Clock, FixedClockIsInstalledAndRestored) {
  const double start = DateSerial(2006, 3, 5) + TimeSerial(23, 59, 30);
  auto fixed = std::make_shared<FixedClock>(start);
  {
    ScopedClock scope(fixed);
    EXPECT_EQ(Now(), start);
    // 23:59:30 is second 86370 of the day. Another 45.25 s pass midnight, so Timer starts over at
    // 15.25 and the date moves to the 6th.
    EXPECT_NEAR(Timer(), 86370.0, 1e-4);
    fixed->Advance(45.25);
    EXPECT_EQ(SplitDate(Now()), (DateParts{2006, 3, 6, 0, 0, 15}));
    EXPECT_NEAR(Timer(), 15.25, 1e-4);
    EXPECT_EQ(Today(), (DateParts{2006, 3, 6, 0, 0, 0}));
    fixed->Set(DateSerial(2000, 1, 1));
    EXPECT_EQ(Now(), 36526.0);
    {
      ScopedClock inner(std::make_shared<FixedClock>(1.5));
      EXPECT_EQ(Now(), 1.5);
    }
    EXPECT_EQ(Now(), 36526.0);
  }
  EXPECT_GT(Now(), DateSerial(2020, 1, 1));  // the system clock again
}

TEST(Clock, AdvanceAcrossTheEpochKeepsTheOleEncoding) {
  FixedClock c(0.25);                 // 1899-12-30 06:00
  c.Advance(-12 * 3600.0);            // 1899-12-29 18:00
  // Before the epoch the fraction still counts forward from midnight: -1.75 is day -1 at 18:00,
  // not a plain sum.
  EXPECT_DOUBLE_EQ(c.Now(), -1.75);
  c.Advance(24 * 3600.0);
  EXPECT_DOUBLE_EQ(c.Now(), 0.75);
}

TEST(Clock, SetClockNullRestoresTheSystemClock) {
  SetClock(std::make_shared<FixedClock>(2.0));
  EXPECT_EQ(Now(), 2.0);
  SetClock(nullptr);
  EXPECT_GT(Now(), DateSerial(2020, 1, 1));
}

TEST(Clock, ReadWhileReplaced) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) ASSERT_GT(Now(), 0.0);
  });
  // Both alternatives give a time above zero, so the reader's check holds whichever clock it
  // meets.
  for (int i = 0; i < 2000; ++i) SetClock(i % 2 ? nullptr : std::make_shared<FixedClock>(i + 1.0));
  stop = true;
  reader.join();
  SetClock(nullptr);
}

}  // namespace
}  // namespace zelkor::host
