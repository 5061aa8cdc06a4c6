/*
 * Keeps failure counters for the pair of account and address, for the address and for the account
 * in one map, and refuses an attempt while a matching entry's end time lies ahead. A caller asks
 * Refused first and then reports the outcome through Failed or Succeeded with the same attempt.
 * These three take the mutex; the private helpers expect it to be held already. Successful pairs
 * go into a second map, which lets them past a lock on the account but not past the other two.
 */
#include "engine/signin_limiter.h"

#include <algorithm>
#include <cmath>

namespace zelkor {

namespace {

// Bare in known_, but with "p|" in front in entries_, where the prefixes keep the three kinds of
// key apart.
Text PairKey(const SigninAttempt& a) { return a.scope + u"|" + a.account + u"|" + a.address; }
Text AddressKey(const SigninAttempt& a) { return u"a|" + a.scope + u"|" + a.address; }
Text AccountKey(const SigninAttempt& a) { return u"c|" + a.scope + u"|" + a.account; }

}  // namespace

SigninLimiter& SigninLimiter::Get() {
  static SigninLimiter* limiter = new SigninLimiter;
  return *limiter;
}

bool SigninLimiter::Locked(const Text& key, double now) const {
  const auto it = entries_.find(key);
  return it != entries_.end() && it->second.until > now;
}

bool SigninLimiter::Known(const Text& key, double now) const {
  const auto it = known_.find(key);
  // A sign-in time later than now, as after the clock was set back, does not count as known.
  return it != known_.end() && now - it->second <= kKnownFor && now >= it->second;
}

bool SigninLimiter::Refused(const SigninAttempt& attempt, double now) {
  std::lock_guard lock(mu_);
  const Text pair = PairKey(attempt);
  if (Locked(u"p|" + pair, now) || Locked(AddressKey(attempt), now)) return true;
  return Locked(AccountKey(attempt), now) && !Known(pair, now);
}

// Use the reference only until the next Find, whose MakeRoom may erase the entry.
SigninLimiter::Entry& SigninLimiter::Find(const Text& key, double now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    MakeRoom(now);
    it = entries_.emplace(key, Entry{now, now, 0, 0}).first;
  }
  return it->second;
}

void SigninLimiter::Failed(const SigninAttempt& attempt, double now) {
  std::lock_guard lock(mu_);
  // The pair and the address: a window from the first failure, then a
  // lock-out of the window's length.
  const auto count = [&](const Text& key, int limit) {
    Entry& e = Find(key, now);
    // A running lock-out is neither extended nor counted further.
    if (e.until > now) return;
    if (now - e.first > kWindow || now < e.first) e = Entry{now, now, 0, 0};
    e.last = now;
    if (++e.count >= limit) e.until = now + kWindow;
  };
  count(u"p|" + PairKey(attempt), kPairLimit);
  count(AddressKey(attempt), kAddressLimit);

  // The account: counted until a window passes without a failure; each
  // failure past the limit doubles the refusal, up to its longest.
  Entry& e = Find(AccountKey(attempt), now);
  if (now - e.last > kWindow || now < e.last) e = Entry{now, now, 0, 0};
  e.last = now;
  if (++e.count >= kAccountLimit) {
    // The 10th failure gives 30 seconds, the 11th 60, the 13th 240; the 14th would give 480 and is
    // held to 300. The 16 bounds the exponent however high the count climbs.
    const double span = kAccountFirst * std::ldexp(1.0, std::min(e.count - kAccountLimit, 16));
    e.until = std::max(e.until, now + std::min(span, kAccountMost));
  }
}

void SigninLimiter::Succeeded(const SigninAttempt& attempt, double now) {
  std::lock_guard lock(mu_);
  const Text pair = PairKey(attempt);
  entries_.erase(u"p|" + pair);
  const Text account = AccountKey(attempt);
  if (!Locked(account, now)) entries_.erase(account);
  // Only a new pair needs room; a known one just gets a newer time.
  if (known_.size() >= kMaxEntries && known_.find(pair) == known_.end()) {
    auto oldest = std::min_element(known_.begin(), known_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    known_.erase(oldest);
  }
  known_[pair] = now;
}

// Drops the stale counters when the table is full, then the oldest.
void SigninLimiter::MakeRoom(double now) {
  if (entries_.size() < kMaxEntries) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const bool stale = it->second.until <= now && now - it->second.last > kWindow;
    it = stale ? entries_.erase(it) : std::next(it);
  }
  while (entries_.size() >= kMaxEntries) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
}

}  // namespace zelkor
