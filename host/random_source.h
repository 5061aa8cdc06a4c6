// The host's random source for names and codes that must not be guessed or
// repeated: generated file names of uploads.
//
// By default each thread draws from its own generator seeded once from the
// operating system. A test installs a source of its own:
//
//   struct Zero : host::RandomSource { float Next() override { return 0; } };
//   host::ScopedRandomSource scope(std::make_shared<Zero>());
//   host::RandomFraction();   // 0
#pragma once

#include <memory>

namespace zelkor::host {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // The next fraction in [0, 1).
  virtual float Next() = 0;
};

// A fraction in [0, 1) from the installed source.
float RandomFraction();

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
