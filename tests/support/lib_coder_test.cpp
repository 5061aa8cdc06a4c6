/*
 * Pins the results of LIB_Coder's text conversions: CDATA wrapping, percent coding, Base64, bytes
 * to text, index letters, MD5, a password cipher and a digit scrambler. Most tests run a table of
 * inputs with expected outputs, and the paired coders are also checked by round trips. Many values
 * depend on the double-byte code page, where a Chinese character takes two bytes. Error cases go
 * through ErrorOf, whose result is compared with a host error code.
 */
#include "support/lib_coder.h"

#include <gtest/gtest.h>

#include "error_of.h"

#include <functional>

#include "host/errors.h"

namespace zelkor {
namespace {

using test::ErrorOf;

// Builds a new LIB_Coder for each digest, so no state carries over between cases. The empty
// default form gives the full 32 digits.
Text Md5(const Text& t, const Text& form = Text()) { return host::CStr(LIB_Coder().md5(t, form)); }

TEST(LibCoder, ErrTypeIsAlwaysZero) { EXPECT_EQ(LIB_Coder().ErrType(), 0); }

TEST(LibCoder, CdataWrapping) {
  LIB_Coder c;
  // In these cases a markup character, a quote or a line break causes wrapping; other text passes
  // unchanged, so both columns are equal.
  const struct {
    const char16_t* in;
    const char16_t* wrapped;
  } cases[] = {
      {u"", u""},
      {u"plain text", u"plain text"},
      {u"a<b", u"<![CDATA[a<b]]>"},
      {u"\n", u"<![CDATA[\n]]>"},
      {u"say \"x\"", u"<![CDATA[say \"x\"]]>"},
      {u"it's", u"<![CDATA[it's]]>"},
      {u"a&b\r", u"<![CDATA[a&b\r]]>"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.XML_EnCode(k.in), k.wrapped) << host::ToUtf8(k.in);
    EXPECT_EQ(c.XML_DnCode(k.wrapped), k.in) << host::ToUtf8(k.in);
  }
  // The opening mark is matched without case, but the closing "]]>" must be complete, or the text
  // comes back whole.
  EXPECT_EQ(c.XML_DnCode(u"<![cdata[x]]>"), u"x");
  EXPECT_EQ(c.XML_DnCode(u"<![CDATA[]]>"), u"");
  EXPECT_EQ(c.XML_DnCode(u"<![CDATA[x]]"), u"<![CDATA[x]]");
  EXPECT_EQ(c.XML_DnCode(u"<![CDATA[x]"), u"<![CDATA[x]");
}

TEST(LibCoder, EnCode) {
  LIB_Coder c;
  // Unlike common form encoding, "_" is escaped too, while line breaks and double-byte characters
  // pass through as they are.
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"", u""},
      {u"a b&c", u"a+b%26c"},
      {u"50%", u"50%25"},
      {u"~", u"%7E"},
      {u"0", u"0"},
      {u"中\r\n", u"中\r\n"},
      {u"/:@[`{", u"%2F%3A%40%5B%60%7B"},
      {u"\u20AC", u"%80"},  // the code page's byte 0x80
      {u"Az09_", u"Az09%5F"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.EnCode(k.in), k.out) << host::ToUtf8(k.in);
}

TEST(LibCoder, DeCodeRunsOnePassPerCode) {
  LIB_Coder c;
  // Since the codes are replaced one after another, the result of one pass can feed a later one.
  // "%253A" first becomes "%3A" and then ":", but "%2520" stops at "%20" because the pass for
  // blanks is already over. Changing the order of the passes changes these results.
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"", u""},
      {u"a+b%26c", u"a b&c"},
      {u"%2f", u"%2f"},  // lower-case hex is not decoded
      {u"%30", u"0"},
      {u"%31", u"%31"},  // outside the ranges
      {u"%41", u"%41"},
      {u"%20", u" "},
      {u"%2B", u"+"},  // the blank step ran before
      {u"%253A", u":"},
      {u"%2526", u"&"},
      {u"%2520", u"%20"},
      {u"%2541", u"%41"},
      {u"%80", u"\u20AC"},
      {u"%7E%7e", u"~%7e"},
      {u"100%", u"100%"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.DeCode(k.in), k.out) << host::ToUtf8(k.in);
  const Text sample = u"a b/中?&x=1%";
  EXPECT_EQ(c.DeCode(c.EnCode(sample)), sample);
}

TEST(LibCoder, Trim0) {
  LIB_Coder c;
  // Built by count, because a literal converted to Text would end at its first NUL.
  const Text nul(1, u'\0');
  EXPECT_EQ(host::CStr(c.Trim0(u"ab" + nul + nul)), u"ab");
  EXPECT_EQ(host::CStr(c.Trim0(nul + u"a" + nul + u"b")), nul + u"a" + nul + u"b");
  EXPECT_EQ(host::CStr(c.Trim0(u"")), u"");
  // An empty input still gives a text value, not an empty Variant.
  EXPECT_TRUE(c.Trim0(u"").is_text());
}

