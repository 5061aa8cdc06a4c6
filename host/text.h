// Text and the classic string functions.
//
// Text is UTF-16 (one char16_t per code unit); every length, position and cut
// counts code units. Positions given to and returned by the classic functions
// (InStr, Mid) count from 1, as the script runtime did; 0 means "not found".
//
//   Text t = u"  a,b,,c ";
//   auto parts = host::Split(host::Trim(t), u",");   // {"a", "b", "", "c"}
//   host::InStr(u"abc", u"C", host::TextCompare);    // 3
//
// Letter case here is ASCII letter case: LCase, UCase and the text compares
// fold A-Z and a-z only; every other character compares as itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

using Text = std::u16string;
using TextView = std::u16string_view;

namespace host {

enum CompareMode { BinaryCompare = 0, TextCompare = 1 };

// UTF-8 <-> UTF-16 for literals, file names and libraries that speak UTF-8.
// Invalid UTF-8 bytes become U+FFFD; lone surrogates become U+FFFD in UTF-8.
Text FromUtf8(std::string_view s);
std::string ToUtf8(TextView t);

// Len, Left, Right, Mid (start counts from 1; a start past the end gives "").
inline int32_t Len(TextView t) { return static_cast<int32_t>(t.size()); }
Text Left(TextView t, int32_t n);
Text Right(TextView t, int32_t n);
Text Mid(TextView t, int32_t start);
Text Mid(TextView t, int32_t start, int32_t length);

// InStr: position (from 1) of find in t at or after start, 0 when absent.
// An empty find gives start (when start <= Len(t) + 1).
int32_t InStr(TextView t, TextView find, CompareMode mode = BinaryCompare);
int32_t InStr(int32_t start, TextView t, TextView find, CompareMode mode = BinaryCompare);
// InStrRev: last position of find starting at or before start (-1 = end).
int32_t InStrRev(TextView t, TextView find, int32_t start = -1, CompareMode mode = BinaryCompare);

// Position (from 0) of the first c, or of the first occurrence of find, at
// or after from; npos when absent. The same answers as TextView::find,
// found faster: eight code units a step, and memchr over long texts.
size_t FindChar(TextView t, char16_t c, size_t from = 0);
size_t FindText(TextView t, TextView find, size_t from = 0);
// Position of the first of the characters of chars at or after from, as
// TextView::find_first_of; fast for one to four characters.
size_t FindFirstOf(TextView t, TextView chars, size_t from = 0);

// Replace every occurrence, left to right without overlap. An empty find
// returns t unchanged.
Text Replace(TextView t, TextView find, TextView with, CompareMode mode = BinaryCompare);
// Replace on t itself (letter case counting).
void ReplaceInPlace(Text& t, TextView find, TextView with);

// Split at every delimiter. An empty text gives no parts; an empty delimiter
// gives the whole text as one part.
std::vector<Text> Split(TextView t, TextView delimiter, CompareMode mode = BinaryCompare);
Text Join(const std::vector<Text>& parts, TextView delimiter);

// Trim blanks (U+0020 only).
Text Trim(TextView t);
Text LTrim(TextView t);
Text RTrim(TextView t);

Text LCase(TextView t);
Text UCase(TextView t);
inline char16_t LowerChar(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// StrComp: -1, 0 or 1.
int32_t StrComp(TextView a, TextView b, CompareMode mode = BinaryCompare);
// Equal without regard to ASCII letter case.
bool EqualsNoCase(TextView a, TextView b);
bool StartsWith(TextView t, TextView prefix, CompareMode mode = BinaryCompare);
bool EndsWith(TextView t, TextView suffix, CompareMode mode = BinaryCompare);

Text Space(int32_t n);
Text String(int32_t n, char16_t c);
Text StrReverse(TextView t);

// Blanks, tabs, CR and LF trimmed from both ends.
TextView TrimWhite(TextView t);

// The value of a hexadecimal digit (either letter case); -1 for any other
// character.
int32_t HexDigit(char16_t c);

// Decimal text of a whole number ("-12").
Text NumText(int64_t n);

// The text as data in HTML, between tags or inside a quoted attribute:
// "&", "<", ">", the double quote and the apostrophe become entities.
Text HtmlData(TextView t);
// The same, but the apostrophe stays as it is (Server.HTMLEncode).
Text HtmlText(TextView t);

// A hash for Text and TextView keys of hash tables, cheaper than std::hash
// (which hashes byte by byte) on the short names and expressions it serves;
// equal texts hash alike whatever type holds them.
struct TextHash {
  size_t operator()(TextView t) const noexcept;
};

// Hash and equality of texts without regard to ASCII letter case, for hash
// tables keyed by names that visitors send. The hash takes a seed chosen at
// random once per process, so that nobody can prepare names that all fall
// into one bucket. Both are transparent: a table keyed by Text is searched
// with a TextView without a copy.
struct TextHashNoCase {
  using is_transparent = void;
  size_t operator()(TextView t) const noexcept;
};
struct TextEqualNoCase {
  using is_transparent = void;
  bool operator()(TextView a, TextView b) const noexcept { return EqualsNoCase(a, b); }
};

}  // namespace host

// u"" literals are the normal way to write text; T() takes UTF-8 for the
// places where a std::string is at hand.
inline Text T(std::string_view utf8) { return host::FromUtf8(utf8); }

}  // namespace zelkor
