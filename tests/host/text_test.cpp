/*
 * Pins down the edge cases of the text helpers: one-based positions, zero for no match, lengths
 * cut to fit, splitting, trimming and UTF-8 conversion. Each test feeds literals to the helpers
 * and shares no state with the others, so their order does not matter.
 */
#include "host/text.h"

#include <gtest/gtest.h>

namespace zelkor::host {
namespace {

TEST(Text, PositionsCountFromOne) {
  EXPECT_EQ(InStr(u"abcabc", u"c"), 3);
  EXPECT_EQ(InStr(4, u"abcabc", u"c"), 6);
  EXPECT_EQ(InStr(u"abc", u"C"), 0);
  EXPECT_EQ(InStr(u"abc", u"C", TextCompare), 3);
  EXPECT_EQ(InStr(u"abc", u""), 1);
  EXPECT_EQ(InStr(9, u"abc", u"a"), 0);
  EXPECT_EQ(InStrRev(u"a/b/c", u"/"), 4);
  EXPECT_EQ(InStrRev(u"abc", u"x"), 0);
  EXPECT_EQ(Mid(u"abcdef", 2, 3), u"bcd");
  EXPECT_EQ(Mid(u"abc", 3), u"c");
  EXPECT_EQ(Mid(u"abc", 4), u"");
  EXPECT_EQ(Left(u"abc", 5), u"abc");
  EXPECT_EQ(Right(u"abc", 2), u"bc");
  EXPECT_EQ(Left(u"abc", -1), u"");
}

TEST(Text, SplitReplaceTrim) {
  EXPECT_TRUE(Split(u"", u",").empty());
  EXPECT_EQ(Split(u"a,,b", u","), (std::vector<Text>{u"a", u"", u"b"}));
  EXPECT_EQ(Split(u"a,", u","), (std::vector<Text>{u"a", u""}));
  EXPECT_EQ(Split(u"aXbxc", u"x", TextCompare), (std::vector<Text>{u"a", u"b", u"c"}));
  EXPECT_EQ(Join({u"a", u"b"}, u"|"), u"a|b");
  // Matches are taken left to right without overlap: the first two letters become b and the last a
  // stays.
  EXPECT_EQ(Replace(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(Replace(u"AbA", u"a", u"x", TextCompare), u"xbx");
  EXPECT_EQ(Replace(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(Trim(u" \ta b\t "), u"\ta b\t");
  EXPECT_EQ(LTrim(u"  a "), u"a ");
  EXPECT_EQ(RTrim(u"  a "), u"  a");
  EXPECT_EQ(LCase(u"AbC\u00C4"), u"abc\u00C4");
  EXPECT_TRUE(EqualsNoCase(u"Zr_Cfg", u"zR_cFG"));
  // With case folded, a sorts before b; by code unit, a (0x61) comes after B (0x42), so the sign
  // flips.
  EXPECT_EQ(StrComp(u"a", u"B", TextCompare), -1);
  EXPECT_EQ(StrComp(u"a", u"B"), 1);
}

TEST(Text, SearchesDoNotMatchHalfACodeUnit) {
  // U+7B7B and U+247B share a byte with "{" (0x7B); U+3D00 with "=".
  const Text t = Text(u"\u7B7B\u247B") + u"{$=x$}" + u"\u3D00" + Text(200, u'a') + u"\u7B7B{";
  EXPECT_EQ(InStr(t, u"{"), 3);
  // U+3D00 is character 9, the 200 letters fill 10 to 209 and U+7B7B is 210, which puts the second
  // brace at 211.
  EXPECT_EQ(InStr(4, t, u"{"), 211);
  EXPECT_EQ(InStr(t, u"="), 5);
  EXPECT_EQ(Split(t, u"{").size(), 3u);
  EXPECT_EQ(Replace(t, u"{", u"[").find(u'{'), Text::npos);
  EXPECT_EQ(Replace(t, u"{", u"[").find(u'\u7B7B'), 0u);
  // Every byte of this text is 0x7B, so a bytewise search would match at once.
  EXPECT_EQ(InStr(Text(100, u'\u7B7B'), u"{"), 0);
}

TEST(Text, Utf8RoundTrip) {
  const Text t = u"a\u4E2D\U0001F600";
  EXPECT_EQ(ToUtf8(t), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(FromUtf8(ToUtf8(t)), t);
  EXPECT_EQ(FromUtf8("\xFF" "a"), u"\uFFFD" u"a");
  EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
}

}  // namespace
}  // namespace zelkor::host
