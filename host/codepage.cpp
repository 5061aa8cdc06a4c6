/*
 * Converts between UTF-16 text and code page 936 by table lookup. Get asks the ICU converter once
 * about each code unit and keeps both directions in shared tables that are not written again, so
 * later calls need no lock. A character or byte sequence without a mapping becomes '?'. ToCharset
 * bypasses the tables and opens a converter for each call, while FromWireBytes tests the bytes to
 * choose between UTF-8 and the code page.
 */
#include "host/codepage.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/errors.h"

namespace zelkor::host {
namespace {

constexpr uint16_t kNoCode = 0xFFFF;  // no double-byte code is this high
constexpr char16_t kNoChar = 0;       // no byte sequence but 0x00 gives U+0000

struct Tables {
  uint16_t to_ansi[0x10000];     // code unit -> code (kNoCode: unmapped)
  char16_t one_byte[0x100];      // byte -> char (lead bytes: kNoChar)
  char16_t two_byte[0x10000];    // lead * 256 + trail -> char (kNoChar)
};

// 0x7F lies inside the trail range but is not part of it, so a lead byte followed by 0x7F is no
// pair.
bool IsTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Fills the tables from the converter's round-trip mappings only, so that
// ToAnsi(FromAnsi(b)) gives b back for every character.
void Build(Tables& t) {
  for (auto& v : t.to_ansi) v = kNoCode;
  for (auto& v : t.one_byte) v = kNoChar;
  for (auto& v : t.two_byte) v = kNoChar;

  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open("windows-936-2000", &err);
  if (U_FAILURE(err) || cnv == nullptr) {
    // A broken installation: guessing would corrupt every file written.
    throw std::runtime_error(std::string("code page 936 converter unavailable: ") +
                             u_errorName(err));
  }
  // With the stop callbacks an unmapped character makes the conversion fail and its slot keeps the
  // sentinel. ICU's default would write a substitute, which would enter the tables as if it were a
  // real mapping.
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);

  for (uint32_t u = 0; u < 0x10000; ++u) {
    // Half of a surrogate pair is no character by itself. These slots stay unmapped, so a
    // character beyond U+FFFF turns into two '?', one for each half.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const UChar in = static_cast<UChar>(u);
    char out[4];
    err = U_ZERO_ERROR;
    ucnv_resetFromUnicode(cnv);
    const int32_t n = ucnv_fromUChars(cnv, out, sizeof out, &in, 1, &err);
    if (U_FAILURE(err)) continue;
    const auto b0 = static_cast<uint8_t>(out[0]);
    const auto b1 = static_cast<uint8_t>(out[1]);
    if (n == 1 && !IsLeadByte(b0)) {
      t.to_ansi[u] = b0;
      t.one_byte[b0] = in;
    } else if (n == 2 && IsLeadByte(b0) && IsTrailByte(b1)) {
      const uint16_t code = static_cast<uint16_t>(b0 << 8 | b1);
      t.to_ansi[u] = code;
      t.two_byte[code] = in;
    }
    // n == 0: the converter drops some default-ignorable characters; they
    // have no code here.
  }
  ucnv_close(cnv);
  // AppendAnsi copies ASCII as it stands.
  for (uint16_t u = 0; u < 0x80; ++u) {
    if (t.to_ansi[u] != u) throw std::runtime_error("code page 936 converter does not keep ASCII");
  }
}

// Built on first use and never destroyed (see the header).
const Tables& Get() {
  // The language runs this initializer once even when several threads arrive together. If Build
  // throws, the unique_ptr frees the tables and the next call tries again.
  static const Tables* const tables = [] {
    auto t = std::make_unique<Tables>();
    Build(*t);
    return t.release();
  }();
  return *tables;
}

}  // namespace

std::string ToAnsi(TextView t) {
  std::string out;
  AppendAnsi(out, t);
  return out;
}

