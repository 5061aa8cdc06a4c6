#include "host/digest.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/errors.h"

namespace zelkor::host {
namespace {

constexpr size_t kBlock = 64;

struct State {
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};

inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The sine table and shifts of RFC 1321, round by round.
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void Block(State& st, const uint8_t* p) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
           uint32_t(p[4 * i + 3]) << 24;
  }
  uint32_t a = st.a, b = st.b, c = st.c, d = st.d;
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f = 0;
    int g = 0;
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const uint32_t next = b + Rotl(a + f + x[g] + kT[i], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  st.a += a;
  st.b += b;
  st.c += c;
  st.d += d;
}

void PutWord(uint8_t* out, uint32_t w) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(w >> (8 * k));
}

// MD5 of prefix followed by bytes (the prefix is one block or empty).
Md5Digest Md5Of(std::string_view prefix, std::string_view bytes) {
  State st;
  std::string message;
  message.reserve(prefix.size() + bytes.size() + 72);
  message.append(prefix);
  message.append(bytes);
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  message.push_back(static_cast<char>(0x80));
  while (message.size() % kBlock != 56) message.push_back('\0');
  for (int k = 0; k < 8; ++k) message.push_back(static_cast<char>(bits >> (8 * k)));
  for (size_t at = 0; at < message.size(); at += kBlock) {
    Block(st, reinterpret_cast<const uint8_t*>(message.data() + at));
  }
  Md5Digest out{};
  PutWord(out.data(), st.a);
  PutWord(out.data() + 4, st.b);
  PutWord(out.data() + 8, st.c);
  PutWord(out.data() + 12, st.d);
  return out;
}

std::string_view AsBytes(const Md5Digest& d) {
  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

Md5Digest Md5(std::string_view bytes) { return Md5Of(std::string_view(), bytes); }

Md5Digest HmacMd5(std::string_view key, std::string_view message) {
  std::string k(key);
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
    const auto b = static_cast<uint8_t>(ch);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

Text HexText(const Md5Digest& digest) { return HexText(AsBytes(digest)); }

bool HexBytes(TextView hex, std::string& out) {
  out.clear();
  if (hex.size() % 2 != 0) return false;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  out = std::move(bytes);
  return true;
}

bool SameText(TextView a, TextView b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  uint32_t diff = a.size() == b.size() ? 0 : 1;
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
