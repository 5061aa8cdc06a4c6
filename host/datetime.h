// Dates as the script runtime held them: OLE Automation dates.
//
// A date is a double: the whole part counts days from 1899-12-30, the
// fraction is the time of day. Before 1899-12-30 the whole part is negative
// and the fraction still counts forward from that day's midnight, so -1.25
// is 1899-12-29 06:00. Dates run from 100-01-01 to 9999-12-31 (proleptic
// Gregorian calendar); the functions here throw
// ScriptError(kInvalidProcedureCall) for a date outside that range.
//
//   double d = host::DateSerial(2006, 3, 5) + host::TimeSerial(23, 59, 0);
//   host::DateDiff(u"d", d, host::DateAdd(u"n", 2, d));   // 1
//   host::SplitDate(host::DateAdd(u"m", 1, host::DateSerial(2006, 1, 31)));
//                                                          // 2006-2-28 0:00:00
#pragma once

#include <cstdint>

#include "host/text.h"

namespace zelkor::host {

struct DateParts {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const DateParts&) const = default;
};

// The date of year y, month m, day d. A month or day out of range carries
// over (month 13 is January of the next year, day 0 the last day of the
// previous month); years 0..29 mean 2000..2029 and 30..99 mean 1930..1999.
// Throws ScriptError(kInvalidProcedureCall) when the result lies outside
// years 100..9999.
double DateSerial(int32_t y, int32_t m, int32_t d);

// The time h:m:s as a fraction of a day; values out of range carry over
// (TimeSerial(25, 0, 0) is 1899-12-31 01:00, TimeSerial(-1, 0, 0) is
// 1899-12-29 23:00). Throws as DateSerial when the result is out of range.
double TimeSerial(int32_t h, int32_t m, int32_t s);

// The calendar parts of d, rounded to the nearest second. Throws
// ScriptError(kInvalidProcedureCall) for a date out of range (or NaN).
DateParts SplitDate(double d);

// The date of the parts, taken literally (no two-digit years); out-of-range
// fields carry over as in DateSerial and TimeSerial. Throws as DateSerial.
double JoinDate(const DateParts& p);

// The day of the week of d: 1 Sunday .. 7 Saturday. Throws as SplitDate.
int32_t Weekday(double d);

// d moved by number intervals (number truncated towards zero). Intervals,
// in any letter case: "yyyy" years, "q" quarters, "m" months (the day is
// clamped to the end of the month), "y", "d", "w" days, "ww" weeks, "h"
// hours, "n" minutes, "s" seconds. Throws ScriptError(kInvalidProcedureCall)
// for another interval or a result out of range.
double DateAdd(TextView interval, double number, double date);

// The number of interval boundaries crossed from d1 to d2 (negative when d2
// is earlier): "yyyy" year starts, "q" quarter starts, "m" month starts,
// "y" and "d" midnights, "w" whole weeks, "ww" Sundays, "h" hours, "n"
// minutes, "s" seconds (times rounded to the second). Throws
// ScriptError(kInvalidProcedureCall) for another interval or a date out of
// range.
int64_t DateDiff(TextView interval, double d1, double d2);

}  // namespace zelkor::host
