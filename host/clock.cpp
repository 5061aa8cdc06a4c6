#include "host/clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace zelkor::host {
namespace {

std::mutex g_mu;
std::shared_ptr<Clock> g_clock;  // nullptr: the system clock

std::shared_ptr<Clock> Installed() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_clock;
}

std::shared_ptr<Clock> Exchange(std::shared_ptr<Clock> clock) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_clock.swap(clock);
  return clock;
}

double SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  DateParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = std::min(local.tm_sec, 59);  // a leap second reads as :59
  const double ms = static_cast<double>(ts.tv_nsec / 1000000);
  return JoinDate(p) + ms / 86400000.0;  // dates from 1970 on are positive
}

}  // namespace

double Now() {
  const std::shared_ptr<Clock> clock = Installed();
  return clock ? clock->Now() : SystemNow();
}

double Timer() {
  const double d = Now();
  const double day = std::trunc(d);
  return std::fabs(d - day) * 86400.0;
}

DateParts Today() {
  DateParts p = SplitDate(Now());
  p.hour = p.minute = p.second = 0;
  return p;
}

void SetClock(std::shared_ptr<Clock> clock) { Exchange(std::move(clock)); }

double FixedClock::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

void FixedClock::Set(double now) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = now;
}

void FixedClock::Advance(double seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  // Move along the time line: before 1899-12-30 the fraction of an OLE date
  // counts forward from the day's midnight, so add in that linear form.
  const double day = std::trunc(now_);
  const double line = day + std::fabs(now_ - day) + seconds / 86400.0;
  const double new_day = std::floor(line);
  const double frac = line - new_day;
  const double d = new_day >= 0 ? new_day + frac : new_day - frac;
  SplitDate(d);  // throws when the date left the range
  now_ = d;
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) : previous_(Exchange(std::move(clock))) {}

ScopedClock::~ScopedClock() { Exchange(std::move(previous_)); }

}  // namespace zelkor::host
