// The host's clock: every "now" of the library comes from here.
//
// By default Now() is the system's local time. A test installs a clock of
// its own for as long as it needs one:
//
//   auto fixed = std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5));
//   host::ScopedClock scope(fixed);
//   host::Now();              // 2006-03-05 00:00:00
//   fixed->Advance(90);       // 00:01:30
#pragma once

#include <memory>
#include <mutex>

#include "host/datetime.h"

namespace zelkor::host {

// A source of the local time as an OLE date (with a sub-second fraction).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() = 0;
};

// The local time from the installed clock (the system clock, with
// milliseconds, unless a clock was installed).
double Now();

// Seconds since midnight of Now(), with the fraction.
double Timer();

// The date of Now(); hour, minute and second are 0.
DateParts Today();

// Installs clock for every thread; nullptr restores the system clock. Pages
// may read the clock while it is replaced.
void SetClock(std::shared_ptr<Clock> clock);

// A clock that stands still until it is set or advanced. Safe to use from
// several threads.
class FixedClock : public Clock {
 public:
  explicit FixedClock(double now = 0.0) : now_(now) {}
  double Now() override;
  void Set(double now);
  // Moves the clock by seconds (negative moves it back). Throws
  // ScriptError(kInvalidProcedureCall) when the date leaves the date range.
  void Advance(double seconds);

 private:
  std::mutex mu_;
  double now_;
};

// Installs a clock for the lifetime of the object and puts the previous
// clock back when it ends.
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> previous_;
};

}  // namespace zelkor::host
