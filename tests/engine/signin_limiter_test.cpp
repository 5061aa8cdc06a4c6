// The sign-in guessing limit on its own: the account bound's growing
// refusal with its cap, the owner's known address, and the window that
// forgets.
#include "engine/signin_limiter.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

constexpr double kSecond = 1.0 / 86400.0;

SigninAttempt From(int address, const Text& scope = u"site") {
  return SigninAttempt{scope, u"tom", u"10.0.0." + host::FromUtf8(std::to_string(address))};
}

TEST(SigninLimiterTest, AccountRefusalDoublesUpToFiveMinutes) {
  SigninLimiter limiter;
  double now = 1000;
  for (int i = 0; i < 9; ++i) limiter.Failed(From(i), now);  // one address each
  EXPECT_FALSE(limiter.Refused(From(100), now));
  limiter.Failed(From(9), now);
  // Refused for 30 s, then 60, 120, 240 and from then on 300.
  for (const double span : {30.0, 60.0, 120.0, 240.0, 300.0, 300.0}) {
    EXPECT_TRUE(limiter.Refused(From(100), now + (span - 1) * kSecond)) << span;
    now += span * kSecond;
    EXPECT_FALSE(limiter.Refused(From(100), now)) << span;
    limiter.Failed(From(200 + static_cast<int>(span)), now);
  }
  // Another account and another site are not held.
  EXPECT_FALSE(limiter.Refused(SigninAttempt{u"site", u"mary", u"10.0.0.100"}, now));
  EXPECT_FALSE(limiter.Refused(From(100, u"other"), now));
  // A window without failures forgets the account.
  now += 16 * 60 * kSecond;
  limiter.Failed(From(1), now);
  EXPECT_FALSE(limiter.Refused(From(100), now));
}

TEST(SigninLimiterTest, OwnersKnownAddressPassesTheAccountBoundOnly) {
  SigninLimiter limiter;
  const double now = 1000;
  limiter.Succeeded(From(1), now);
  for (int i = 0; i < 12; ++i) limiter.Failed(From(10 + i), now);
  EXPECT_TRUE(limiter.Refused(From(2), now));
  EXPECT_FALSE(limiter.Refused(From(1), now));
  // A success during the refusal leaves it for the others.
  limiter.Succeeded(From(1), now);
  EXPECT_TRUE(limiter.Refused(From(2), now));
  // Its own guesses still lock the known address out.
  for (int i = 0; i < SigninLimiter::kPairLimit; ++i) limiter.Failed(From(1), now);
  EXPECT_TRUE(limiter.Refused(From(1), now));
  // An address is known for 30 days.
  SigninLimiter later;
  later.Succeeded(From(1), now);
  for (int i = 0; i < 10; ++i) later.Failed(From(10 + i), now + 31);
  EXPECT_TRUE(later.Refused(From(1), now + 31));
}

}  // namespace
}  // namespace zelkor
