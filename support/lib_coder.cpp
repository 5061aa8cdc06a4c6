// LIB_Coder: CDATA wrapping, URL-style coding, Base64, byte strings and the
// index letter. The ciphers are in lib_coder_cipher.cpp, MD5 in
// lib_coder_md5.cpp.
#include "support/lib_coder.h"

#include <algorithm>
#include <array>

#include "host/codepage.h"
#include "host/errors.h"

namespace zelkor {
namespace {

constexpr char16_t kHexUpper[] = u"0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The codes that EnCode writes as %XX (128 is the code page's byte 0x80).
bool IsEscapedCode(int32_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 128);
}

// One group of 1 to 3 bytes as 4 Base64 characters at out.
void Base64Group(const uint8_t* b, size_t n, char16_t* out) {
  const uint32_t v = uint32_t(b[0]) << 16 | uint32_t(n > 1 ? b[1] : 0) << 8 | uint32_t(n > 2 ? b[2] : 0);
  out[0] = char16_t(kBase64Alphabet[v >> 18 & 63]);
  out[1] = char16_t(kBase64Alphabet[v >> 12 & 63]);
  out[2] = n > 1 ? char16_t(kBase64Alphabet[v >> 6 & 63]) : u'=';
  out[3] = n > 2 ? char16_t(kBase64Alphabet[v & 63]) : u'=';
}

// The 6-bit value of a Base64 byte; 0 for anything outside the alphabet,
// "=" included.
const std::array<uint8_t, 256>& Base64Values() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kBase64Alphabet[i])] = i;
    return t;
  }();
  return table;
}

// Four Base64 values to three bytes.
void Base64Ungroup(const uint8_t* q, uint8_t* out) {
  out[0] = static_cast<uint8_t>(q[0] << 2 | q[1] >> 4);
  out[1] = static_cast<uint8_t>((q[1] & 15) << 4 | q[2] >> 2);
  out[2] = static_cast<uint8_t>((q[2] & 3) << 6 | q[3]);
}

// Bytes to text: a lead byte and the byte after it are one double-byte
// character, every other byte a character of its own.
Text Bytes2Text(const uint8_t* b, size_t n) {
  Text out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] < 0x80) {
      out.push_back(char16_t(b[i]));
    } else if (!host::IsLeadByte(b[i])) {
      out.push_back(host::AnsiChar(b[i]));
    } else {
      if (i + 1 == n) throw host::ScriptError(host::kInvalidProcedureCall);
      out.push_back(host::AnsiChar(b[i] << 8 | b[i + 1]));
      ++i;
    }
  }
  return out;
}

}  // namespace

Text LIB_Coder::XML_EnCode(const Text& strer) const {
  if (strer.find_first_of(u"\"'&<>\n\r") == Text::npos) return strer;
  return u"<![CDATA[" + strer + u"]]>";
}

Text LIB_Coder::XML_DnCode(const Text& strer) const {
  if (strer.size() >= 12 && host::LCase(TextView(strer).substr(0, 9)) == u"<![cdata[" &&
      TextView(strer).substr(strer.size() - 3) == u"]]>") {
    return strer.substr(9, strer.size() - 12);
  }
  return strer;
}

