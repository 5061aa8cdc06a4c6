/*
 * Pins the generator's arithmetic through its 24-bit state: the start value, the step made by
 * Next, and the ways Reset and Seed change the state. Later draws depend on that state alone, so
 * equal states must give equal sequences.
 */
#include "host/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zelkor::host {
namespace {

std::vector<float> Draw(Rnd& r, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(r.Next());
  return v;
}

TEST(Rnd, FreshGeneratorGivesTheClassicSequence) {
  Rnd r;
  EXPECT_EQ(r.state(), 0x50000u);
  const float expected[] = {0.7055475f, 0.533424f, 0.5795186f, 0.2895625f, 0.301948f};
  for (float e : expected) EXPECT_NEAR(r.Next(), e, 5e-7);
}

TEST(Rnd, DrawIsStateOverTwoToThe24) {
  Rnd r;
  const float f = r.Next();
  // Only the low 24 bits count, so the 32-bit overflow does no harm: 0x50000 steps to 0xB49EC3,
  // which gives 0.7055475. A float holds 24 bits exactly, hence the exact comparison below.
  EXPECT_EQ(r.state(), (0x50000u * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu);
  EXPECT_EQ(f, static_cast<float>(r.state()) / 16777216.0f);
  EXPECT_EQ(r.Reset(0), f);  // Rnd(0) repeats the last draw
  EXPECT_EQ(r.Reset(0), f);
}

TEST(Rnd, NegativeResetFixesTheState) {
  Rnd a;
  // -1.0f is 0xBF800000: state 0x8000BF, then one draw.
  const float first = a.Reset(-1);
  EXPECT_NEAR(first, 0.224007f, 5e-7);
  Rnd b;
  // Seven draws move b away from a, so equal results show that a negative Reset drops the earlier
  // state.
  Draw(b, 7);
  EXPECT_EQ(b.Reset(-1), first);
  EXPECT_EQ(Draw(a, 20), Draw(b, 20));
  EXPECT_NE(Rnd().Reset(-2), first);
}

TEST(Rnd, ResetThenSeedIsDeterministic) {
  auto run = [](double seed) {
    Rnd r;
    r.Next();  // whatever came before must not matter
    // Seed keeps the low byte of the state, so without this Reset the earlier draw would show
    // through.
    r.Reset(-1);
    r.Seed(seed);
    return Draw(r, 10);
  };
  EXPECT_EQ(run(12345), run(12345));
  EXPECT_EQ(run(-7.5), run(-7.5));
  EXPECT_NE(run(12345), run(12346));
}

TEST(Rnd, SeedChangesOnlyTheMiddleBits) {
  Rnd r;
  r.Reset(-1);
  const uint32_t before = r.state();
  r.Seed(12345);
  // 12345.0 is 0x40C81C80_00000000: (0x1C80 ^ 0x40C8) << 8 = 0x5C4800.
  EXPECT_EQ(r.state() & 0xFF0000FFu, before & 0xFF0000FFu);
  EXPECT_EQ(r.state() & 0x00FFFF00u, 0x5C4800u);
  r.Seed(0);
  EXPECT_EQ(r.state(), before & 0xFFu);
}

TEST(Rnd, PositiveArgumentDrawsNext) {
  Rnd a, b;
  EXPECT_EQ(a.Reset(5), b.Next());
}

TEST(Rnd, ThreadGeneratorsAreSeparate) {
  Rnd& mine = ThreadRnd();
  mine.Reset(-1);
  // Draws from a copy, which leaves mine where it was for the last check.
  const float next = Rnd(mine).Next();
  uint32_t other_state = 0;
  std::thread([&] { other_state = ThreadRnd().state(); ThreadRnd().Next(); }).join();
  EXPECT_EQ(other_state, 0x50000u);
  EXPECT_EQ(mine.Next(), next);
}

}  // namespace
}  // namespace zelkor::host
