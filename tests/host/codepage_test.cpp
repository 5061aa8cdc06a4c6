#include "host/codepage.h"

#include <gtest/gtest.h>

#include "host/errors.h"

namespace zelkor::host {
namespace {

TEST(CodePage, RoundTripsOneAndTwoByteCharacters) {
  EXPECT_EQ(ToAnsi(u"中"), "\xD6\xD0");
  EXPECT_EQ(FromAnsi("\xD6\xD0"), u"中");
  // 0x80 is a character of its own (the euro sign), not a lead byte.
  EXPECT_EQ(FromAnsi("\x80"), u"\u20AC");
  EXPECT_EQ(ToAnsi(u"\u20AC"), "\x80");
  EXPECT_EQ(FromAnsi("a\x80" "b"), u"a\u20ACb");
  const std::string mixed = "A\xD6\xD0\x80 z\xB9\xFA";
  EXPECT_EQ(ToAnsi(FromAnsi(mixed)), mixed);
  EXPECT_EQ(AnsiLength(FromAnsi(mixed)), static_cast<int32_t>(mixed.size()));
}

TEST(CodePage, EveryDoubleByteCodeRoundTrips) {
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string b{static_cast<char>(lead), static_cast<char>(trail)};
      const Text t = FromAnsi(b);
      ASSERT_EQ(t.size(), 1u) << lead << "," << trail;
      if (t == u"?") continue;
      ASSERT_EQ(ToAnsi(t), b) << lead << "," << trail;
    }
  }
}

// Long texts go through a fast path for runs of ASCII: characters outside
// it at every place of a run, and a unit just above ASCII, convert as they
// do one by one; AppendAnsi keeps what the string held.
TEST(CodePage, MixedRunsConvertAsSingleCharacters) {
  const Text odd[] = {u"中", u"\u0080", u"\u00FF", u"\u20AC", u"\U0001F600"};
  for (const Text& o : odd) {
    for (size_t at = 0; at < 20; ++at) {
      const Text t = Text(at, u'a') + o + Text(19 - at, u'~') + o;
      std::string expected;
      for (char16_t c : t) expected += ToAnsi(TextView(&c, 1));
      std::string out = "x";
      AppendAnsi(out, t);
      ASSERT_EQ(out, "x" + expected) << at;
      ASSERT_EQ(ToAnsi(t), expected) << at;
    }
  }
}

TEST(CodePage, UnmappableUnitsBecomeOneQuestionMarkEach) {
  EXPECT_EQ(ToAnsi(u"a\U0001F600b"), "a??b");  // a surrogate pair: two units
  EXPECT_EQ(ToAnsi(u"\u0E01"), "?");            // Thai, outside the code page
  EXPECT_EQ(ToAnsi(Text(1, char16_t(0xD800))), "?");
  EXPECT_EQ(AnsiLength(u"a\U0001F600\u0E01"), 4);
}

TEST(CodePage, BrokenBytesBecomeQuestionMarks) {
  struct Case { std::string bytes; Text text; };
  const Case cases[] = {
      {"\xD6", u"?"},                 // lead byte at the end
      {"a\xD6", u"a?"},
      {"\xD6<b>", u"?<b>"},           // a byte that cannot trail is read on its own
      {"\xD6\x7F", u"?\x7F"},
      {std::string("\xD6\0", 2), Text(u"?\0", 2)},
      {"\xD6\xD0\xD6", u"中?"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromAnsi(c.bytes), c.text) << c.bytes;
}

// Wire bytes: valid UTF-8 as UTF-8, anything else in the code page.
TEST(CodePage, WireBytes) {
  EXPECT_EQ(FromWireBytes("\xE4\xB8\xAD"), u"中");
  EXPECT_EQ(FromWireBytes("\xD6\xD0 x"), u"中 x");
  struct Case { std::string bytes; bool utf8; };
  const Case cases[] = {
      {"", true},
      {"Mozilla/5.0", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE4\xB8", false},          // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},     // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.utf8) << c.bytes;
    EXPECT_EQ(FromWireBytes(c.bytes), c.utf8 ? FromUtf8(c.bytes) : FromAnsi(c.bytes)) << c.bytes;
  }
}

TEST(CodePage, AnsiCodes) {
  EXPECT_EQ(AnsiCode(u'A'), 65);
  EXPECT_EQ(AnsiCodeSigned(u'A'), 65);
  EXPECT_EQ(AnsiCode(u'中'), 0xD6D0);
  EXPECT_EQ(AnsiCodeSigned(u'中'), 0xD6D0 - 0x10000);
  EXPECT_EQ(AnsiCode(u'\u20AC'), 0x80);
  EXPECT_EQ(AnsiCode(u'\u0E01'), 63);
  EXPECT_EQ(AnsiCodeSigned(u'\u0E01'), 63);
}

TEST(CodePage, AnsiChar) {
  EXPECT_EQ(AnsiChar(65), u'A');
  EXPECT_EQ(AnsiChar(0), u'\0');
  EXPECT_EQ(AnsiChar(0x80), u'\u20AC');
  EXPECT_EQ(AnsiChar(0xD6D0), u'中');
  EXPECT_EQ(AnsiChar(0xD6D0 - 0x10000), u'中');
  EXPECT_EQ(AnsiChar(0x81), u'?');    // a lead byte alone
  EXPECT_EQ(AnsiChar(0xD67F), u'?');  // no such trail byte
  EXPECT_EQ(AnsiChar(300), u'?');
  for (int32_t bad : {-32769, 65536}) {
    try {
      AnsiChar(bad);
      ADD_FAILURE() << bad;
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.number(), kInvalidProcedureCall);
    }
  }
}

TEST(CodePage, DisplayWidth) {
  EXPECT_EQ(DisplayWidth(u""), 0);
  EXPECT_EQ(DisplayWidth(u"ab中文c"), 7);
  EXPECT_EQ(DisplayWidth(u"\u20AC"), 1);        // one byte
  EXPECT_EQ(DisplayWidth(u"\u0E01\U0001F600"), 3);  // unmappable: 1 per unit
}

TEST(CodePage, LeadBytes) {
  EXPECT_FALSE(IsLeadByte(0x80));
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_TRUE(IsLeadByte(0xFE));
  EXPECT_FALSE(IsLeadByte(0xFF));
  EXPECT_FALSE(IsLeadByte('A'));
}

}  // namespace
}  // namespace zelkor::host
