/*
 * Computes MD5 digests and HMAC-MD5 tags, converts bytes to and from hex text, compares text
 * without an early exit, and draws random bytes from the kernel. Both digest entry points go
 * through Md5Of, which pads a complete message in memory and feeds it block by block to
 * Md5Transform, with the chaining words carried in an Md5State. HmacMd5 runs that path twice, the
 * second pass taking the first digest as its message. The hex, comparison and random helpers keep
 * no state between calls.
 */
#include "host/digest.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/errors.h"

namespace zelkor::host {
namespace {

constexpr size_t kBlock = 64;

// The shift must stay within 1 to 31, since s = 0 would shift a 32-bit value by 32, which is
// undefined. The steps below use 4 to 23.
inline uint32_t BitsRotate(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t Md5F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t Md5G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t Md5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Md5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Overwrites only its first register argument. Callers rotate the register order from step to
// step, so each new value feeds the next step as its second argument. Arguments are expanded more
// than once, so they must have no side effects.
#define ZELKOR_MD5_STEP(f, a, b, c, d, x, t, s) (a) = (b) + BitsRotate((a) + f((b), (c), (d)) + (x) + (t), (s))

// Assembles the word little-endian whatever the host byte order. Widening each byte before
// shifting keeps p[3] << 24 out of signed overflow.
inline uint32_t LoadWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 64 steps of RFC 1321 over one block of 16 words.
}  // namespace

// Needs 64 readable bytes at block, with no alignment requirement because words are loaded
// bytewise. Updates st in place, so blocks must be passed in message order.
void Md5Transform(Md5State& st, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadWord(block + 4 * i);
  uint32_t a = st.a, b = st.b, c = st.c, d = st.d;

  ZELKOR_MD5_STEP(Md5F, a, b, c, d, x[0], 0xd76aa478, 7);
  ZELKOR_MD5_STEP(Md5F, d, a, b, c, x[1], 0xe8c7b756, 12);
  ZELKOR_MD5_STEP(Md5F, c, d, a, b, x[2], 0x242070db, 17);
  ZELKOR_MD5_STEP(Md5F, b, c, d, a, x[3], 0xc1bdceee, 22);
  ZELKOR_MD5_STEP(Md5F, a, b, c, d, x[4], 0xf57c0faf, 7);
  ZELKOR_MD5_STEP(Md5F, d, a, b, c, x[5], 0x4787c62a, 12);
  ZELKOR_MD5_STEP(Md5F, c, d, a, b, x[6], 0xa8304613, 17);
  ZELKOR_MD5_STEP(Md5F, b, c, d, a, x[7], 0xfd469501, 22);
  ZELKOR_MD5_STEP(Md5F, a, b, c, d, x[8], 0x698098d8, 7);
  ZELKOR_MD5_STEP(Md5F, d, a, b, c, x[9], 0x8b44f7af, 12);
  ZELKOR_MD5_STEP(Md5F, c, d, a, b, x[10], 0xffff5bb1, 17);
  ZELKOR_MD5_STEP(Md5F, b, c, d, a, x[11], 0x895cd7be, 22);
  ZELKOR_MD5_STEP(Md5F, a, b, c, d, x[12], 0x6b901122, 7);
  ZELKOR_MD5_STEP(Md5F, d, a, b, c, x[13], 0xfd987193, 12);
  ZELKOR_MD5_STEP(Md5F, c, d, a, b, x[14], 0xa679438e, 17);
  ZELKOR_MD5_STEP(Md5F, b, c, d, a, x[15], 0x49b40821, 22);

  // This round walks the words by index (1 + 5i) mod 16, giving 1, 6, 11, 0 and so on; the next
  // two use (5 + 3i) mod 16 and 7i mod 16.
  ZELKOR_MD5_STEP(Md5G, a, b, c, d, x[1], 0xf61e2562, 5);
  ZELKOR_MD5_STEP(Md5G, d, a, b, c, x[6], 0xc040b340, 9);
  ZELKOR_MD5_STEP(Md5G, c, d, a, b, x[11], 0x265e5a51, 14);
  ZELKOR_MD5_STEP(Md5G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
  ZELKOR_MD5_STEP(Md5G, a, b, c, d, x[5], 0xd62f105d, 5);
  ZELKOR_MD5_STEP(Md5G, d, a, b, c, x[10], 0x02441453, 9);
  ZELKOR_MD5_STEP(Md5G, c, d, a, b, x[15], 0xd8a1e681, 14);
  ZELKOR_MD5_STEP(Md5G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
  ZELKOR_MD5_STEP(Md5G, a, b, c, d, x[9], 0x21e1cde6, 5);
  ZELKOR_MD5_STEP(Md5G, d, a, b, c, x[14], 0xc33707d6, 9);
  ZELKOR_MD5_STEP(Md5G, c, d, a, b, x[3], 0xf4d50d87, 14);
  ZELKOR_MD5_STEP(Md5G, b, c, d, a, x[8], 0x455a14ed, 20);
  ZELKOR_MD5_STEP(Md5G, a, b, c, d, x[13], 0xa9e3e905, 5);
  ZELKOR_MD5_STEP(Md5G, d, a, b, c, x[2], 0xfcefa3f8, 9);
  ZELKOR_MD5_STEP(Md5G, c, d, a, b, x[7], 0x676f02d9, 14);
  ZELKOR_MD5_STEP(Md5G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

  ZELKOR_MD5_STEP(Md5H, a, b, c, d, x[5], 0xfffa3942, 4);
  ZELKOR_MD5_STEP(Md5H, d, a, b, c, x[8], 0x8771f681, 11);
  ZELKOR_MD5_STEP(Md5H, c, d, a, b, x[11], 0x6d9d6122, 16);
  ZELKOR_MD5_STEP(Md5H, b, c, d, a, x[14], 0xfde5380c, 23);
  ZELKOR_MD5_STEP(Md5H, a, b, c, d, x[1], 0xa4beea44, 4);
  ZELKOR_MD5_STEP(Md5H, d, a, b, c, x[4], 0x4bdecfa9, 11);
  ZELKOR_MD5_STEP(Md5H, c, d, a, b, x[7], 0xf6bb4b60, 16);
  ZELKOR_MD5_STEP(Md5H, b, c, d, a, x[10], 0xbebfbc70, 23);
  ZELKOR_MD5_STEP(Md5H, a, b, c, d, x[13], 0x289b7ec6, 4);
  ZELKOR_MD5_STEP(Md5H, d, a, b, c, x[0], 0xeaa127fa, 11);
  ZELKOR_MD5_STEP(Md5H, c, d, a, b, x[3], 0xd4ef3085, 16);
  ZELKOR_MD5_STEP(Md5H, b, c, d, a, x[6], 0x04881d05, 23);
  ZELKOR_MD5_STEP(Md5H, a, b, c, d, x[9], 0xd9d4d039, 4);
  ZELKOR_MD5_STEP(Md5H, d, a, b, c, x[12], 0xe6db99e5, 11);
  ZELKOR_MD5_STEP(Md5H, c, d, a, b, x[15], 0x1fa27cf8, 16);
  ZELKOR_MD5_STEP(Md5H, b, c, d, a, x[2], 0xc4ac5665, 23);

  ZELKOR_MD5_STEP(Md5I, a, b, c, d, x[0], 0xf4292244, 6);
  ZELKOR_MD5_STEP(Md5I, d, a, b, c, x[7], 0x432aff97, 10);
  ZELKOR_MD5_STEP(Md5I, c, d, a, b, x[14], 0xab9423a7, 15);
  ZELKOR_MD5_STEP(Md5I, b, c, d, a, x[5], 0xfc93a039, 21);
  ZELKOR_MD5_STEP(Md5I, a, b, c, d, x[12], 0x655b59c3, 6);
  ZELKOR_MD5_STEP(Md5I, d, a, b, c, x[3], 0x8f0ccc92, 10);
  ZELKOR_MD5_STEP(Md5I, c, d, a, b, x[10], 0xffeff47d, 15);
  ZELKOR_MD5_STEP(Md5I, b, c, d, a, x[1], 0x85845dd1, 21);
  ZELKOR_MD5_STEP(Md5I, a, b, c, d, x[8], 0x6fa87e4f, 6);
  ZELKOR_MD5_STEP(Md5I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
  ZELKOR_MD5_STEP(Md5I, c, d, a, b, x[6], 0xa3014314, 15);
  ZELKOR_MD5_STEP(Md5I, b, c, d, a, x[13], 0x4e0811a1, 21);
  ZELKOR_MD5_STEP(Md5I, a, b, c, d, x[4], 0xf7537e82, 6);
  ZELKOR_MD5_STEP(Md5I, d, a, b, c, x[11], 0xbd3af235, 10);
  ZELKOR_MD5_STEP(Md5I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
  ZELKOR_MD5_STEP(Md5I, b, c, d, a, x[9], 0xeb86d391, 21);

  // Adding to the incoming state, rather than replacing it, chains this block to the earlier ones.
  // Unsigned wraparound is intended.
  st.a += a;
  st.b += b;
  st.c += c;
  st.d += d;
}

#undef ZELKOR_MD5_STEP

namespace {

void PutWord(uint8_t* out, uint32_t w) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(w >> (8 * k));
}

// MD5 of prefix followed by bytes (the prefix is one block or empty).
Md5Digest Md5Of(std::string_view prefix, std::string_view bytes) {
  Md5State st;
  std::string message;
  // Padding takes at most 72 bytes: the 0x80 marker, up to 63 zeros and the 8-byte length. That
  // worst case occurs when the length is 56 mod 64.
  message.reserve(prefix.size() + bytes.size() + 72);
  message.append(prefix);
  message.append(bytes);
  // Must be taken before padding grows the message, as the trailer records the unpadded length,
  // prefix included. A 3-byte input gives 24 bits, then 0x80, 52 zeros and 8 length bytes, making
  // one 64-byte block.
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  message.push_back(static_cast<char>(0x80));
  while (message.size() % kBlock != 56) message.push_back('\0');
  for (int k = 0; k < 8; ++k) message.push_back(static_cast<char>(bits >> (8 * k)));
  for (size_t at = 0; at < message.size(); at += kBlock) {
    Md5Transform(st, reinterpret_cast<const uint8_t*>(message.data() + at));
  }
  Md5Digest out{};
  PutWord(out.data(), st.a);
  PutWord(out.data() + 4, st.b);
  PutWord(out.data() + 8, st.c);
  PutWord(out.data() + 12, st.d);
  return out;
}

// The view borrows the digest's storage, so the digest must outlive it; callers here pass named
// locals or a reference parameter.
std::string_view AsBytes(const Md5Digest& d) {
  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace

Md5Digest Md5(std::string_view bytes) { return Md5Of(std::string_view(), bytes); }

Md5Digest HmacMd5(std::string_view key, std::string_view message) {
  std::string k(key);
  // Only keys longer than a block are hashed; one of exactly 64 bytes is used as it is. The resize
  // below zero-fills short and hashed keys alike to the full block.
  if (k.size() > kBlock) {
    const Md5Digest hashed = Md5(k);
    k.assign(AsBytes(hashed));
  }
  k.resize(kBlock, '\0');
  std::string inner(kBlock, '\0');
  std::string outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(static_cast<uint8_t>(k[i]) ^ 0x36);
    outer[i] = static_cast<char>(static_cast<uint8_t>(k[i]) ^ 0x5c);
  }
  // The padded key is exactly one block, so the message starts on a block boundary in both passes.
  const Md5Digest first = Md5Of(inner, message);
  const Md5Digest result = Md5Of(outer, AsBytes(first));
  std::fill(k.begin(), k.end(), '\0');
  std::fill(inner.begin(), inner.end(), '\0');
  std::fill(outer.begin(), outer.end(), '\0');
  return result;
}

Text HexText(std::string_view bytes) {
  static const char16_t kHex[] = u"0123456789abcdef";
  Text out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // Plain char may be signed, and a negative value would index outside kHex. Byte 0xAF gives
    // indexes 10 and 15, hence "af".
    const auto b = static_cast<uint8_t>(ch);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

Text HexText(const Md5Digest& digest) { return HexText(AsBytes(digest)); }

// Clears out first and fills it only after every pair has decoded, so a false return leaves it
// empty, never partial. Empty input succeeds with empty output.
bool HexBytes(TextView hex, std::string& out) {
  out.clear();
  if (hex.size() % 2 != 0) return false;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  out = std::move(bytes);
  return true;
}

bool SameText(TextView a, TextView b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  // Seeding with the length mismatch matters because missing positions read as 0: without it, a
  // text with a trailing NUL character would equal the same text lacking it.
  uint32_t diff = a.size() == b.size() ? 0 : 1;
  // Runs over the longer length and accumulates differences, so the iteration count does not
  // reveal where the first mismatch lies.
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = i < a.size() ? a[i] : 0;
    const char16_t y = i < b.size() ? b[i] : 0;
    diff |= static_cast<uint32_t>(x ^ y);
  }
  // Keep the compiler from ending the loop early on a known difference.
  volatile uint32_t result = diff;
  return result == 0;
}

std::string SecretBytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    // getrandom may deliver fewer bytes than requested or be interrupted by a signal, so the loop
    // resumes at the unfilled offset. Any other error throws, and a partly filled buffer is never
    // returned.
    const ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      throw ScriptError(kPermissionDenied, u"Random source unavailable");
    }
  }
  return out;
}

}  // namespace zelkor::host
