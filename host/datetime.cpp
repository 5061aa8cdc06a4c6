/*
 * Converts between the OLE date number and calendar fields, and does the script's date arithmetic
 * on top of that. Two forms carry the work: a linear double, in which time also runs forward below
 * zero, and a count of whole seconds. SplitDate, Weekday and DateDiff round to seconds first and
 * then floor-divide, while DateAdd stays linear and so keeps parts of a second. DayNumber and
 * Civil are inverses without range checks of their own.
 */
#include "host/datetime.h"

#include <algorithm>
#include <cmath>

#include "host/errors.h"

namespace zelkor::host {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMinDay = -657434;   // 100-01-01
constexpr int64_t kMaxDay = 2958465;   // 9999-12-31
constexpr int64_t kMaxYearSpan = 1000000;  // guards the arithmetic below

[[noreturn]] void OutOfRange() { throw ScriptError(kInvalidProcedureCall); }

// Rounds towards minus infinity where C++ division truncates: FloorDiv(-1, 86400) is -1, not 0, so
// a second before the epoch falls on the previous day.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 1899-12-30 of a proleptic Gregorian date (month 1..12).
int64_t DayNumber(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, which puts the leap day last.
  // 1900-01-01 becomes year 1899, era 4, yoe 299, doy 306, and the result is 2.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;
}

void Civil(int64_t day, int32_t& y, int32_t& m, int32_t& d) {
  const int64_t z = day - 25569 + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // The corrections keep the quotient from overshooting: on an era's last day, doe 146096, it is
  // (146096 - 100 + 4 - 1) / 365 = 399, and without the last term 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  // Reads the m assigned just above, so the order of these lines matters.
  y = static_cast<int32_t>(yoe + era * 400 + (m <= 2));
}

int32_t DaysInMonth(int64_t y, int32_t m) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// The day number of (y, m, 1) with months out of range carried into years.
int64_t MonthStart(int64_t y, int64_t m) {
  const int64_t total = y * 12 + (m - 1);
  const int64_t yy = FloorDiv(total, 12);
  if (yy < -kMaxYearSpan || yy > kMaxYearSpan) OutOfRange();
  return DayNumber(yy, total - yy * 12 + 1, 1);
}

// The linear form of a date: days and fraction counted forward in time, so
// that the negative OLE encoding becomes monotonic. Throws when out of range.
double ToLinear(double d) {
  // Written negated so that NaN fails too. The lower bound lies a day below kMinDay because that
  // day's times run down from it: -657434.75 is its 18:00.
  if (!(d > static_cast<double>(kMinDay - 1) && d < static_cast<double>(kMaxDay + 1))) {
    OutOfRange();
  }
  const double day = std::trunc(d);
  // -1.25 becomes -1 + 0.25 = -0.75, which FromLinear floors to day -1 with 0.25 left and encodes
  // as -1.25 again.
  return day + std::fabs(d - day);
}

double FromLinear(double x) {
  const double day = std::floor(x);
  if (!(day >= kMinDay && day <= kMaxDay)) OutOfRange();
  const double frac = x - day;
  return day >= 0 ? day + frac : day - frac;
}

// Whole seconds since 1899-12-30 00:00, rounded to the nearest second.
int64_t ToSeconds(double d) {
  const double x = ToLinear(d);
  const double day = std::floor(x);
  // Rounding can yield a full 86400 seconds, which then counts as midnight of the next day.
  return static_cast<int64_t>(day) * kSecondsPerDay +
         static_cast<int64_t>(std::llround((x - day) * kSecondsPerDay));
}

double FromSeconds(int64_t s) {
  const int64_t day = FloorDiv(s, kSecondsPerDay);
  if (day < kMinDay || day > kMaxDay) OutOfRange();
  const double frac = static_cast<double>(s - day * kSecondsPerDay) / kSecondsPerDay;
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

// kWeekday stays apart from kDay because DateAdd moves it by days while DateDiff counts whole
// weeks for it.
enum class Interval { kYear, kQuarter, kMonth, kDay, kWeekday, kWeek, kHour, kMinute, kSecond };

Interval ParseInterval(TextView interval) {
  const Text i = LCase(interval);
  if (i == u"yyyy") return Interval::kYear;
  if (i == u"q") return Interval::kQuarter;
  if (i == u"m") return Interval::kMonth;
  if (i == u"y" || i == u"d") return Interval::kDay;
  if (i == u"w") return Interval::kWeekday;
  if (i == u"ww") return Interval::kWeek;
  if (i == u"h") return Interval::kHour;
  if (i == u"n") return Interval::kMinute;
  if (i == u"s") return Interval::kSecond;
  throw ScriptError(kInvalidProcedureCall);
}

}  // namespace

double DateSerial(int32_t y, int32_t m, int32_t d) {
  int64_t year = y;
  if (year >= 0 && year <= 29) {
    year += 2000;
  } else if (year >= 30 && year <= 99) {
    year += 1900;
  }
  const int64_t day = MonthStart(year, m) + d - 1;
  if (day < kMinDay || day > kMaxDay) OutOfRange();
  return static_cast<double>(day);
}

double TimeSerial(int32_t h, int32_t m, int32_t s) {
  return FromSeconds(int64_t{h} * 3600 + int64_t{m} * 60 + s);
}

DateParts SplitDate(double d) {
  // Rounding comes before the split, so 23:59:59.7 shows as 0:00:00 of the next day and no field
  // reaches 60.
  const int64_t s = ToSeconds(d);
  const int64_t day = FloorDiv(s, kSecondsPerDay);
  const int64_t sod = s - day * kSecondsPerDay;
  DateParts p;
  Civil(day, p.year, p.month, p.day);
  p.hour = static_cast<int32_t>(sod / 3600);
  p.minute = static_cast<int32_t>(sod / 60 % 60);
  p.second = static_cast<int32_t>(sod % 60);
  return p;
}

double JoinDate(const DateParts& p) {
  const int64_t day = MonthStart(p.year, p.month) + p.day - 1;
  return FromSeconds(day * kSecondsPerDay + int64_t{p.hour} * 3600 + int64_t{p.minute} * 60 +
                     p.second);
}

int32_t Weekday(double d) {
  const int64_t day = FloorDiv(ToSeconds(d), kSecondsPerDay);
  // Day 1 gives 7 - 7 + 1 = 1, a Sunday; day 0 gives 6 - 0 + 1 = 7, a Saturday.
  return static_cast<int32_t>(day + 6 - FloorDiv(day + 6, 7) * 7) + 1;
}

double DateAdd(TextView interval, double number, double date) {
  const Interval kind = ParseInterval(interval);
  const double n = std::trunc(number);
  // Keeps the cast to int64_t and the multiplication by 12 in range, and turns NaN away.
  if (!(std::fabs(n) < 1e12)) OutOfRange();
  const double x = ToLinear(date);
  switch (kind) {
    case Interval::kYear:
    case Interval::kQuarter:
    case Interval::kMonth: {
      const int64_t months =
          static_cast<int64_t>(n) * (kind == Interval::kYear ? 12 : kind == Interval::kQuarter ? 3 : 1);
      if (months < -kMaxYearSpan * 12 || months > kMaxYearSpan * 12) OutOfRange();
      const double day = std::floor(x);
      int32_t y, m, d;
      Civil(static_cast<int64_t>(day), y, m, d);
      const int64_t start = MonthStart(y, m + months);
      int32_t ny, nm, nd;
      Civil(start, ny, nm, nd);
      // ny and nm are the real month after the carry, so 2006-01-31 plus one month takes min(31,
      // 28) and lands on February 28.
      const int64_t target = start + std::min(d, DaysInMonth(ny, nm)) - 1;
      return FromLinear(static_cast<double>(target) + (x - day));
    }
    case Interval::kDay:
    case Interval::kWeekday: return FromLinear(x + n);
    case Interval::kWeek: return FromLinear(x + 7 * n);
    // The sum needs the linear form: -1.25 plus six hours is -0.75 + 0.25 = -0.5, encoded as -1.5
    // (noon), whereas -1.25 + 0.25 would read as midnight.
    case Interval::kHour: return FromLinear(x + n / 24);
    case Interval::kMinute: return FromLinear(x + n / 1440);
    case Interval::kSecond: return FromLinear(x + n / kSecondsPerDay);
  }
  OutOfRange();
}

int64_t DateDiff(TextView interval, double d1, double d2) {
  const Interval kind = ParseInterval(interval);
  const int64_t s1 = ToSeconds(d1);
  const int64_t s2 = ToSeconds(d2);
  const int64_t day1 = FloorDiv(s1, kSecondsPerDay);
  const int64_t day2 = FloorDiv(s2, kSecondsPerDay);
  int32_t y1, m1, dd1, y2, m2, dd2;
  Civil(day1, y1, m1, dd1);
  Civil(day2, y2, m2, dd2);
  switch (kind) {
    case Interval::kYear: return int64_t{y2} - y1;
    case Interval::kQuarter: return (int64_t{y2} * 4 + (m2 - 1) / 3) - (int64_t{y1} * 4 + (m1 - 1) / 3);
    case Interval::kMonth: return (int64_t{y2} * 12 + m2) - (int64_t{y1} * 12 + m1);
    case Interval::kDay: return day2 - day1;
    case Interval::kWeekday: return (day2 - day1) / 7;
    // Saturday, day 7, has week index 0 and Sunday, day 8, index 1, so stepping between them
    // counts one week.
    case Interval::kWeek: return FloorDiv(day2 - 1, 7) - FloorDiv(day1 - 1, 7);  // day 1 is a Sunday
    // Compares hour numbers, not elapsed time: 10:59 to 11:00 counts as 1.
    case Interval::kHour: return FloorDiv(s2, 3600) - FloorDiv(s1, 3600);
    case Interval::kMinute: return FloorDiv(s2, 60) - FloorDiv(s1, 60);
    case Interval::kSecond: return s2 - s1;
  }
  OutOfRange();
}

}  // namespace zelkor::host
