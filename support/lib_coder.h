// LIB_Coder: the text codings of the system, its two ciphers and MD5.
//
// Every member works on its arguments alone; an object keeps no state, so
// callers make one and call it at once. Where bytes are involved (URL
// coding, Base64, the ciphers, MD5) a character stands for its ANSI code in
// the system code page (host/codepage.h): 0..255 for a one-byte character,
// the double-byte code read as a signed 16-bit number otherwise.
//
//   LIB_Coder c;
//   c.EnCode(u"a b&c");                       // "a+b%26c"
//   c.Base64Encode(u"中");                    // "1tA="
//   host::CStr(c.md5(u"abc", u"short"));      // "3cd24fb0d6963f7d"
//   c.DeCrypt(u"key", c.EnCrypt(u"key", u"text"));   // "text"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/text.h"
#include "host/variant.h"

namespace zelkor {

class LIB_Coder : public host::Object {
 public:
  // Always 0: no member reports through it.
  int16_t ErrType() const { return 0; }

  // The text wrapped whole in a CDATA section when it holds a double quote,
  // an apostrophe, "&", "<", ">", CR or LF; otherwise (and "") unchanged.
  Text XML_EnCode(const Text& strer) const;
  // The inside of a text that opens with "<![CDATA[" (any letter case) and
  // ends with "]]>"; any other text unchanged.
  Text XML_DnCode(const Text& strer) const;

  // URL-style coding by ANSI code: a blank becomes "+", the codes 33-47,
  // 58-64, 91-96 and 123-128 become "%XX" (upper-case hex); every other
  // character (letters, digits, controls, double-byte characters) stays.
  Text EnCode(const Text& strer) const;
  // The reverse: "+" becomes a blank, then one pass per code (32-48, 58-64,
  // 91-96, 123-128, in that order) replaces "%XX" (upper-case hex only) by
  // its character. Being passes, "%253A" decodes twice (to ":") while
  // "%2520" decodes once (to "%20").
  Text DeCode(const Text& strer) const;

  // Keyed cipher over the printable codes 32..126; strt = 1 puts a Base64
  // layer under it so that any text survives. Characters outside the
  // printable range are dropped. An empty text gives ""; an empty password
  // returns the text unchanged. Overflow (6) for a password whose
  // double-byte characters do not fit the fold (see NumericPassword).
  Text EnCrypt(const Text& strpass, const Text& strtext, uint8_t strt = 1) const;
  // The reverse of EnCrypt with the same password and strt; trailing NUL
  // characters of the result are removed. A wrong password is not detected.
  Text DeCrypt(const Text& strpass, const Text& strtext, uint8_t strt = 1) const;
  // The fold of a password into the keyed cipher's seed (0 for "").
  // Overflow (6) when a character's code times its power of two leaves the
  // signed 32-bit range (only double-byte characters at some positions).
  int32_t NumericPassword(const Text& password) const;

  // Keyless scrambler: a text of L printable characters becomes 2L + 1
  // decimal digits; a text holding any other character is returned as it
  // is, "" gives "".
  Text EnCrypt123(const Text& strer) const;
  // The reverse. A text shorter than 4 characters or of even length is
  // returned unchanged; a pair that is no number or that gives a code
  // outside the printable range gives "". Type mismatch (13) when the middle
  // character is not a digit.
  Text DeCrypt123(const Text& strer) const;

  // The text without its trailing NUL characters (a Variant holding text).
  Variant Trim0(const Text& strer) const;

  // Base64 (standard alphabet, "=" padding) of the text's ANSI bytes.
  Text Base64Encode(const Text& strer) const;
  // The text of the decoded bytes (by the rule of Byte2Str), followed by the
  // NUL characters that the output buffer of 3 bytes a group plus one
  // leaves: "YWJj" gives "abc" and one NUL, "YWI=" "ab" and two. Characters
  // outside the alphabet count as 0; a group of 2 or 3 characters at the end
  // decodes as if padded with "=", a single one is ignored. Never raises; a
  // failure gives "".
  Text Base64Decode(const Text& strer) const;

  // MD5 over the characters of strer's text form, one byte position a
  // character (standard MD5 for texts of one-byte characters; a double-byte
  // character enters as its sign-extended code), in lower-case hex. strt
  // selects the output: "short" B C, "pay" A B D, "one_1".."one_4" one
  // state word, anything else (and "") A B C D. Invalid use of Null (94)
  // for a Null strer.
  Variant md5(const Variant& strer, const Text& strt = Text()) const;

  // Text from a text whose storage carries raw bytes, two to a code unit,
  // low byte first (a byte stream held as text). A byte below 0x81 or 0xFF
  // is a character of its own; a lead byte 0x81..0xFE takes the next byte
  // with it as one double-byte character. Invalid procedure call (5) when
  // the last byte is a lead byte.
  Text Byte2Str(TextView strer) const;
  // The same rule over a byte string (a reply body as bytes).
  Text Byte2Str(std::string_view bytes) const;

  // The index letter of a text: its first non-blank character as a digit,
  // an upper-case Latin letter, the pinyin initial of a GB2312 level-1
  // character, or "-" for anything else and for a blank text.
  Text CodeABC(const Text& strer) const;

 private:
  static Text Trim0Text(Text t);
};

}  // namespace zelkor
