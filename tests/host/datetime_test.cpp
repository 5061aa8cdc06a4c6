/*
 * Pins down how dates stored as doubles behave: whole days counted from 1899-12-30, with the time
 * of day as a fraction. Calendar fields go in through JoinDate, DateSerial or TimeSerial, the
 * function under test works on the serial, and SplitDate turns results back into fields for
 * comparison. A wrong SplitDate or JoinDate therefore also fails the carry, DateAdd and round-trip
 * tests. The tests share no state and can run in any order. Dates before the epoch recur because
 * the fraction there still counts forward, so plain arithmetic on the doubles goes wrong.
 */
#include "host/datetime.h"

#include <gtest/gtest.h>

#include "error_of.h"

#include <functional>

#include "host/errors.h"

namespace zelkor::host {
namespace {

using test::ErrorOf;

// Fields are stored as given, without normalizing, so a test can pass hour 24 on to JoinDate.
DateParts P(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0) {
  return DateParts{y, mo, d, h, mi, s};
}

double At(int32_t y, int32_t mo, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0) {
  return JoinDate(P(y, mo, d, h, mi, s));
}

TEST(Dates, OleEpochAndKnownSerials) {
  EXPECT_EQ(DateSerial(1899, 12, 30), 0.0);
  EXPECT_EQ(DateSerial(1900, 1, 1), 2.0);
  EXPECT_EQ(DateSerial(2000, 1, 1), 36526.0);
  EXPECT_EQ(DateSerial(100, 1, 1), -657434.0);
  EXPECT_EQ(DateSerial(9999, 12, 31), 2958465.0);
  EXPECT_EQ(SplitDate(0.25), P(1899, 12, 30, 6));
  // The whole part -1 picks 1899-12-29 and .25 adds six hours. Flooring to -2 and adding .75 would
  // give 18:00 on the 28th.
  EXPECT_EQ(SplitDate(-1.25), P(1899, 12, 29, 6));  // fraction counts forward
  // With a whole part of zero the sign has no effect: -0.5 and 0.5 are both noon on the epoch day.
  EXPECT_EQ(SplitDate(-0.5), P(1899, 12, 30, 12));
}

TEST(Dates, CarriesAndTwoDigitYears) {
  struct Case { int32_t y, m, d; DateParts want; };
  // Month 0 is the previous December and day 0 the last day of the previous month. Years 0-29
  // would be too broad a claim, so the rows fix the edge: 29 gives 2029 and 30 gives 1930. The
  // century is added before months carry: 99 with month 13 becomes 1999, then January 2000, not
  // year 100.
  const Case cases[] = {
      {2006, 13, 1, P(2007, 1, 1)},   {2006, 0, 1, P(2005, 12, 1)},
      {2006, -11, 1, P(2005, 1, 1)},  {2006, 3, 0, P(2006, 2, 28)},
      {2004, 3, 0, P(2004, 2, 29)},   {2006, 1, 32, P(2006, 2, 1)},
      {2006, 1, -30, P(2005, 12, 1)}, {2006, 1, 365, P(2006, 12, 31)},
      {5, 6, 7, P(2005, 6, 7)},       {29, 1, 1, P(2029, 1, 1)},
      {30, 1, 1, P(1930, 1, 1)},      {99, 13, 1, P(2000, 1, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitDate(DateSerial(c.y, c.m, c.d)), c.want) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(Dates, LeapYears) {
  EXPECT_EQ(SplitDate(DateSerial(2000, 2, 29)), P(2000, 2, 29));
  // Century years are leap only when divisible by 400, so day 29 carries into March here and in
  // 2100.
  EXPECT_EQ(SplitDate(DateSerial(1900, 2, 29)), P(1900, 3, 1));
  EXPECT_EQ(SplitDate(DateSerial(2100, 2, 29)), P(2100, 3, 1));
  EXPECT_EQ(SplitDate(DateSerial(2008, 2, 29)), P(2008, 2, 29));
}

TEST(Dates, OutOfRangeThrows) {
  // One day below the lowest serial, -657434; the next line is one day above the highest, 2958465.
  EXPECT_EQ(ErrorOf([] { DateSerial(100, 1, 0); }), kInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { DateSerial(9999, 12, 32); }), kInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { DateSerial(-5, 1, 1); }), kInvalidProcedureCall);
  // Adding this month count to 2000 * 12 exceeds int32_t, so the carry must end in an error, not a
  // wrapped date.
  EXPECT_EQ(ErrorOf([] { DateSerial(2000, 2147483647, 1); }), kInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { SplitDate(3e6); }), kInvalidProcedureCall);
  // NaN compares false with both limits, so a check that only asks "below or above" would let it
  // through.
  EXPECT_EQ(ErrorOf([] { SplitDate(0.0 / 0.0); }), kInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { DateAdd(u"yyyy", 1, DateSerial(9999, 6, 1)); }), kInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { DateAdd(u"x", 1, 0); }), kInvalidProcedureCall);
  EXPECT_EQ(ErrorOf([] { DateDiff(u"", 0, 0); }), kInvalidProcedureCall);
}

