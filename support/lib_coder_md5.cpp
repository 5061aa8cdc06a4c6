// LIB_Coder::md5: MD5 over a message of one byte position a character.
//
// Character k enters as its ANSI code sign-extended to 32 bits, shifted to
// byte k mod 4 of word k / 4 and OR-ed in, bits past bit 31 dropped. For a
// one-byte code that is the byte itself, so texts of one-byte characters
// give the standard MD5 of their code-page bytes. A double-byte code is
// negative: it puts its trail byte at its own position, its lead byte at the
// next one and 0xFF into the rest of the word (中, D6D0, at position 1 ORs
// in FFD6D000). The length field counts 8 bits a character. Stored digests
// of texts with double-byte characters depend on this exact rule.
#include "support/lib_coder.h"

#include <cstring>

#include "host/codepage.h"

namespace zelkor {
namespace {

struct Md5State {
  uint32_t a = 0x67452301, b = 0xEFCDAB89, c = 0x98BADCFE, d = 0x10325476;
};

inline uint32_t BitsRotate(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t Md5F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t Md5G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t Md5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Md5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

#define ZELKOR_MD5_STEP(f, a, b, c, d, x, t, s) (a) = (b) + BitsRotate((a) + f((b), (c), (d)) + (x) + (t), (s))

inline uint32_t LoadWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 64 steps of RFC 1321 over one block of 16 words.
void Md5Block(Md5State& st, const uint8_t* block) {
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

  st.a += a;
  st.b += b;
  st.c += c;
  st.d += d;
}

#undef ZELKOR_MD5_STEP

// ORs the message bytes of t into m from position 0 on. A character writes
// only inside its own word, so m needs t.size() rounded up to whole words.
void Md5Words(TextView t, uint8_t* m) {
  const size_t n = t.size();
  for (size_t k = 0; k < n; ++k) {
    const char16_t ch = t[k];
    if (ch < 0x80) {
      m[k] |= static_cast<uint8_t>(ch);
      continue;
    }
    const int32_t code = host::AnsiCodeSigned(ch);
    if (code >= 0) {
      m[k] |= static_cast<uint8_t>(code);
      continue;
    }
    // Sign-extended: trail byte here, lead byte next, 0xFF up to the end of
    // the word; nothing crosses into the next word.
    const size_t pos = k & 3;
    const uint32_t v = static_cast<uint32_t>(code) << (8 * pos);
    uint8_t* word = m + (k - pos);
    for (size_t p = pos; p < 4; ++p) word[p] |= static_cast<uint8_t>(v >> (8 * p));
  }
}

void Md5WordHex(uint32_t w, Text& out) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = w >> (8 * i) & 0xFF;
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
}

Md5State Md5Digest(TextView t) {
  Md5State st;
  const size_t n = t.size();
  // Whole blocks go through a 64-byte buffer (ASCII blocks by a plain
  // copy); the last part (with the 0x80 byte and the length) is padded as
  // the message rule puts it.
  uint8_t block[64];
  size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    const char16_t* p = t.data() + k;
    char16_t high = 0;
    for (int i = 0; i < 64; ++i) high |= p[i];
    if (high < 0x80) {
      for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(p[i]);
    } else {
      std::memset(block, 0, sizeof block);
      Md5Words(t.substr(k, 64), block);
    }
    Md5Block(st, block);
  }
  const size_t rest = n - k;
  uint8_t tail[128] = {};
  Md5Words(t.substr(k), tail);
  tail[rest] |= 0x80;
  const size_t tail_len = rest + 8 < 64 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(n) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  Md5Block(st, tail);
  if (tail_len == 128) Md5Block(st, tail + 64);
  return st;
}

}  // namespace

Variant LIB_Coder::md5(const Variant& strer, const Text& strt) const {
  Md5State st;
  if (strer.is_text()) {
    st = Md5Digest(strer.text());
  } else {
    st = Md5Digest(host::CStr(strer));
  }
  Text out;
  out.reserve(32);
  if (strt == u"short") {
    Md5WordHex(st.b, out);
    Md5WordHex(st.c, out);
  } else if (strt == u"pay") {
    Md5WordHex(st.a, out);
    Md5WordHex(st.b, out);
    Md5WordHex(st.d, out);
  } else if (strt == u"one_1") {
    Md5WordHex(st.a, out);
  } else if (strt == u"one_2") {
    Md5WordHex(st.b, out);
  } else if (strt == u"one_3") {
    Md5WordHex(st.c, out);
  } else if (strt == u"one_4") {
    Md5WordHex(st.d, out);
  } else {
    Md5WordHex(st.a, out);
    Md5WordHex(st.b, out);
    Md5WordHex(st.c, out);
    Md5WordHex(st.d, out);
  }
  return Variant(std::move(out));
}

}  // namespace zelkor
