// The host's secret random source for what must not be guessed or repeated:
// verification codes, generated file names of uploads, session ids and
// tokens (these last take whole bytes, host::SecretBytes).
//
// By default every draw comes from the operating system's random source, so
// that no draw tells anything about the next. A test installs a source of
// its own:
//
//   struct Zero : host::RandomSource { float Next() override { return 0; } };
//   host::ScopedRandomSource scope(std::make_shared<Zero>());
//   host::RandomFraction();   // 0
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zelkor::host {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // The next fraction in [0, 1).
  virtual float Next() = 0;
};

// A fraction in [0, 1) from the installed source (24 random bits).
float RandomFraction();

// A whole number from 0 to n - 1 (0 when n is 0), without bias from the
// default source; from an installed one, the whole part of n x its fraction.
uint32_t RandomBelow(uint32_t n);

// n random decimal digits drawn with RandomBelow.
std::u16string RandomDigits(int n);

// Installs source for every thread; nullptr restores the default.
void SetRandomSource(std::shared_ptr<RandomSource> source);

// Installs a source for the lifetime of the object, then puts the previous
// one back.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(std::shared_ptr<RandomSource> source);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  std::shared_ptr<RandomSource> previous_;
};

}  // namespace zelkor::host
