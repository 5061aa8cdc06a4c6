// LIB_Search: conditions and URL parts from search words.
#include "components/lib_search.h"

#include <gtest/gtest.h>

#include <string>

#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// A search object as a page sets it up: defaults, the example columns.
LIB_Search Page() {
  LIB_Search s;
  s.init();
  // fields lists the columns a search may use, and its first entry is the fallback for a keyword
  // search on an unknown column. fields_num names those that can be compared as bare numbers.
  s.fields = u"title,content,id,price";
  s.fields_num = u"id,price";
  return s;
}

TEST(LibSearch, KeywordIsTrimmedFoldedAndSplit) {
  LIB_Search s = Page();
  s.keyword(u"  red   car ");
  EXPECT_EQ(s.keyword(), u"red car");
  EXPECT_EQ(s.topic(u"a red car"), u"a <font color=#ff0000><b>red</b></font> <font color=#ff0000><b>car</b></font>");
  s.keyword(u"   ");
  EXPECT_EQ(s.keyword(), u"red car");  // a blank text changes nothing
  s.space = u",";
  s.keyword(u"a,,,b");
  EXPECT_EQ(s.keyword(), u"a,b");
  // Without a separator the text stays one word, so "x y" gives a single like condition instead of
  // two joined ones.
  s.space.clear();
  s.keyword(u"x y");
  s.sea_field = u"title";
  EXPECT_EQ(s.sql_keyword(), u"(title like '%x y%')");
}

TEST(LibSearch, KeywordConditions) {
  // The term picks both the comparison and the joining word. land and lor put the wildcard after
  // the word, rand and ror before it; the first of each pair joins with and, the second with or.
  // On a numeric column an empty term uses the first word alone ("5 7" gives id=5), while >= uses
  // each word. middle takes the first two words as bounds and ex turns the range inside out; an
  // equals sign in front makes the first bound inclusive, one behind the second. So "10 20 30"
  // with =middle gives price>=10 And price<20, and 30 is ignored.
  const struct {
    const char16_t* words;
    const char16_t* field;
    const char16_t* term;
    const char16_t* sql;
    const char16_t* field_after;
  } cases[] = {
      {u"red car", u"title", u"", u"(title like '%red%' and title like '%car%')", u"title"},
      {u"red car", u"title", u"OR", u"(title like '%red%' or title like '%car%')", u"title"},
      {u"a b", u"title", u"exact", u"(title='a' and title='b')", u"title"},
      {u"red car", u"title", u"land", u"(title like 'red%' and title like 'car%')", u"title"},
      {u"red car", u"title", u"ror", u"(title like '%red' or title like '%car')", u"title"},
      {u"red car", u"title", u"lor", u"(title like 'red%' or title like 'car%')", u"title"},
      {u"red car", u"title", u"rand", u"(title like '%red' and title like '%car')", u"title"},
      {u"red", u"author", u"", u"(title like '%red%')", u"title"},
      {u"red", u"Content", u"", u"(title like '%red%')", u"title"},
      {u"red", u"content", u"", u"(content like '%red%')", u"content"},
      // Only a single column of the list counts as a choice.
      {u"red", u"title,content", u"", u"(title like '%red%')", u"title"},
      {u"5 7", u"id", u"", u"(id=5)", u"id"},
      {u"5 7", u"id", u">=", u"(id>=5 and id>=7)", u"id"},
      {u"5 x", u"id", u"", u"(id like '%5%' and id like '%x%')", u"id"},
      {u"10 20", u"price", u"middle", u"(price>10 And price<20)", u"price"},
      {u"10 20", u"price", u"=ex=", u"(price<=10 And price>=20)", u"price"},
      {u"10 20 30", u"price", u"=middle", u"(price>=10 And price<20)", u"price"},
      {u"10 20", u"price", u"ex=", u"(price<10 And price>=20)", u"price"},
      {u"10 abc", u"price", u"middle", u"(price like '%10%' and price like '%abc%')", u"price"},
      {u"10", u"price", u"middle", u"(price=10)", u"price"},
      {u"o'neil", u"title", u"", u"(title like '%o''neil%')", u"title"},
  };
  // One word that is no number sends the whole condition back to quoted like patterns: "5 x" on id
  // compares 5 as text too. A range term with a single word falls back to plain equality.
  for (const auto& c : cases) {
    // Each case needs a fresh object, because sql_keyword() writes the column it settled on back
    // into sea_field.
    LIB_Search s = Page();
    s.keyword(c.words);
    s.sea_field = c.field;
    s.sea_term = c.term;
    EXPECT_EQ(s.sql_keyword(), c.sql) << host::ToUtf8(c.words) << " " << host::ToUtf8(c.term);
    // Column names are compared with case: Content is not in the list, so the search moves to
    // title and the field says so afterwards.
    EXPECT_EQ(s.sea_field, c.field_after);
  }
  LIB_Search s = Page();
  s.sea_term = u"OR";
  s.keyword(u"red");
  // sqlc set to 0 leaves out the outer parentheses, for a caller that adds its own.
  s.sqlc = 0;
  EXPECT_EQ(s.sql_keyword(), u"title like '%red%'");
  EXPECT_EQ(s.sea_term, u"or");
  LIB_Search none = Page();
  EXPECT_EQ(none.sql_keyword(), u"");
  // With no words at all key_isnum() is still true, so a true result does not prove that a number
  // was given.
  EXPECT_TRUE(none.key_isnum());
}

