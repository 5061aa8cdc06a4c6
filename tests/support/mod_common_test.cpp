/*
 * Checks the string helpers of MOD_Common by direct calls with literal inputs; each test stands
 * alone and pins edge cases such as empty keys, letter case and text that is not ASCII.
 */
#include "support/mod_common.h"

#include <gtest/gtest.h>

#include "host/errors.h"

namespace zelkor {
namespace {

TEST(ModCommon, TextReplace) {
  EXPECT_EQ(MOD_Common::text_replace(u"aXbXc", u"X", u"--"), u"a--b--c");
  EXPECT_EQ(MOD_Common::text_replace(u"aaa", u"aa", u"b"), u"ba");  // no overlap
  EXPECT_EQ(MOD_Common::text_replace(u"aA", u"a", u"b"), u"bA");    // exact case
  EXPECT_EQ(MOD_Common::text_replace(u"abc", u"", u"x"), u"");      // empty search: empty result
  EXPECT_EQ(MOD_Common::text_replace(u"", u"a", u"x"), u"");
  // A number is searched in its text form: 1212 becomes "1212" and both 1s turn into 3. Null gets
  // no such form and throws.
  EXPECT_EQ(MOD_Common::text_replace(Variant(1212), u"1", u"3"), u"3232");
  EXPECT_THROW(MOD_Common::text_replace(Variant::Null(), u"a", u"b"), host::ScriptError);
}

TEST(ModCommon, TagReplaceFillsOnlyItsFlag) {
  EXPECT_EQ(MOD_Common::tag_replace(u"page {$page} of {$pages}", u"page", 3), u"page 3 of {$pages}");
  EXPECT_EQ(MOD_Common::tag_replace(u"{$a}{$a}{$A}", u"a", u"x"), u"xx{$A}");
}

TEST(ModCommon, ListValue) {
  const struct {
    const char16_t* list;
    const char16_t* key;
    const char16_t* p1;
    const char16_t* p2;
    const char16_t* value;
  } cases[] = {
      {u"a=1&B=2&b=3", u"b", u"&", u"=", u"2"},  // first match, any case
      {u"a=1&B=2&b=3", u"c", u"&", u"=", u""},
      {u"abc=1", u"ab", u"&", u"=", u""},  // the separator must follow the key
      {u"x=1;y=a=b;z=", u"y", u";", u"=", u"a=b"},
      {u"x=1;y=a=b;z=", u"z", u";", u"=", u""},
      {u"x=%41", u"x", u";", u"=", u"%41"},  // not decoded
      {u"", u"x", u";", u"=", u""},
      {u"x=1", u"", u";", u"=", u""},
  };
  // In the cases above a value runs from the first separator to the next delimiter, so key y in
  // "x=1;y=a=b;z=" yields "a=b".
  for (const auto& k : cases) {
    EXPECT_EQ(MOD_Common::list_value(k.list, k.key, k.p1, k.p2), k.value) << host::ToUtf8(k.list);
  }
}

// The space becomes "+" and "&" becomes "%26", while the Chinese character passes through as it
// is.
TEST(ModCommon, UrlEncode) { EXPECT_EQ(MOD_Common::url_encode(u"a b&中"), u"a+b%26中"); }

}  // namespace
}  // namespace zelkor
