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
#include "host/digest.h"

namespace zelkor {
namespace {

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

host::Md5State Md5Digest(TextView t) {
  host::Md5State st;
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
    host::Md5Transform(st, block);
  }
  const size_t rest = n - k;
  uint8_t tail[128] = {};
  Md5Words(t.substr(k), tail);
  tail[rest] |= 0x80;
  const size_t tail_len = rest + 8 < 64 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(n) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  host::Md5Transform(st, tail);
  if (tail_len == 128) host::Md5Transform(st, tail + 64);
  return st;
}

}  // namespace

Variant LIB_Coder::md5(const Variant& strer, const Text& strt) const {
  host::Md5State st;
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
