// The guessing limit of sign-in forms (members and managers): failed
// attempts are counted in process memory, and past the limits a sign-in is
// refused for a while, whatever its password. Refusals look like a wrong
// password to the visitor and are not counted themselves.
//
//   SigninLimiter& limiter = SigninLimiter::Get();
//   const SigninAttempt attempt = cms.signin_attempt(u"member", name);
//   if (limiter.Refused(attempt, host::Now())) { ...as a wrong password... }
//   if (!good) limiter.Failed(attempt, host::Now());
//   else limiter.Succeeded(attempt, host::Now());
//
// Three limits hold at once, each within a window of 15 minutes:
//   - one account from one address: 5 failures lock that pair out for 15
//     minutes;
//   - one address: 20 failures lock the address out for 15 minutes;
//   - one account from any address: from the 10th failure on, the account
//     is refused for 30 seconds, doubling with each further failure up to 5
//     minutes. An address that signed in to the account within the last 30
//     days is not held by this bound, so the owner is never locked out by
//     guesses from elsewhere, and anyone else waits 5 minutes at most.
// The counters end with the process; the table holds at most a few
// thousand entries, the stale ones dropped first.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>

#include "host/text.h"

namespace zelkor {

// The keys of one sign-in attempt. scope tells sites and kinds of account
// apart (a member and a manager of one name are two accounts); account is
// the name without letter case; address is the client's.
struct SigninAttempt {
  Text scope;
  Text account;
  Text address;
};

class SigninLimiter {
 public:
  static constexpr int kPairLimit = 5;       // failures of one account from one address
  static constexpr int kAddressLimit = 20;   // failures from one address
  static constexpr int kAccountLimit = 10;   // failures of one account before its bound
  static constexpr double kWindow = 15.0 / 1440.0;          // counting window and lock-out (OLE days)
  static constexpr double kAccountFirst = 30.0 / 86400.0;   // first refusal of an account
  static constexpr double kAccountMost = 5.0 / 1440.0;      // its longest refusal
  static constexpr double kKnownFor = 30.0;                  // days an address stays known
  static constexpr size_t kMaxEntries = 8192;                // counters (and known pairs) kept

  // The process's limiter; never destroyed, as pages may run at exit.
  static SigninLimiter& Get();

  // True while the attempt is refused: its pair or its address is locked
  // out, or its account is under the account bound and the address is not
  // one the account signed in from.
  bool Refused(const SigninAttempt& attempt, double now);
  // Counts a failed attempt (one that was not refused).
  void Failed(const SigninAttempt& attempt, double now);
  // Clears the pair's counter, remembers the address as the account's and
  // lifts the account's counter unless it is refusing others right now.
  void Succeeded(const SigninAttempt& attempt, double now);

 private:
  struct Entry {
    double first = 0;  // start of the counting window
    double last = 0;   // the last failure
    int count = 0;
    double until = 0;  // end of the refusal; 0 when none
  };

  bool Locked(const Text& key, double now) const;
  bool Known(const Text& key, double now) const;
  Entry& Find(const Text& key, double now);
  void MakeRoom(double now);

  std::mutex mu_;
  std::map<Text, Entry> entries_;  // "p|", "a|" and "c|" keys
  std::map<Text, double> known_;   // pair key: the last sign-in
};

}  // namespace zelkor
