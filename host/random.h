// The script runtime's pseudo-random generator, draw for draw.
//
// Peers that ran the classic runtime encipher with this generator's
// keystream, so the sequence must match theirs exactly: a 24-bit linear
// congruential generator whose state starts at 0x50000.
//
//   host::Rnd r;
//   r.Next();        // 0.7055475 (the first draw of a fresh generator)
//   r.Reset(-1);     // fixed state, then one draw
//   r.Seed(12345);   // Randomize 12345: mixes into the state's middle bits
#pragma once

#include <cstdint>

namespace zelkor::host {

class Rnd {
 public:
  // Rnd(): the next fraction in [0, 1).
  float Next();

  // Rnd(n): for n < 0 the state is set from the bits of n and one fraction
  // is drawn and returned, so equal n always give equal sequences; for
  // n == 0 the last fraction drawn (the current state) is returned again;
  // for n > 0 (and NaN) this is Next().
  float Reset(float n);

  // Randomize n: mixes the upper 32 bits of the double n into bits 8..23 of
  // the state; the other bits stay.
  void Seed(double n);

  // Randomize without a number: seeds with Timer().
  void Stir();

  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = 0x50000;
};

// The generator of the calling thread, for page code: a reset and the draws
// that follow it within one call are never interleaved with another page's.
Rnd& ThreadRnd();

}  // namespace zelkor::host
