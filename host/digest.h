// Standard digests over bytes, keyed digests and secret bytes.
//
// LIB_Coder::md5 is the system's own digest over characters; this unit is
// the plain RFC 1321 MD5 over bytes and the RFC 2104 HMAC built on it, for
// values that must be keyed (the sign-in value), SHA-256 and its HMAC (the
// signature of exchange messages), with the helpers that go
// with secrets: random bytes from the operating system, hex text both ways
// and a comparison whose time does not depend on where two texts differ.
//
//   auto mac = host::HmacMd5("key", "The quick brown fox jumps over the lazy dog");
//   host::HexText(mac);                       // "80070713463e7749b90c2dc24911e275"
//   host::SameText(u"abc", u"abd");           // false, in constant time
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/text.h"

namespace zelkor::host {

using Md5Digest = std::array<uint8_t, 16>;

// The MD5 chaining state and its compression of one 64-byte block (RFC
// 1321), for digests whose message and padding are built by their caller.
struct Md5State {
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};
void Md5Transform(Md5State& st, const uint8_t* block);

// MD5 (RFC 1321) of the bytes.
Md5Digest Md5(std::string_view bytes);

// HMAC-MD5 (RFC 2104) of message under key; a key longer than the 64-byte
// block is hashed first, as the RFC says.
Md5Digest HmacMd5(std::string_view key, std::string_view message);

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 (FIPS 180-4) of the bytes.
Sha256Digest Sha256(std::string_view bytes);

// HMAC-SHA256 (RFC 2104) of message under key; a key longer than the
// 64-byte block is hashed first.
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

// Lower-case hexadecimal text of bytes ("0aff").
Text HexText(std::string_view bytes);
Text HexText(const Md5Digest& digest);
Text HexText(const Sha256Digest& digest);

// The bytes of a hexadecimal text (either letter case). False, with out
// left empty, for a text of odd length or with a character that is no hex
// digit.
bool HexBytes(TextView hex, std::string& out);

// True when a and b are equal. The time taken depends on the lengths only,
// not on the position of the first difference.
bool SameText(TextView a, TextView b);

// n bytes from the operating system's random source. Throws
// ScriptError(kPermissionDenied) when the source cannot be read.
std::string SecretBytes(size_t n);

}  // namespace zelkor::host