TEST(LibCoder, Base64) {
  LIB_Coder c;
  const Text nul(1, u'\0');
  // The nuls column is one more than the number of "=" signs. For example, the last text has ten
  // code-page bytes, which need two "=" to fill four groups of three, so three NULs follow.
  const struct {
    const char16_t* text;
    const char16_t* base64;
    int nuls;  // trailing NUL characters that Base64Decode adds
  } cases[] = {
      {u"abc", u"YWJj", 1},
      {u"ab", u"YWI=", 2},
      {u"a", u"YQ==", 3},
      {u"", u"", 1},
      {u"中", u"1tA=", 2},
      {u"中文 abc\r\n", u"1tDOxCBhYmMNCg==", 3},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.Base64Encode(k.text), k.base64) << host::ToUtf8(k.text);
    Text expected = k.text;
    expected.append(k.nuls, u'\0');
    EXPECT_EQ(c.Base64Decode(k.base64), expected) << host::ToUtf8(k.text);
  }
  // A character outside the alphabet counts as 0: "Y!Jj" decodes as "YAJj".
  EXPECT_EQ(c.Base64Decode(u"Y!Jj"), c.Base64Decode(u"YAJj"));
  // A single character left over is ignored.
  EXPECT_EQ(c.Base64Decode(u"YWJjZ"), u"abc" + nul);
}

TEST(LibCoder, Byte2Str) {
  LIB_Coder c;
  // The literal is split before "b" because "\xD0b" would be read as one hex escape.
  EXPECT_EQ(c.Byte2Str(std::string_view("a\xD6\xD0" "b")), u"a中b");
  EXPECT_EQ(c.Byte2Str(std::string_view("")), u"");
  EXPECT_EQ(c.Byte2Str(TextView(u"")), u"");
  // 0x80 is a character of its own, not a lead byte.
  EXPECT_EQ(c.Byte2Str(std::string_view("\x80" "a")), u"\u20ACa");
  // The same bytes carried two to a code unit, low byte first.
  const char16_t packed[] = {char16_t(0xD661), char16_t(0x62D0), 0};
  // Taken low byte first, 0xD661 gives 61 D6 and 0x62D0 gives D0 62, so the double-byte character
  // spans two code units.
  EXPECT_EQ(c.Byte2Str(TextView(packed)), u"a中b");
  // A lead byte at the end, with no second byte after it, raises an error instead of being
  // dropped.
  EXPECT_EQ(ErrorOf([&] { c.Byte2Str(std::string_view("a\xD6")); }), host::kInvalidProcedureCall);
}

