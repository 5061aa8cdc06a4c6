/*
 * Draws fractions, whole numbers and digits from the source installed for the process or, when
 * there is none, from operating-system bytes buffered per thread. Each draw copies the shared_ptr
 * under the lock and calls Next() outside it, so a source can be replaced during a draw, but one
 * used by several threads must cope with concurrent calls.
 */
#include "host/random_source.h"

#include <mutex>
#include <string>

#include "host/digest.h"

namespace zelkor::host {

namespace {

std::mutex g_mu;
std::shared_ptr<RandomSource> g_source;

std::shared_ptr<RandomSource> Installed() {
  std::lock_guard lock(g_mu);
  return g_source;
}

// Four bytes from the operating system, read ahead a few hundred at a time.
uint32_t SecretWord() {
  thread_local std::string buffer;
  thread_local size_t used = 0;
  if (used + 4 > buffer.size()) {
    buffer = SecretBytes(256);
    used = 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(buffer[used++]);
  return v;
}

}  // namespace

float RandomFraction() {
  if (auto source = Installed()) return source->Next();
  // 24 bits fit a float exactly, so the result cannot round up to 1.
  return static_cast<float>(SecretWord() >> 8) / 16777216.0f;
}

uint32_t RandomBelow(uint32_t n) {
  if (n == 0) return 0;
  if (auto source = Installed()) {
    const auto v = static_cast<uint32_t>(static_cast<double>(n) * source->Next());
    // Keeps the result in range even if a source returns 1.
    return v < n ? v : n - 1;
  }
  // Words past the last whole multiple of n are drawn again.
  const uint32_t past = static_cast<uint32_t>(-n) % n;  // 2^32 mod n
  for (;;) {
    const uint32_t v = SecretWord();
    // For n = 10, past is 6: words 0 to 5 are drawn again, and the remaining 4294967290 give each
    // digit equally often.
    if (v >= past) return v % n;
  }
}

std::u16string RandomDigits(int n) {
  std::u16string out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(u'0' + RandomBelow(10)));
  return out;
}

void SetRandomSource(std::shared_ptr<RandomSource> source) {
  std::lock_guard lock(g_mu);
  g_source = std::move(source);
}

// previous_ is read before the new source goes in; nested scopes must end in reverse order to
// restore correctly.
ScopedRandomSource::ScopedRandomSource(std::shared_ptr<RandomSource> source) : previous_(Installed()) {
  SetRandomSource(std::move(source));
}

ScopedRandomSource::~ScopedRandomSource() { SetRandomSource(std::move(previous_)); }

}  // namespace zelkor::host
