/*
 * Checks the RegExp object: a pattern and three flags are set first, then Test, Execute or Replace
 * applies them to a text. Setting a pattern reports nothing; a bad one raises an error at the
 * first use. The tables and cases fix the details of matching, the replacement codes, positions in
 * UTF-16 code units, and how one object behaves when its settings change between calls.
 */
#include "host/regex.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/errors.h"

namespace zelkor::host {
namespace {

RegExp Make(TextView pattern, bool global = false, bool ignore_case = false, bool multiline = false) {
  RegExp re;
  re.Pattern(pattern);
  re.Global(global);
  re.IgnoreCase(ignore_case);
  re.Multiline(multiline);
  return re;
}

// In the x* row an empty match stands before each letter and at the end, which gives four dashes.
// In $0$2$9$x$ the pattern has one group, so $2 and $9 stay as text. With multiline on, a$ matches
// before \r\n as well as at the end.
TEST(RegExp, Replace) {
  const struct {
    const char16_t* pattern;
    bool global, ignore_case, multiline;
    const char16_t* text;
    const char16_t* with;
    const char16_t* result;
  } cases[] = {
      {u"(\\w+)@(\\w+)", true, false, false, u"a@b c@d", u"$2@$1", u"b@a d@c"},
      {u"o", false, false, false, u"foo", u"0", u"f0o"},
      {u"o", true, false, false, u"foo", u"0", u"f00"},
      {u"b", false, false, false, u"abc", u"[$`|$&|$'|$$]", u"a[a|b|c|$]c"},
      {u"(a)|(b)", true, false, false, u"ab", u"<$1$2>", u"<a><b>"},  // unset group is ""
      {u"(a)", false, false, false, u"a", u"$0$2$9$x$", u"$0$2$9$x$"},  // not escapes
      {u"x*", true, false, false, u"abc", u"-", u"-a-b-c-"},            // empty matches
      {u"^a", true, false, true, u"a\r\na", u"b", u"b\r\nb"},
      {u"^a", true, false, false, u"a\r\na", u"b", u"b\r\na"},
      {u"a$", true, false, true, u"a\r\na", u"b", u"b\r\nb"},
      {u"a$", true, false, false, u"a\n", u"b", u"a\n"},  // "$" only at the very end
      {u"abc", true, true, false, u"xABCx", u"-", u"x-x"},
      {u"<.+?>", true, false, false, u"<a><b>", u"[]", u"[][]"},
      {u"a(?=b)", true, false, false, u"ab ac", u"X", u"Xb ac"},
      {u"\\bis\\b", true, false, false, u"this is", u"IS", u"this IS"},
      {u"\\d+\\s\\w", true, false, false, u"12 a 3 b", u"#", u"# #"},
      {u"\\u4e2d", true, false, false, u"中文", u"Z", u"Z文"},
      {u"\\x41", true, false, false, u"ABA", u"-", u"-B-"},
      {u"(a)\\1", true, false, false, u"aaa", u"X", u"Xa"},
      {u"a.c", true, false, false, u"a\nc abc", u"X", u"a\nc X"},
      {u"[^]", true, false, false, u"a\n", u".", u".."},
      {u"\\y", true, false, false, u"xyz", u"_", u"x_z"},  // unknown escape: the letter
  };
  for (const auto& k : cases) {
    RegExp re = Make(k.pattern, k.global, k.ignore_case, k.multiline);
    EXPECT_EQ(re.Replace(k.text, k.with), k.result) << ToUtf8(k.pattern) << " on " << ToUtf8(k.text);
  }
}

TEST(RegExp, ExecuteGivesPositionsAndSubMatches) {
  RegExp re = Make(u"(\\d)(x)?", true);
  const auto m = re.Execute(u"中😀1x 2");
  ASSERT_EQ(m.size(), 2u);
  // The first character is unit 0 and the emoji units 1 and 2, so the digit 1 is at 3 and, after x
  // and a blank, the digit 2 is at 6.
  EXPECT_EQ(m[0].FirstIndex, 3);  // code units: the emoji counts 2
  EXPECT_EQ(m[0].Length, 2);
  EXPECT_EQ(m[0].Value, u"1x");
  ASSERT_EQ(m[0].SubMatches.size(), 2u);
  EXPECT_EQ(CStr(m[0].SubMatches[0]), u"1");
  EXPECT_EQ(CStr(m[0].SubMatches[1]), u"x");
  EXPECT_EQ(m[1].FirstIndex, 6);
  EXPECT_TRUE(IsEmpty(m[1].SubMatches[1]));  // took no part

  re.Global(false);
  EXPECT_EQ(re.Execute(u"1 2 3").size(), 1u);
  EXPECT_TRUE(re.Execute(u"none").empty());
  // An empty pattern matches before a, before b and at the end.
  EXPECT_EQ(Make(u"", true).Execute(u"ab").size(), 3u);
}

// A lone surrogate is not valid UTF-16, yet the dot has to take it as one unit.
TEST(RegExp, SearchesTextsWithLoneSurrogates) {
  const char16_t text[] = {u'a', char16_t(0xD800), u'b', 0};
  RegExp re = Make(u"a.b");
  ASSERT_TRUE(re.Test(text));
  EXPECT_EQ(re.Execute(text)[0].Length, 3);
}

TEST(RegExp, TestIgnoresGlobal) {
  RegExp re = Make(u"b", true);
  EXPECT_TRUE(re.Test(u"abc"));
  // The match ends at 2; a search resumed from there would find no b and return false.
  EXPECT_TRUE(re.Test(u"abc"));  // no position carried between calls
  EXPECT_FALSE(re.Test(u"ac"));
}

TEST(RegExp, BadPatternRaisesOnUse) {
  RegExp re;
  re.Pattern(u"(a");  // setting it is no error
  try {
    re.Test(u"a");
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.number(), 5017);
    EXPECT_EQ(e.description(), u"Syntax error in regular expression");
  }
  EXPECT_THROW(re.Replace(u"a", u"b"), ScriptError);
  // A failed pattern does not spoil the object: a good one set afterwards works.
  re.Pattern(u"(a)");
  EXPECT_TRUE(re.Test(u"a"));
}

// A Test runs before each setter, so a compiled form kept from the earlier settings would give the
// old answer and show up here.
TEST(RegExp, ChangesTakeEffect) {
  RegExp re = Make(u"a");
  EXPECT_FALSE(re.Test(u"A"));
  re.IgnoreCase(true);
  EXPECT_TRUE(re.Test(u"A"));
  re.Pattern(u"b");
  EXPECT_FALSE(re.Test(u"A"));
  re.Pattern(u"^x");
  EXPECT_FALSE(re.Test(u"a\nx"));
  re.Multiline(true);
  EXPECT_TRUE(re.Test(u"a\nx"));

  const RegExp copy = re;
  EXPECT_EQ(copy.Pattern(), u"^x");
  EXPECT_TRUE(copy.IgnoreCase());
  EXPECT_TRUE(copy.Multiline());
}

TEST(RegExp, SeparateObjectsOnSeparateThreads) {
  auto work = [](Text* out) {
    RegExp re = Make(u"(\\d+)", true);
    Text t;
    // Many rounds make the two threads overlap, so state shared between separate objects would
    // have a chance to spoil a result.
    for (int i = 0; i < 2000; ++i) t = re.Replace(u"a1b22c333", u"<$1>");
    *out = t;
  };
  Text r1, r2;
  std::thread a(work, &r1), b(work, &r2);
  a.join();
  b.join();
  EXPECT_EQ(r1, u"a<1>b<22>c<333>");
  EXPECT_EQ(r2, r1);
}

}  // namespace
}  // namespace zelkor::host
