// LIB_Coder: the keyed cipher (EnCrypt, DeCrypt, NumericPassword) and the
// keyless digit scrambler (EnCrypt123, DeCrypt123).
#include "support/lib_coder.h"

#include "host/codepage.h"
#include "host/errors.h"
#include "host/random.h"

namespace zelkor {
namespace {

// The cipher constants. Sites that exchange enciphered values must use the
// same ones, so they are fixed here and nowhere else; changing any of them
// makes every stored or exchanged ciphertext unreadable.
//
// Keyed cipher:
//   - kResetValue: the generator is brought to its fixed state with
//     Rnd(kResetValue), then seeded with the folded password.
//   - kScale: a drawn fraction f shifts a character by Int(f * kScale).
//   - the password fold: character k is multiplied by 2^e1 and 2^e2, where
//     e1 = (k * kFoldStep1) mod kFoldBound1 and e2 = (k * kFoldStep2) mod
//     kFoldBound2. Both exponents stay below 24, so a one-byte code (at most
//     255) times its power of two always fits a signed 32-bit number.
// Scrambler:
//   - key digit k = length mod kKeyDigits (0..5) and offset kOffset: for
//     every printable code c (32..126), c - k - kOffset lies in 0..99 and
//     is written as two digits.
constexpr float kResetValue = -1.0f;
constexpr int32_t kScale = 95;
constexpr int32_t kFoldStep1 = 1;
constexpr int32_t kFoldBound1 = 24;
constexpr int32_t kFoldStep2 = 3;
constexpr int32_t kFoldBound2 = 23;
constexpr int32_t kKeyDigits = 6;
constexpr int32_t kOffset = 27;

static_assert(kFoldBound1 <= 24 && kFoldBound2 <= 24, "255 * 2^23 is the largest product that fits");
static_assert(32 - (kKeyDigits - 1) - kOffset >= 0 && 126 - kOffset <= 99, "scrambled codes must be two digits");

constexpr int32_t kFirstPrintable = 32;
constexpr int32_t kLastPrintable = 126;

bool IsPrintable(int32_t c) { return c >= kFirstPrintable && c <= kLastPrintable; }

int32_t CodeOf(char16_t ch) { return ch < 0x80 ? ch : host::AnsiCodeSigned(ch); }

// A generator of the call's own, reset and seeded for a password: two calls
// never share a keystream position.
host::Rnd KeyStream(int32_t seed) {
  host::Rnd rnd;
  rnd.Reset(kResetValue);
  rnd.Seed(static_cast<double>(seed));
  return rnd;
}

int32_t NextShift(host::Rnd& rnd) { return static_cast<int32_t>(static_cast<double>(rnd.Next()) * kScale); }

}  // namespace

int32_t LIB_Coder::NumericPassword(const Text& password) const {
  int32_t result = 0;
  int32_t e1 = 0, e2 = 0;
  for (char16_t ch : password) {
    const int64_t c = CodeOf(ch);
    const int64_t p1 = c * (int64_t{1} << e1);
    const int64_t p2 = c * (int64_t{1} << e2);
    if (p1 < INT32_MIN || p1 > INT32_MAX || p2 < INT32_MIN || p2 > INT32_MAX) {
      throw host::ScriptError(host::kOverflow);
    }
    result ^= static_cast<int32_t>(p1) ^ static_cast<int32_t>(p2);
    e1 = (e1 + kFoldStep1) % kFoldBound1;
    e2 = (e2 + kFoldStep2) % kFoldBound2;
  }
  return result;
}

Text LIB_Coder::EnCrypt(const Text& strpass, const Text& strtext, uint8_t strt) const {
  if (strtext.empty()) return Text();
  if (strpass.empty()) return strtext;
  const Text work = strt == 1 ? Base64Encode(strtext) : strtext;
  host::Rnd rnd = KeyStream(NumericPassword(strpass));
  Text out;
  out.reserve(work.size());
  for (char16_t ch : work) {
    const int32_t c = CodeOf(ch);
    if (!IsPrintable(c)) continue;
    const int32_t r = NextShift(rnd);
    out.push_back(static_cast<char16_t>(((c - 32) + r) % 95 + 32));
  }
  return out;
}

Text LIB_Coder::DeCrypt(const Text& strpass, const Text& strtext, uint8_t strt) const {
  if (strtext.empty()) return Text();
  if (strpass.empty()) return strtext;
  host::Rnd rnd = KeyStream(NumericPassword(strpass));
  Text out;
  out.reserve(strtext.size());
  for (char16_t ch : strtext) {
    const int32_t c = CodeOf(ch);
    if (!IsPrintable(c)) continue;
    const int32_t r = NextShift(rnd);
    const int32_t a = ((c - 32) - r) % 95;  // sign of the dividend: -94..94
    out.push_back(static_cast<char16_t>(a >= 0 ? a + 32 : a + 127));
  }
  if (strt == 1) out = Base64Decode(out);
  return Trim0Text(std::move(out));
}

Text LIB_Coder::EnCrypt123(const Text& strer) const {
  if (strer.empty()) return Text();
  const size_t n = strer.size();
  const int32_t k = static_cast<int32_t>(n % kKeyDigits);
  Text s;
  s.reserve(2 * n);
  for (char16_t ch : strer) {
    const int32_t c = CodeOf(ch);
    if (!IsPrintable(c)) return strer;
    const int32_t v = c - k - kOffset;
    s.push_back(static_cast<char16_t>(u'0' + v % 10));  // the two digits, reversed
    s.push_back(static_cast<char16_t>(u'0' + v / 10));
  }
  Text out = s.substr(0, n);
  out.push_back(static_cast<char16_t>(u'0' + k));
  out.append(s.rbegin(), s.rbegin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

Text LIB_Coder::DeCrypt123(const Text& strer) const {
  if (strer.empty()) return Text();
  if (strer.size() < 4 || strer.size() % 2 == 0) return strer;
  const size_t n = (strer.size() - 1) / 2;
  const char16_t middle = strer[n];
  if (middle < u'0' || middle > u'9') throw host::ScriptError(host::kTypeMismatch);
  const int32_t k = middle - u'0';
  Text s = strer.substr(0, n);
  s.append(strer.rbegin(), strer.rbegin() + static_cast<std::ptrdiff_t>(n));
  Text out;
  out.reserve(n);
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    // The pair is stored reversed: s[i] is the units digit.
    const char16_t units = s[i], tens = s[i + 1];
    if (units < u'0' || units > u'9' || tens < u'0' || tens > u'9') return Text();
    const int32_t c = k + (tens - u'0') * 10 + (units - u'0') + kOffset;
    if (!IsPrintable(c)) return Text();
    out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

}  // namespace zelkor