TEST(Dates, TimeSerialCarries) {
  EXPECT_DOUBLE_EQ(TimeSerial(6, 0, 0), 0.25);
  EXPECT_EQ(SplitDate(TimeSerial(25, 0, 0)), P(1899, 12, 31, 1));
  EXPECT_EQ(SplitDate(TimeSerial(0, 90, 61)), P(1899, 12, 30, 1, 31, 1));
  // The result can't be plain -1/24, which would read as 01:00 on the 30th. It has to be day -1
  // with 23/24 counted forward, about -1.958.
  EXPECT_EQ(SplitDate(TimeSerial(-1, 0, 0)), P(1899, 12, 29, 23));
  EXPECT_EQ(SplitDate(TimeSerial(0, 0, -1)), P(1899, 12, 29, 23, 59, 59));
}

TEST(Dates, SplitJoinRoundTrip) {
  const DateParts samples[] = {P(2006, 3, 5, 23, 59, 59), P(1899, 12, 29, 0, 0, 1), P(100, 1, 1, 12),
                               P(9999, 12, 31, 23, 59, 59), P(1600, 2, 29, 7, 8, 9), P(1970, 1, 1)};
  for (const DateParts& p : samples) EXPECT_EQ(SplitDate(JoinDate(p)), p) << p.year;
  // Rounded to the nearest second, carrying into the next day.
  EXPECT_EQ(SplitDate(At(2006, 3, 5, 23, 59, 59) + 0.6 / 86400), P(2006, 3, 6));
  // 0.4 of a second rounds down, so the time stays at 10:00:00.
  EXPECT_EQ(SplitDate(At(2006, 3, 5, 10) + 0.4 / 86400), P(2006, 3, 5, 10));
  EXPECT_EQ(JoinDate(P(2006, 2, 28, 24, 0, 0)), DateSerial(2006, 3, 1));
}

TEST(Dates, Weekday) {
  EXPECT_EQ(Weekday(0), 7);                        // 1899-12-30, a Saturday
  EXPECT_EQ(Weekday(1), 1);                        // Sunday
  // The day is -1, taken by dropping the fraction; flooring to -2 would give Thursday, 5.
  EXPECT_EQ(Weekday(-1.5), 6);                     // Friday 12:00
  EXPECT_EQ(Weekday(DateSerial(2006, 3, 5)), 1);  // a Sunday
  EXPECT_EQ(Weekday(At(2024, 2, 29, 23, 0)), 5);   // a Thursday
}

