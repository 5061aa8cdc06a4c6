// The system code page: code page 936 (simplified Chinese, double-byte).
//
// Every conversion between Text and bytes in the library goes through here.
// Bytes 0x00-0x80 and 0xFF are one-byte characters (0x80 is the euro sign);
// 0x81-0xFE are lead bytes, each followed by one trail byte (0x40-0x7E or
// 0x80-0xFE). The tables are built once, on first use, from ICU's
// "windows-936-2000" converter; after that every call is table work. The
// tables are never freed, so conversions stay safe in destructors that run
// at process exit.
//
//   host::ToAnsi(u"中A");      // "\xD6\xD0" "A"
//   host::AnsiCode(u'中');      // 0xD6D0 = 54992
//   host::AnsiCodeSigned(u'中'); // 54992 - 65536 = -10544
//   host::DisplayWidth(u"中A"); // 3
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/text.h"

namespace zelkor::host {

// The name the site's pages declare for the code page in their charset
// (browsers read it as the whole code page).
inline constexpr char kPageCharset[] = "gb2312";

// The bytes of t in the code page. A code unit the code page cannot hold
// (lone surrogates and supplementary characters included) becomes one '?'.
std::string ToAnsi(TextView t);
// As ToAnsi, the bytes appended to out.
void AppendAnsi(std::string& out, TextView t);

// The text of bytes in the code page. A lead byte followed by a valid trail
// byte is one character; a lead byte at the end, or followed by a byte that
// cannot be a trail byte, becomes '?' and the following byte is read on its
// own.
Text FromAnsi(std::string_view bytes);

// The unsigned ANSI code of c: 0..255 for a one-byte character, lead * 256 +
// trail for a double-byte one; 63 ('?') when the code page cannot hold c.
int32_t AnsiCode(char16_t c);

// As AnsiCode, but a double-byte code read as a signed 16-bit number
// (always negative, every lead byte being 0x81 or more).
int32_t AnsiCodeSigned(char16_t c);

// The character of an ANSI code: -32768..65535, negative codes being the
// signed form of a double-byte code. A code that is no character (a lone
// lead byte, an unused double-byte code) gives u'?'. Throws
// ScriptError(kInvalidProcedureCall) outside -32768..65535.
char16_t AnsiChar(int32_t code);

// The width of t on a fixed-pitch screen: 2 for each character whose
// unsigned ANSI code is above 255, 1 for every other code unit.
int32_t DisplayWidth(TextView t);

// The number of bytes ToAnsi(t) would give.
int32_t AnsiLength(TextView t);

// The text of bytes that came over the wire (header values, cookies):
// valid UTF-8 is read as UTF-8, anything else in the code page, as the
// classic host read such bytes. Pure ASCII reads the same either way.
Text FromWireBytes(std::string_view bytes);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes of t in the character set named charset (an IANA or ICU name
// such as "gb2312", "utf-8", "iso-8859-1"), for texts that leave the system
// in a set of the page's choosing (mail). A character the set cannot hold
// becomes its substitute ('?' or the set's own). False, with out empty,
// for a name ICU does not know.
bool ToCharset(TextView t, std::string_view charset, std::string& out);

// True for the lead bytes 0x81..0xFE.
inline bool IsLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

}  // namespace zelkor::host
