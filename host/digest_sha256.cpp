// SHA-256 and HMAC-SHA256 over bytes.
#include <algorithm>
#include <cstring>

#include "host/digest.h"

namespace zelkor::host {
namespace {

constexpr size_t kBlock = 64;

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct Sha256State {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

void Transform(Sha256State& st, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
           uint32_t(block[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = st.h[0], b = st.h[1], c = st.h[2], d = st.h[3], e = st.h[4], f = st.h[5], g = st.h[6], h = st.h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  st.h[0] += a;
  st.h[1] += b;
  st.h[2] += c;
  st.h[3] += d;
  st.h[4] += e;
  st.h[5] += f;
  st.h[6] += g;
  st.h[7] += h;
}

// SHA-256 of prefix followed by bytes (the prefix is a whole number of
// blocks or empty, as HMAC's padded keys are).
Sha256Digest Sha256Of(std::string_view prefix, std::string_view bytes) {
  Sha256State st;
  std::string data;
  data.reserve(prefix.size() + bytes.size() + kBlock + 8);
  data.append(prefix);
  data.append(bytes);
  const uint64_t bits = uint64_t(data.size()) * 8;
  data.push_back(static_cast<char>(0x80));
  while (data.size() % kBlock != kBlock - 8) data.push_back('\0');
  for (int i = 7; i >= 0; --i) data.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  for (size_t off = 0; off < data.size(); off += kBlock) Transform(st, reinterpret_cast<const uint8_t*>(data.data() + off));
  Sha256Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = uint8_t(st.h[i] >> 24);
    out[4 * i + 1] = uint8_t(st.h[i] >> 16);
    out[4 * i + 2] = uint8_t(st.h[i] >> 8);
    out[4 * i + 3] = uint8_t(st.h[i]);
  }
  std::fill(data.begin(), data.end(), '\0');
  return out;
}

std::string_view AsBytes(const Sha256Digest& d) {
  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes) { return Sha256Of(std::string_view(), bytes); }

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  std::string k(key);
  if (k.size() > kBlock) {
    const Sha256Digest hashed = Sha256(k);
    k.assign(AsBytes(hashed));
  }
  k.resize(kBlock, '\0');
  std::string inner(kBlock, '\0');
  std::string outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(static_cast<uint8_t>(k[i]) ^ 0x36);
    outer[i] = static_cast<char>(static_cast<uint8_t>(k[i]) ^ 0x5c);
  }
  const Sha256Digest first = Sha256Of(inner, message);
  const Sha256Digest result = Sha256Of(outer, AsBytes(first));
  std::fill(k.begin(), k.end(), '\0');
  std::fill(inner.begin(), inner.end(), '\0');
  std::fill(outer.begin(), outer.end(), '\0');
  return result;
}

Text HexText(const Sha256Digest& digest) { return HexText(AsBytes(digest)); }

}  // namespace zelkor::host