TEST(LibCoder, CodeABC) {
  LIB_Coder c;
  // The first character after leading blanks decides. Letters are upper-cased, a digit stands for
  // itself, and a Chinese character gives the initial of its pinyin, as 北 (bei) gives "B". Signs
  // such as "#", the euro and an emoji give "-".
  const struct {
    const char16_t* in;
    const char16_t* letter;
  } cases[] = {
      {u"", u"-"},     {u"   ", u"-"},     {u"  7x", u"7"},  {u"abc", u"A"}, {u"Zoo", u"Z"},
      {u"中国", u"Z"}, {u"北京", u"B"},    {u"#", u"-"},     {u"阿", u"A"},  {u"啊", u"A"},
      {u"人", u"R"},   {u"\u20AC", u"-"},  {u"😀", u"-"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.CodeABC(k.in), k.letter) << host::ToUtf8(k.in);
}

TEST(LibCoderMd5, WorkedExampleInEveryForm) {
  // The forms are cuts of the full digest: "short" is digits 9 to 24, "pay" the first 16 plus the
  // last 8, and "one_1" to "one_4" its four groups of eight. Names are matched with case, and an
  // unknown one gives the full digest.
  const struct {
    const char16_t* form;
    const char16_t* digest;
  } cases[] = {
      {u"", u"900150983cd24fb0d6963f7d28e17f72"},
      {u"short", u"3cd24fb0d6963f7d"},
      {u"pay", u"900150983cd24fb028e17f72"},
      {u"one_1", u"90015098"},
      {u"one_2", u"3cd24fb0"},
      {u"one_3", u"d6963f7d"},
      {u"one_4", u"28e17f72"},
      {u"Short", u"900150983cd24fb0d6963f7d28e17f72"},
      {u"SHORT", u"900150983cd24fb0d6963f7d28e17f72"},
      {u"other", u"900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const auto& k : cases) EXPECT_EQ(Md5(u"abc", k.form), k.digest) << host::ToUtf8(k.form);
}

TEST(LibCoderMd5, MessageRule) {
  // MD5 adds one marker byte and an 8-byte length. 55 bytes therefore fill one 64-byte block
  // exactly, while 56 need a second block.
  const struct {
    Text text;
    const char16_t* digest;
  } cases[] = {
      {u"", u"d41d8cd98f00b204e9800998ecf8427e"},
      // Standard MD5 for one-byte characters, at the block boundary.
      {Text(55, u'a'), u"ef1772b6dff9a122358552954ad0df65"},
      {Text(56, u'a'), u"3b0c8ac703f828b04c6c197006d17218"},
      // Double-byte characters enter sign-extended, not as their two bytes.
      {u"中", u"6cba308f8d5f2b49971dbb43879a078c"},
      {u"a中", u"5ccba97b33a7b638a06b421636e21954"},
      {u"中文abc中文abc中文abc中文abc中文abc中文abc中文abc中文abc中文abc中文abc中文abc中文abc",
       u"6a5b89c0bfcc8e54b326526e29aac78e"},
      // Double-byte characters in the last word of the first block.
      {Text(62, u'x') + u"中北yyy", u"6c588e66c7e928499a2c588da520f4ae"},
  };
  for (const auto& k : cases) EXPECT_EQ(Md5(k.text), k.digest) << host::ToUtf8(k.text);
  EXPECT_EQ(Md5(u"", u"short"), u"8f00b204e9800998");
}

TEST(LibCoderMd5, TakesTheTextFormOfAnyValue) {
  LIB_Coder c;
  // A number is digested as its decimal text and an empty Variant as "", but Null has no text form
  // and raises.
  EXPECT_EQ(host::CStr(c.md5(Variant(12))), Md5(u"12"));
  EXPECT_EQ(host::CStr(c.md5(Variant())), Md5(u""));
  EXPECT_EQ(ErrorOf([&] { c.md5(Variant::Null()); }), host::kInvalidUseOfNull);
  // No length limit: a long text is digested like any other.
  EXPECT_EQ(Md5(Text(100000, u'a')), u"1af6d6f2f682f76f80e606aeaaee1680");
}

TEST(LibCoderCipher, RoundTripWithBase64Layer) {
  LIB_Coder c;
  const Text texts[] = {
      u"a",
      u"hello world",
      u"中文 text\r\nsecond line\r\n",
      u"北京, 上海; \"quoted\" & <tags> ~`!@#$%^*()_+=-",
      Text(1000, u'x') + u"中",
  };
  const Text passwords[] = {u"k", u"shared key", u"中a"};
  for (const Text& p : passwords) {
    for (const Text& t : texts) {
      const Text enc = c.EnCrypt(p, t, 1);
      // The cipher swaps characters one for one after the Base64 step, so the length is that of
      // the Base64 text and the output stays printable.
      EXPECT_EQ(enc.size(), c.Base64Encode(t).size());
      for (char16_t ch : enc) EXPECT_TRUE(ch >= 32 && ch <= 126);
      EXPECT_EQ(c.DeCrypt(p, enc, 1), t) << host::ToUtf8(t);
    }
  }
}

TEST(LibCoderCipher, SameCiphertextFromSeparateObjects) {
  const Text t = u"订单 1024: paid\r\n";
  // Nothing random and no object state may enter the ciphertext, since a separate object must
  // produce and read the same text.
  const Text enc = LIB_Coder().EnCrypt(u"peer key", t);
  EXPECT_EQ(LIB_Coder().EnCrypt(u"peer key", t), enc);
  EXPECT_EQ(LIB_Coder().DeCrypt(u"peer key", enc), t);
  EXPECT_NE(LIB_Coder().EnCrypt(u"other key", t), enc);
  // Pinned: the ciphertext peers compute from the shared constants.
  EXPECT_EQ(LIB_Coder().EnCrypt(u"peer key", u"hello"), u"J\\@1 ;JH");
}

TEST(LibCoderCipher, EmptyPasswordOrText) {
  LIB_Coder c;
  for (uint8_t s : {uint8_t{1}, uint8_t{0}}) {
    // Without a password the text comes back raw, even when the Base64 layer is asked for.
    EXPECT_EQ(c.EnCrypt(u"", u"a\r\n中", s), u"a\r\n中");
    EXPECT_EQ(c.DeCrypt(u"", u"a\r\n中", s), u"a\r\n中");
    EXPECT_EQ(c.EnCrypt(u"key", u"", s), u"");
    EXPECT_EQ(c.DeCrypt(u"key", u"", s), u"");
  }
}

TEST(LibCoderCipher, WithoutBase64OnlyPrintableCharactersSurvive) {
  LIB_Coder c;
  const Text enc = c.EnCrypt(u"key", u"ab\r\n中cd", 0);
  // The line break and the Chinese character are dropped before ciphering, which leaves four of
  // the seven characters.
  EXPECT_EQ(enc.size(), 4u);
  EXPECT_EQ(c.DeCrypt(u"key", enc, 0), u"abcd");
}

TEST(LibCoderCipher, DeCryptSkipsInsertedCharacters) {
  LIB_Coder c;
  const Text enc = c.EnCrypt(u"key", u"some value");
  Text noisy = enc;
  // The later position is filled first so that it still refers to the unchanged ciphertext. The
  // inserted characters must not shift the decoding of those that follow.
  noisy.insert(5, u"\r\n");
  noisy.insert(1, u"中");
  EXPECT_EQ(c.DeCrypt(u"key", noisy), u"some value");
}

TEST(LibCoderCipher, TrailingNulsAreLost) {
  LIB_Coder c;
  // Base64Decode ends its result with NULs of its own, which cannot be told from NULs in the text,
  // so DeCrypt removes both.
  const Text t = Text(u"ab") + Text(2, u'\0');
  EXPECT_EQ(c.DeCrypt(u"key", c.EnCrypt(u"key", t)), u"ab");
}

TEST(LibCoderCipher, NumericPassword) {
  LIB_Coder c;
  EXPECT_EQ(c.NumericPassword(u""), 0);
  // The first character's two products are equal and cancel.
  EXPECT_EQ(c.NumericPassword(u"a"), 0);
  // The second character is multiplied by 2 and by 8, and the products are combined by exclusive
  // or: 196 and 784 give 980.
  EXPECT_EQ(c.NumericPassword(u"ab"), (98 * 2) ^ (98 * 8));
  EXPECT_NE(c.NumericPassword(u"中文"), 0);
  // A double-byte character at a high exponent does not fit 32 bits.
  EXPECT_EQ(ErrorOf([&] { c.NumericPassword(u"aaaaaa中"); }), host::kOverflow);
  // The password is turned into a number here too, so the overflow reaches the caller even for a
  // one-character text.
  EXPECT_EQ(ErrorOf([&] { c.EnCrypt(u"aaaaaa中", u"x"); }), host::kOverflow);
}

TEST(LibCoderScrambler, RoundTrip) {
  LIB_Coder c;
  const Text texts[] = {u"ab", u"abc", u" ~", u"Hello, World!", u"0123456789", u"a b c d e f g",
                        Text(95, u'~')};
  for (const Text& t : texts) {
    const Text s = c.EnCrypt123(t);
    // Two digits for each character plus one key digit, so "ab" gives five digits.
    ASSERT_EQ(s.size(), 2 * t.size() + 1) << host::ToUtf8(t);
    for (char16_t ch : s) EXPECT_TRUE(ch >= u'0' && ch <= u'9');
    EXPECT_EQ(c.DeCrypt123(s), t) << host::ToUtf8(t);
  }
  // Every printable code survives, whatever key digit the length gives.
  for (int len = 2; len <= 8; ++len) {
    for (char16_t ch = 32; ch <= 126; ++ch) {
      const Text t(len, ch);
      EXPECT_EQ(c.DeCrypt123(c.EnCrypt123(t)), t);
    }
  }
}

TEST(LibCoderScrambler, EdgeCases) {
  LIB_Coder c;
  EXPECT_EQ(c.EnCrypt123(u""), u"");
  EXPECT_EQ(c.DeCrypt123(u""), u"");
  // One character outside the printable range is enough to have the whole text returned
  // unscrambled.
  EXPECT_EQ(c.EnCrypt123(u"a\r\nb"), u"a\r\nb");
  EXPECT_EQ(c.EnCrypt123(u"a中"), u"a中");
  // A single character gives three digits, fewer than DeCrypt123 decodes, so it comes back still
  // scrambled. This is why the round trips above start at two characters.
  const Text one = c.EnCrypt123(u"x");
  EXPECT_EQ(one.size(), 3u);
  EXPECT_EQ(c.DeCrypt123(one), one);
  EXPECT_EQ(c.DeCrypt123(u"1234"), u"1234");  // even length
  EXPECT_EQ(c.DeCrypt123(u"123"), u"123");    // too short
  // The key digit sits in the middle, and a non-digit there raises, while a bad pair of digits
  // just gives an empty text.
  EXPECT_EQ(ErrorOf([&] { c.DeCrypt123(u"12x45"); }), host::kTypeMismatch);
  EXPECT_EQ(c.DeCrypt123(u"1a345"), u"");  // a pair that is no number
  EXPECT_EQ(c.DeCrypt123(u"99999"), u"");  // a code above the printable range
}

}  // namespace
}  // namespace zelkor