TEST(LibSearch, DateRangeOnAnAllowedColumnOnly) {
  // Each bound is tested by itself, and one that is no date is dropped: "x" with "2006-02-01
  // 10:00" leaves only the upper limit, and two bad bounds leave no condition. The column must
  // match a list entry exactly, case included. Unlike the keyword search there is no fallback
  // column here, so AddTime or an empty name gives an empty text.
  const struct {
    const char16_t* field;
    const char16_t* start;
    const char16_t* end;
    const char16_t* sql;
  } cases[] = {
      {u"addtime", u"2006-1-1", u"2006-1-31", u"(addtime between '2006-1-1' and '2006-1-31')"},
      {u"addtime", u"2006-1-1", u"", u"(addtime>='2006-1-1')"},
      {u"addtime", u"x", u"2006-02-01 10:00", u"(addtime<='2006-02-01 10:00')"},
      {u"addtime", u"x", u"y", u""},
      {u"addtime", u"2006-1-1' or '1'='1", u"2006-1-2", u"(addtime<='2006-1-2')"},
      {u"addtime)or(1", u"2006-1-1", u"2006-1-2", u""},
      {u"secret", u"2006-1-1", u"2006-1-2", u""},  // a column the page did not allow
      {u"AddTime", u"2006-1-1", u"2006-1-2", u""},
      {u"", u"2006-1-1", u"2006-1-2", u""},
  };
  for (const auto& c : cases) {
    LIB_Search s = Page();
    // Page() does not list addtime, so without this line the good cases would give no condition
    // either.
    s.fields += u",addtime";
    s.tim_field = c.field;
    s.tim_start = c.start;
    s.tim_end = c.end;
    EXPECT_EQ(s.sql_time(), c.sql) << host::ToUtf8(c.field) << " " << host::ToUtf8(c.start);
  }
}

TEST(LibSearch, SearchJoinsWithWhatThePageHolds) {
  LIB_Search s = Page();
  s.inc_sql = u"hide=0";
  s.inc_url = u"list.asp?";
  s.keyword(u"red car");
  s.sea_field = u"title";
  s.search();
  // The held condition and the new one each get parentheses, so an or inside one of them cannot
  // change how the joining and binds.
  EXPECT_EQ(s.inc_sql, u"(hide=0) and (title like '%red%' and title like '%car%')");
  // The blank between the words becomes a plus sign, an empty term is still written, and the
  // closing & lets the next part be appended directly.
  EXPECT_EQ(s.inc_url, u"list.asp?keyword=red+car&sea_field=title&sea_term=&");
  EXPECT_EQ(s.old_sql, u"hide=0");
  EXPECT_EQ(s.old_url, u"list.asp?");

  // With a date range: both parts, and replacing instead of adding.
  LIB_Search t = Page();
  t.fields += u",addtime";
  t.inc_sql = u"hide=0";
  t.inc_url = u"a.asp?";
  t.keyword(u"中 x");
  t.sea_term = u"OR";
  t.tim_field = u"addtime";
  t.tim_start = u"2006-1-1";
  t.tim_end = u"bad";
  // The first argument 0 replaces the held texts, so hide=0 and a.asp? vanish; the second, 1, puts
  // where in front. The URL carries the values as settled by the search: sea_field is the fallback
  // title, the term is in lower case, and the bad end date is empty.
  t.search(0, 1);
  EXPECT_EQ(t.inc_sql, u" where (title like '%中%' or title like '%x%') and (addtime>='2006-1-1')");
  EXPECT_EQ(t.inc_url, u"keyword=中+x&sea_field=title&sea_term=or&tim_start=2006-1-1&tim_end=&");
}