Text LIB_Coder::EnCode(const Text& strer) const {
  Text out;
  out.reserve(strer.size());
  for (char16_t ch : strer) {
    const int32_t c = ch < 0x80 ? ch : host::AnsiCodeSigned(ch);
    if (c == 32) {
      out.push_back(u'+');
    } else if (IsEscapedCode(c)) {
      out.push_back(u'%');
      out.push_back(kHexUpper[c >> 4]);
      out.push_back(kHexUpper[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

Text LIB_Coder::DeCode(const Text& strer) const {
  Text t = host::Replace(strer, u"+", u" ");
  if (t.find(u'%') == Text::npos) return t;
  // One pass per code, in this order: a pass may create the escape that a
  // later pass decodes.
  for (int32_t c = 32; c <= 128; ++c) {
    if (c != 32 && c != 48 && !IsEscapedCode(c)) continue;
    const char16_t escape[] = {u'%', kHexUpper[c >> 4], kHexUpper[c & 15], 0};
    if (t.find(escape) == Text::npos) continue;
    t = host::Replace(t, escape, Text(1, host::AnsiChar(c)));
  }
  return t;
}

Text LIB_Coder::Trim0Text(Text t) {
  while (!t.empty() && t.back() == 0) t.pop_back();
  return t;
}

Variant LIB_Coder::Trim0(const Text& strer) const { return Variant(Trim0Text(strer)); }

Text LIB_Coder::Base64Encode(const Text& strer) const {
  const std::string bytes = host::ToAnsi(strer);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  Text out((bytes.size() + 2) / 3 * 4, u'\0');
  for (size_t i = 0, o = 0; i < bytes.size(); i += 3, o += 4) {
    Base64Group(b + i, std::min<size_t>(3, bytes.size() - i), out.data() + o);
  }
  return out;
}

Text LIB_Coder::Base64Decode(const Text& strer) const {
  try {
    const std::string bytes = host::ToAnsi(strer);
    const auto& values = Base64Values();
    // A group of 2 or 3 characters at the end counts as a whole group; a
    // single character left over is ignored.
    size_t groups = bytes.size() / 4;
    if (bytes.size() % 4 >= 2) ++groups;
    std::string out(groups * 3 + 1, '\0');
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    for (size_t g = 0; g < groups; ++g) {
      uint8_t q[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < 4 && g * 4 + k < bytes.size(); ++k) q[k] = values[static_cast<uint8_t>(bytes[g * 4 + k])];
      Base64Ungroup(q, o + g * 3);
    }
    return Bytes2Text(o, out.size());
  } catch (const host::ScriptError&) {
    return Text();
  }
}

Text LIB_Coder::Byte2Str(TextView strer) const {
  std::string bytes;
  bytes.reserve(strer.size() * 2);
  for (char16_t c : strer) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return Byte2Str(std::string_view(bytes));
}

Text LIB_Coder::Byte2Str(std::string_view bytes) const {
  return Bytes2Text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

Text LIB_Coder::CodeABC(const Text& strer) const {
  const Text t = host::Trim(strer);
  if (t.empty()) return u"-";
  const char16_t ch = t[0];
  if (ch >= u'0' && ch <= u'9') return Text(1, ch);
  if (ch >= u'A' && ch <= u'Z') return Text(1, ch);
  if (ch >= u'a' && ch <= u'z') return Text(1, char16_t(ch - 32));

  // GB2312 level 1 is ordered by pinyin: the first code of each initial.
  struct Range {
    int32_t from, to;
    char16_t letter;
  };
  static constexpr Range kRanges[] = {
      {45217, 45252, u'A'}, {45253, 45760, u'B'}, {45761, 46317, u'C'}, {46318, 46825, u'D'},
      {46826, 47009, u'E'}, {47010, 47296, u'F'}, {47297, 47613, u'G'}, {47614, 48118, u'H'},
      {48119, 49061, u'J'}, {49062, 49323, u'K'}, {49324, 49895, u'L'}, {49896, 50370, u'M'},
      {50371, 50613, u'N'}, {50614, 50621, u'O'}, {50622, 50905, u'P'}, {50906, 51386, u'Q'},
      {51387, 51445, u'R'}, {51446, 52217, u'S'}, {52218, 52697, u'T'}, {52698, 52979, u'W'},
      {52980, 53640, u'X'}, {53641, 54480, u'Y'}, {54481, 62289, u'Z'},
  };
  // A double-byte code becomes unsigned; a one-byte code lands above 65535
  // and matches no row.
  const int32_t c = host::AnsiCodeSigned(ch) + 65536;
  for (const Range& r : kRanges) {
    if (c >= r.from && c <= r.to) return Text(1, r.letter);
  }
  return u"-";
}

}  // namespace zelkor
