#include "host/random_source.h"

#include <mutex>
#include <random>

namespace zelkor::host {

namespace {

std::mutex g_mu;
std::shared_ptr<RandomSource> g_source;

std::shared_ptr<RandomSource> Installed() {
  std::lock_guard lock(g_mu);
  return g_source;
}

}  // namespace

float RandomFraction() {
  if (auto source = Installed()) return source->Next();
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
  float r = fraction(engine);
  return r < 1.0f ? r : 0.0f;
}

void SetRandomSource(std::shared_ptr<RandomSource> source) {
  std::lock_guard lock(g_mu);
  g_source = std::move(source);
}

ScopedRandomSource::ScopedRandomSource(std::shared_ptr<RandomSource> source) : previous_(Installed()) {
  SetRandomSource(std::move(source));
}

ScopedRandomSource::~ScopedRandomSource() { SetRandomSource(std::move(previous_)); }

}  // namespace zelkor::host