TEST(Dates, DateAdd) {
  struct Case { const char16_t* interval; double n; DateParts from, want; };
  // Month, quarter and year steps clamp the day, whereas DateSerial carries it. "m" is months and
  // "n" minutes; "d", "y" and "w" all add single days. One second before serial 0 must be 23:59:59
  // on the 29th, though -1/86400 itself reads as 00:00:01 on the 30th.
  const Case cases[] = {
      {u"m", 1, P(2006, 1, 31, 8), P(2006, 2, 28, 8)},      // clamped to the month's end
      {u"m", 1, P(2004, 1, 31), P(2004, 2, 29)},
      {u"M", -1, P(2006, 3, 31), P(2006, 2, 28)},
      {u"m", 14, P(2006, 11, 15), P(2008, 1, 15)},
      {u"q", 1, P(2006, 11, 30), P(2007, 2, 28)},
      {u"yyyy", 1, P(2004, 2, 29), P(2005, 2, 28)},
      {u"YYYY", -4, P(2004, 2, 29, 1, 2, 3), P(2000, 2, 29, 1, 2, 3)},
      {u"d", 1.9, P(2006, 12, 31, 12), P(2007, 1, 1, 12)},   // number truncated
      {u"y", -1, P(2006, 3, 1), P(2006, 2, 28)},
      {u"w", 3, P(2006, 3, 5), P(2006, 3, 8)},
      {u"ww", 2, P(2006, 3, 5), P(2006, 3, 19)},
      {u"h", 25, P(2006, 3, 5, 23), P(2006, 3, 7, 0)},
      {u"n", -1, P(2006, 3, 5), P(2006, 3, 4, 23, 59)},
      {u"s", 86400, P(1899, 12, 29, 6), P(1899, 12, 30, 6)},   // across the epoch
      {u"s", -1, P(1899, 12, 30), P(1899, 12, 29, 23, 59, 59)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitDate(DateAdd(c.interval, c.n, JoinDate(c.from))), c.want)
        << ToUtf8(c.interval) << " " << c.n;
  }
}

TEST(Dates, DateDiffCountsBoundaries) {
  struct Case { const char16_t* interval; DateParts a, b; int64_t want; };
  // Apart from "w", intervals count boundaries crossed, not elapsed time: 2005 Q4 to 2007 Q1 is 5
  // quarters. "ww" counts Sundays after the start, while "w" divides days by 7 toward zero, so -13
  // days give -1. Subtracting raw serials fails across the epoch: the two-second row differs by
  // nearly 2.0 days.
  const Case cases[] = {
      {u"d", P(2006, 3, 5, 23, 59), P(2006, 3, 6, 0, 1), 1},
      {u"d", P(2006, 3, 6, 0, 1), P(2006, 3, 5, 23, 59), -1},
      {u"d", P(2006, 3, 6, 0, 1), P(2006, 3, 6, 23, 59), 0},
      {u"y", P(2006, 1, 1), P(2007, 1, 1), 365},
      {u"yyyy", P(2006, 12, 31, 23, 59, 59), P(2007, 1, 1), 1},
      {u"yyyy", P(2006, 1, 1), P(2006, 12, 31), 0},
      {u"q", P(2006, 3, 31), P(2006, 4, 1), 1},
      {u"q", P(2006, 1, 1), P(2006, 3, 31), 0},
      {u"Q", P(2005, 12, 31), P(2007, 1, 1), 5},
      {u"m", P(2006, 1, 31), P(2006, 2, 1), 1},
      {u"m", P(2006, 3, 1), P(2005, 3, 31), -12},
      {u"ww", P(2006, 3, 4), P(2006, 3, 5), 1},    // Saturday to Sunday
      {u"ww", P(2006, 3, 5), P(2006, 3, 11), 0},   // Sunday to Saturday
      {u"ww", P(2006, 3, 5), P(2006, 3, 12), 1},
      {u"ww", P(1899, 12, 23), P(1899, 12, 31), 2}, // across the epoch
      {u"w", P(2006, 3, 4), P(2006, 3, 5), 0},     // whole weeks
      {u"w", P(2006, 3, 4), P(2006, 3, 18), 2},
      {u"w", P(2006, 3, 18), P(2006, 3, 5, 1), -1},
      {u"h", P(2006, 3, 5, 10, 59), P(2006, 3, 5, 11, 1), 1},
      {u"h", P(2006, 3, 5, 10, 1), P(2006, 3, 5, 10, 59), 0},
      {u"n", P(2006, 3, 5, 10, 0, 59), P(2006, 3, 5, 10, 1, 0), 1},
      {u"s", P(2006, 3, 5, 23, 59, 59), P(2006, 3, 6), 1},
      {u"s", P(1899, 12, 29, 23, 59, 59), P(1899, 12, 30, 0, 0, 1), 2},
      {u"d", P(1899, 12, 29, 23), P(1899, 12, 30, 1), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateDiff(c.interval, JoinDate(c.a), JoinDate(c.b)), c.want)
        << ToUtf8(c.interval) << " " << c.a.year << "-" << c.a.month << "-" << c.a.day;
  }
}

}  // namespace
}  // namespace zelkor::host
