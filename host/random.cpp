/*
 * Advances a 24-bit state and scales it to a fraction; Seed keeps the state's low byte, so the
 * draws after it still depend on earlier ones.
 */
#include "host/random.h"

#include <bit>

#include "host/clock.h"

namespace zelkor::host {
namespace {

constexpr uint32_t kMask = 0xFFFFFF;
constexpr float kScale = 16777216.0f;  // 2^24

}  // namespace

float Rnd::Next() {
  // Overflow at 32 bits does no harm, since the mask keeps only the low 24 bits.
  state_ = (state_ * 0x43FD43FDu + 0xC39EC3u) & kMask;
  return static_cast<float>(state_) / kScale;
}

float Rnd::Reset(float n) {
  if (n < 0) {
    const uint32_t s = std::bit_cast<uint32_t>(n);
    state_ = (s + (s >> 24)) & kMask;
    return Next();
  }
  if (n == 0) return static_cast<float>(state_) / kScale;
  return Next();
}

void Rnd::Seed(double n) {
  const uint32_t h = static_cast<uint32_t>(std::bit_cast<uint64_t>(n) >> 32);
  // For n = 1.0, h is 0x3FF00000, its halves fold to 0x3FF0 and mix is 0x3FF000.
  const uint32_t mix = ((h & 0xFFFF) ^ (h >> 16)) << 8;
  state_ = (state_ & 0xFF0000FFu) | (mix & 0x00FFFF00u);
}

void Rnd::Stir() { Seed(Timer()); }

Rnd& ThreadRnd() {
  thread_local Rnd rnd;
  return rnd;
}

}  // namespace zelkor::host