TEST(LibSearch, WhereAndParentheses) {
  LIB_Search s = Page();
  s.search(1, 1);
  // The word where is written even when there is no condition, so the caller has to append one.
  EXPECT_EQ(s.inc_sql, u" where ");
  LIB_Search t = Page();
  t.sqlc = 0;
  // A held text that already begins with where gets no second one.
  t.inc_sql = u"where a=1";
  t.search(1, 1);
  EXPECT_EQ(t.inc_sql, u"where a=1");
  LIB_Search u = Page();
  u.inc_sql = u"where a=1";
  u.search(1, 1);
  EXPECT_EQ(u.inc_sql, u"(where a=1)");

  // The third argument 1 asks for a closing &, which is not doubled when the part already ends in
  // one; an empty part adds nothing.
  EXPECT_EQ(s.url_plus(u"a?", u"b=1", 1), u"a?b=1&");
  EXPECT_EQ(s.url_plus(u"a?", u"", 1), u"a?");
  EXPECT_EQ(s.url_plus(u"", u"b=1&", 1), u"b=1&");
  EXPECT_EQ(s.url_plus(u"x", u"b=1"), u"xb=1");
  // The joining word appears only when both sides hold text.
  EXPECT_EQ(s.sql_plus(u"a", u"b", u"or"), u"a or b");
  EXPECT_EQ(s.sql_plus(u"", u"b"), u"b");
  EXPECT_EQ(s.sql_plus(u"a", u""), u"a");
}

TEST(LibSearch, CleaningNumbersAndHighlight) {
  LIB_Search s = Page();
  EXPECT_EQ(s.code_search(u"it's 100% a=b & c"), u"its 100 ab  c");
  EXPECT_EQ(s.code_search(u"keyword", 2), u"keyword");  // no page: the text itself
  // With strt 1 a value must also fit a range close to that of a 32-bit integer: -2147483646
  // passes and -2147483647 does not, though it passes with 0. Fractions and exponents are
  // accepted, but signs of plus, leading blanks and thousands commas are not.
  const struct {
    const char16_t* value;
    uint8_t strt;
    bool ok;
  } nums[] = {
      {u"1e3", 1, true},         {u"1,000", 1, false},      {u" 5", 1, false},  {u"+5", 1, false},
      {u"2147483648", 1, false}, {u"-2147483647", 1, false}, {u"-2147483646", 1, true},
      {u"-2147483647", 0, true}, {u"3.5", 1, true},          {u"1e300", 0, true},  {u"", 1, false},
  };
  for (const auto& n : nums) EXPECT_EQ(LIB_Search::is_num(n.value, n.strt), n.ok) << host::ToUtf8(n.value);

  s.keyword(u"b");
  EXPECT_EQ(s.topic(u"a b c"), u"a <font color=#ff0000><b>b</b></font> c");
  // Words are marked one after the other in the growing result, so the pass for "b" also meets the
  // letter b in the bold tags that the pass for "red" has just put in.
  s.keyword(u"red b");
  EXPECT_EQ(s.topic(u"red"),
            u"<font color=#ff0000><<font color=#ff0000><b>b</b></font>>red</<font color=#ff0000><b>b</b></font>>"
            u"</font>");
  LIB_Search none = Page();
  EXPECT_EQ(none.topic(u"a b"), u"a b");
}

TEST(LibSearch, LoadReadsTheQueryStringOnAPage) {
  test::TempDir dir;
  host::PageHost site({.physical_root = dir.path(), .extra_roots = {}});
  Text sql;
  Text url;
  site.AddPage(u"/s.asp", [&](host::ScriptingContext& ctx) {
    auto s = std::make_shared<LIB_Search>();
    // This ties the object to the request and must come before load(); the plain object at the end
    // skips it and finds no words.
    s->OnStartPage(ctx);
    s->fields = u"title,content,addtime";
    s->sea_term = u"exact";  // set by the page: load keeps it
    s->load();
    s->search();
    sql = s->inc_sql;
    url = s->inc_url;
    // Mode 2 takes the text as a name in the query string and cleans its value: the quote goes,
    // but the blanks are not folded as keyword() does.
    EXPECT_EQ(s->code_search(u"keyword", 2), u" red  cars ");
    s->OnEndPage();
  });
  host::Visitor(site).Get(
      "/s.asp?keyword=+red++cars%27+&sea_field=content&sea_term=or&tim_field=addtime&tim_start=2006-1-1&tim_end=2006-2-1");
  EXPECT_EQ(sql, u"(content='red' and content='cars') and (addtime between '2006-1-1' and '2006-2-1')");
  EXPECT_EQ(url, u"keyword=red+cars&sea_field=content&sea_term=exact&tim_start=2006-1-1&tim_end=2006-2-1&");

  // A plain object (no page hooks) reads no request words.
  LIB_Search plain;
  plain.load();
  EXPECT_EQ(plain.keyword(), u"");
}

}  // namespace
}  // namespace zelkor