void AppendAnsi(std::string& out, TextView t) {
  const Tables& tb = Get();
  // At most two bytes a code unit, written in place.
  const size_t start = out.size();
  // Sized for the worst case so that the loop can write through p without growing the string; the
  // last resize cuts off what was not used.
  out.resize(start + t.size() * 2);
  char* p = out.data() + start;
  const char16_t* s = t.data();
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, which the code page keeps as they are, eight at a time.
    if (i + 8 <= n) {
      uint64_t a = 0;
      uint64_t b = 0;
      std::memcpy(&a, s + i, 8);
      std::memcpy(&b, s + i + 4, 8);
      // Each 16-bit lane of the mask covers bits 7 to 15, so the test passes only if all eight
      // units are below 0x80: 0x0041 passes, 0x00E9 sends the loop to the table for one unit.
      if (((a | b) & 0xFF80FF80FF80FF80ULL) == 0) {
        for (int k = 0; k < 8; ++k) p[k] = static_cast<char>(s[i + k]);
        p += 8;
        i += 8;
        continue;
      }
    }
    const uint16_t code = tb.to_ansi[s[i++]];
    if (code == kNoCode) {
      *p++ = '?';
    } else if (code > 0xFF) {
      *p++ = static_cast<char>(code >> 8);
      *p++ = static_cast<char>(code & 0xFF);
    } else {
      *p++ = static_cast<char>(code);
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

Text FromAnsi(std::string_view bytes) {
  const Tables& tb = Get();
  Text out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (!IsLeadByte(b)) {
      const char16_t c = tb.one_byte[b];
      // kNoChar is also the proper result for byte 0, so the byte itself has to tell a real NUL
      // from an unmapped one.
      out.push_back(c == kNoChar && b != 0 ? u'?' : c);
      continue;
    }
    if (i + 1 < n && IsTrailByte(static_cast<uint8_t>(bytes[i + 1]))) {
      const char16_t c = tb.two_byte[b << 8 | static_cast<uint8_t>(bytes[i + 1])];
      out.push_back(c == kNoChar ? u'?' : c);
      ++i;
    } else {
      out.push_back(u'?');  // the next byte, if any, is read on its own
    }
  }
  return out;
}

bool ToCharset(TextView t, std::string_view charset, std::string& out) {
  out.clear();
  if (charset.empty() || charset.find('\0') != std::string_view::npos) return false;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(std::string(charset).c_str(), &err);
  if (U_FAILURE(err) || cnv == nullptr) return false;
  err = U_ZERO_ERROR;
  // A first pass without a buffer only measures: ICU reports an overflow and returns the length
  // needed, so that one error is expected here. The second pass fills exactly that many bytes,
  // leaving no room for a terminator.
  const int32_t need = ucnv_fromUChars(cnv, nullptr, 0, t.data(), static_cast<int32_t>(t.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
    ucnv_close(cnv);
    return false;
  }
  out.resize(static_cast<size_t>(need));
  err = U_ZERO_ERROR;
  ucnv_fromUChars(cnv, out.data(), need, t.data(), static_cast<int32_t>(t.size()), &err);
  ucnv_close(cnv);
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
    out.clear();
    return false;
  }
  return true;
}

int32_t AnsiCode(char16_t c) {
  const uint16_t code = Get().to_ansi[c];
  return code == kNoCode ? 63 : code;
}

int32_t AnsiCodeSigned(char16_t c) {
  const int32_t code = AnsiCode(c);
  // Double-byte codes read as signed 16-bit numbers: 0xB0A1 is 45217 and gives -20319. AnsiChar
  // takes either form back.
  return code > 0xFF ? code - 0x10000 : code;
}

char16_t AnsiChar(int32_t code) {
  if (code < -32768 || code > 65535) throw ScriptError(kInvalidProcedureCall);
  if (code < 0) code += 0x10000;
  const Tables& tb = Get();
  if (code <= 0xFF) {
    const char16_t c = tb.one_byte[code];
    return c == kNoChar && code != 0 ? u'?' : c;
  }
  const char16_t c = tb.two_byte[code];
  return c == kNoChar ? u'?' : c;
}

int32_t DisplayWidth(TextView t) {
  const Tables& tb = Get();
  int32_t w = 0;
  for (char16_t c : t) {
    const uint16_t code = tb.to_ansi[c];
    // An unmapped character counts as one because it is written as a single '?'. That keeps the
    // width equal to the byte count of ToAnsi, which AnsiLength relies on.
    w += (code != kNoCode && code > 0xFF) ? 2 : 1;
  }
  return w;
}

int32_t AnsiLength(TextView t) { return DisplayWidth(t); }

bool IsValidUtf8(std::string_view bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t v = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the
    // rejection.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      v = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<uint8_t>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      v = v << 6 | (cc & 0x3F);
    }
    // Well-shaped sequences can still carry forbidden values: E0 80 80 decodes to 0, too small for
    // three bytes, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000, past the last
    // code point.
    if ((len == 3 && v < 0x800) || (len == 4 && v < 0x10000) || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// UTF-8 is tried first because its strict form rejects much code page text: in C4 E3 the second
// byte is no continuation byte, so the pair goes to FromAnsi. Bytes valid in both encodings are
// read as UTF-8.
Text FromWireBytes(std::string_view bytes) { return IsValidUtf8(bytes) ? FromUtf8(bytes) : FromAnsi(bytes); }

}  // namespace zelkor::host
