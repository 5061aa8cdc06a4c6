// Formatters and parameter strings, on a page object of a copy of the
// example site.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/cms_main.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"
#include "host/random.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// Checks the text, number, date and link formatters of CMS_Main inside a real page request. Get
// stores the test's function in page_ and requests /t.asp; the one registered page creates a new
// object, starts it, calls page_ and ends it, so the expectations run during the request. The
// clock stands at 2006-03-05 09:05:07, which makes the results for "now" exact. Tests that depend
// on loaded templates or page slots call Zelkor_CMS_Loader first; the others work on an object
// that was only started.
const char kXcmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n";

class FormattersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    // Replaced after the copy, since the copy refuses to write over an existing file. The titles
    // points, K and W are the units expected from fmt_emoney and fmt_counter below.
    dir_.Put("common/data/sys_unit.xcml",
             std::string(kXcmlHead) +
                 "  <configure>\r\n    <node>item</node>\r\n    <field>id,name,title</field>\r\n  </configure>\r\n"
                 "  <item>\r\n    <id>1</id>\r\n    <name>emoney</name>\r\n    <title>points</title>\r\n  </item>\r\n"
                 "  <item>\r\n    <id>2</id>\r\n    <name>kilo</name>\r\n    <title>K</title>\r\n  </item>\r\n"
                 "  <item>\r\n    <id>3</id>\r\n    <name>wing</name>\r\n    <title>W</title>\r\n  </item>\r\n"
                 "</xcml>");
    // The handler reads page_ when the request comes in, not when it is registered, so one
    // registration serves every Get of a test.
    site_.AddPage(u"/t.asp", [this](host::ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      page_(*cms);
      cms->OnEndPage();
    });
  }

  void Get(const std::string& query, std::function<void(CMS_Main&)> page) {
    // Must be set before the request, which calls it at once.
    page_ = std::move(page);
    const host::HostResponse r = host::Visitor(site_).Get("/t.asp?" + query);
    // An error that escapes the page function would show up here as a status other than 200, with
    // the response body as the message.
    ASSERT_EQ(r.status, 200) << r.body;
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  // Order of declaration matters for these members: scoped_ is built from clock_ and site_ from
  // the path of dir_, so each must come after the one it uses.
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  std::function<void(CMS_Main&)> page_;
};

TEST_F(FormattersTest, TimeLayouts) {
  Get("", [](CMS_Main& cms) {
    // Single-digit month, day and hour show that the layouts pad to two digits.
    const Text t = u"2006-5-6 7:08:09";
    // Numbers without a layout, such as 0 and 99, fall back to layout 1. The pairs from 21 to 28
    // differ only in the break: the odd one uses CR LF, the even one <br>.
    const struct {
      uint8_t strt;
      const char16_t* out;
    } cases[] = {
        {1, u"2006-05-06 07:08:09"},
        {0, u"2006-05-06 07:08:09"},
        {99, u"2006-05-06 07:08:09"},
        {2, u"2006年05月06日 07时08分09秒"},
        {3, u"05-06 07:08"},
        {4, u"2006-05-06"},
        {5, u"2006年05月06日"},
        {6, u"06-05-06"},
        {7, u"05-06"},
        {8, u"07:08"},
        {11, u"20060506070809"},
        {12, u"2006-05-06 07:08"},
        {21, u"2006-05-06\r\n07:08"},
        {22, u"2006-05-06<br>07:08"},
        {23, u"2006-05-06\r\n07:08:09"},
        {24, u"2006-05-06<br>07:08:09"},
        {25, u"2006年05月06日\r\n07时08分"},
        {26, u"2006年05月06日<br>07时08分"},
        {27, u"2006年05月06日\r\n07时08分09秒"},
        {28, u"2006年05月06日<br>07时08分09秒"},
        {44, u"20060506"},
        {66, u"06年05月06日"},
        {77, u"05月06日"},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.time_type(t, c.strt), c.out) << int(c.strt);
    // Empty text stands for the current time, unlike text that is no date, which gives "".
    EXPECT_EQ(cms.time_type(u""), u"2006-03-05 09:05:07");
    EXPECT_EQ(cms.time_type(u"", 44), u"20060305");
    EXPECT_EQ(cms.time_type(u"2006-12-31"), u"2006-12-31 00:00:00");
    EXPECT_EQ(cms.time_type(u"not a date"), u"");
    // The 30th of February has the form of a date but does not exist, so it is refused like any
    // other text.
    EXPECT_EQ(cms.time_type(u"2006-2-30"), u"");
    EXPECT_EQ(host::CStr(cms.fmt_date(u"2006-05-06 10:20")), u"2006-5-6");
    // The added 0.5 is noon; fmt_date drops the time and does not pad month or day.
    EXPECT_EQ(host::CStr(cms.fmt_date(Variant::Date(host::DateSerial(2006, 12, 1) + 0.5))), u"2006-12-1");
    EXPECT_TRUE(host::IsEmpty(cms.fmt_date(u"x")));
    // A plain number is not taken as a date, although dates are stored as numbers too. The result
    // is Empty, not "".
    EXPECT_TRUE(host::IsEmpty(cms.fmt_date(Variant(int32_t{5}))));
  });
}

TEST_F(FormattersTest, RandomValues) {
  Get("", [](CMS_Main& cms) {
    // The draws are random, so only their limits can be checked; the many rounds give a value
    // outside them a chance to appear.
    for (int i = 0; i < 300; ++i) {
      const int16_t n = cms.rand_int(6);
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 6);
      const Text d = cms.rand_date();
      double ole = 0;
      // The parts are read from ole only after a successful parse, so a failure has to stop the
      // page function here.
      ASSERT_TRUE(host::ParseDate(d, ole)) << host::ToUtf8(d);
      const host::DateParts p = host::SplitDate(ole);
      EXPECT_GE(p.year, 1901);
      EXPECT_LE(p.year, 1910);
      // A day of at most 28 in February and 30 elsewhere exists in every month and year.
      EXPECT_LE(p.day, p.month == 2 ? 28 : 30);
    }
    // The range starts at 1, so a limit of 0 still gives 1.
    EXPECT_EQ(cms.rand_int(0), 1);
    EXPECT_EQ(cms.rand_int(1), 1);
    const Text digits = cms.rand_num(8);
    EXPECT_EQ(digits.size(), 8u);
    EXPECT_EQ(digits.find_first_not_of(u"0123456789"), Text::npos);
    EXPECT_EQ(cms.rand_num(Variant(u"x")), u"");
    EXPECT_EQ(cms.rand_num(300), u"");
    EXPECT_EQ(cms.rand_var(0), u"");
    // Mode 2 adds capitals. With even draws from 62 characters, 200 of them without a capital have
    // a chance of (36/62)^200, about 10^-47, so the check for one below does not fail by luck.
    const Text mixed = cms.rand_var(200, 2);
    EXPECT_EQ(mixed.find_first_not_of(u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), Text::npos);
    EXPECT_NE(mixed.find_first_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"), Text::npos);
    const Text lower = cms.rand_var(200);
    EXPECT_EQ(lower.find_first_not_of(u"abcdefghijklmnopqrstuvwxyz0123456789"), Text::npos);
    // Draws within one clock tick still differ.
    EXPECT_NE(cms.rand_var(20), cms.rand_var(20));
  });
}

TEST_F(FormattersTest, ItemValue) {
  Get("", [](CMS_Main& cms) {
    // Each part tests a rule: only the first = separates name from value, the first of two equal
    // names wins, and the blank before pad belongs to the name, so "pad" is not found.
    const Text items = u"Title=a=b;size=3;a=1;a=2; pad=4";
    const struct {
      const char16_t* item;
      const char16_t* out;
    } cases[] = {
        {u"title", u"a=b"}, {u"SIZE", u"3"}, {u"a", u"1"}, {u"pad", u""}, {u"siz", u""}, {u"", u""}, {u"x", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.item_value(items, c.item), c.out) << host::ToUtf8(c.item);
    EXPECT_EQ(cms.item_value(u"", u"a"), u"");
    // Another separator on the same text splits afresh.
    EXPECT_EQ(cms.item_value(u"a=1;b=2$$$c=3", u"b"), u"2$$$c=3");
    // Split at $$$ the parts are "a=1;b=2" and "c=3", so the names are a and c, and b does not
    // exist.
    EXPECT_EQ(cms.item_value(u"a=1;b=2$$$c=3", u"b", u"$$$"), u"");
    EXPECT_EQ(cms.item_value(u"a=1;b=2$$$c=3", u"c", u"$$$"), u"3");
    // Going back to the first separator must not reuse the parts from the calls in between.
    EXPECT_EQ(cms.item_value(u"a=1;b=2$$$c=3", u"b"), u"2$$$c=3");
    EXPECT_EQ(cms.item_value(u"k:v|x:y", u"x", u"|", u":"), u"y");
  });
}

TEST_F(FormattersTest, ItemMod) {
  Get("", [](CMS_Main& cms) {
    // "add" replaces an existing name or appends a new one, while "set" and "mod" only replace, in
    // every place the name occurs. Names match in any letter case and the new spelling is written.
    // Deleting b from the middle leaves its empty place, a=1;;c=3, but deleting the first item
    // leaves no separator in front. "DEL" is not the delete action, so it writes a with an empty
    // value.
    const struct {
      const char16_t* in;
      const char16_t* action;
      const char16_t* var;
      const char16_t* out;
    } cases[] = {
        {u"a=1;b=2;c=3", u"del", u"b", u"a=1;;c=3"},
        {u"a=1;b=2;c=3", u"add", u"d=4", u"a=1;b=2;c=3;d=4"},
        {u"a=1;b=2;c=3", u"add", u"B=9", u"a=1;B=9;c=3"},
        {u"a=1;b=2;c=3", u"set", u"d=4", u"a=1;b=2;c=3"},
        {u"a=1;b=2;c=3", u"set", u"c=x=y", u"a=1;b=2;c=x=y"},
        {u"x;a=1", u"del", u"a", u""},
        {u"a=1;b=2", u"del", u"a", u"b=2"},
        {u"a=1;b=2;a=3", u"mod", u"A=0", u"A=0;b=2;A=0"},
        {u"", u"add", u"d=4", u"d=4"},
        {u"a=1", u"add", u"e", u"a=1;e="},
        {u"a=1", u"DEL", u"a", u"a="},  // only "del" deletes
    };
    for (const auto& c : cases) {
      EXPECT_EQ(host::CStr(cms.item_mod(c.in, c.action, c.var)), c.out)
          << host::ToUtf8(c.in) << " " << host::ToUtf8(c.action) << " " << host::ToUtf8(c.var);
    }
    // Without a name there is nothing to change, and the result is Empty instead of the list.
    EXPECT_TRUE(host::IsEmpty(cms.item_mod(u"a=1", u"add", u"")));
    EXPECT_EQ(host::CStr(cms.item_mod(u"a:1|b:2", u"del", u"a", u"|", u":")), u"b:2");
  });
}

TEST_F(FormattersTest, UrlHelpers) {
  Get("", [](CMS_Main& cms) {
    // A parameter is matched by its whole name in any letter case, so pages is not page. A path
    // whose last segment has no dot is taken as a folder and gets a slash before the question
    // mark; in /a/b.c/list the dot belongs to an earlier segment. The value is inserted without
    // encoding.
    const struct {
      const char16_t* url;
      const char16_t* key;
      const char16_t* value;
      const char16_t* out;
    } cases[] = {
        {u"list.asp?page=2&id=5", u"page", u"3", u"list.asp?page=3&id=5"},
        {u"list.asp?PAGE=2&id=5", u"page", u"3", u"list.asp?page=3&id=5"},
        {u"list.asp?id=5", u"page", u"3", u"list.asp?id=5&page=3"},
        {u"list.asp?pages=1", u"page", u"3", u"list.asp?pages=1&page=3"},
        {u"news", u"page", u"3", u"news/?page=3"},
        {u"news/", u"page", u"3", u"news/?page=3"},
        {u"list.asp", u"page", u"", u"list.asp"},
        {u"list.asp?a=1", u"", u"", u"list.asp?a=1"},
        {u"/a/b.c/list", u"x", u"1", u"/a/b.c/list/?x=1"},
        {u"list.asp?", u"x", u"a b", u"list.asp?x=a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.fmt_url(c.url, c.key, c.value), c.out) << host::ToUtf8(c.url);

    // Only the Chinese character is encoded here, as its two GBK bytes D6 and D0; blank and & stay
    // as they are.
    EXPECT_EQ(cms.fmt_urlencode(u"a b&中"), u"a b&%D6%D0");
    EXPECT_EQ(cms.fmt_urlencode(u""), u"");
    EXPECT_EQ(cms.fmt_urldecode(u"a+b%26c"), u"a b&c");
    EXPECT_EQ(cms.fmt_urlcode(u"a+b%26c"), u"a b&c");
    // Leading blanks are skipped before the first letter is taken and raised to a capital.
    EXPECT_EQ(cms.fmt_abc(u"  apple"), u"A");
  });
}

TEST_F(FormattersTest, Numbers) {
  Get("", [](CMS_Main& cms) {
    // Halves round away from zero, so 2.5 gives 3 and -1.25 gives -1.3, and they do so on the
    // decimal digits: 1.005 gives 1.01. Eight decimals are honoured, while 9 falls back to 2. Text
    // that is no number and 3000000000, which is past the 32-bit range, give zero, and a negative
    // value that rounds to zero loses its sign.
    const struct {
      Variant value;
      uint8_t strn;
      const char16_t* out;
    } nums[] = {
        {Variant(1234.5), 2, u"1234.50"},
        {u"abc", 2, u"0.00"},
        {Variant(1234.5), 9, u"1234.50"},
        {u"3000000000", 2, u"0.00"},
        {u"0.5", 0, u"1"},
        {u"2.5", 0, u"3"},
        {u"1.005", 2, u"1.01"},
        {u"-1.25", 1, u"-1.3"},
        {u"0.004", 2, u"0.00"},
        {u"-0.004", 2, u"0.00"},
        {u".5", 2, u"0.50"},
        {u"999.995", 2, u"1000.00"},
        {u"1e3", 3, u"1000.000"},
        {u"12345678", 8, u"12345678.00000000"},
    };
    for (const auto& c : nums) EXPECT_EQ(cms.fmt_num(c.value, c.strn), c.out) << host::ToUtf8(host::CStr(c.value));
    EXPECT_EQ(cms.fmt_money(u"7"), u"7.00");

    EXPECT_EQ(cms.fmt_percent(u"0.1234"), u"12.34%");
    // 12.5 times 100 is 1250, shown with a group comma and no decimals. The second argument
    // switches the percent sign, the third sets the decimals.
    EXPECT_EQ(cms.fmt_percent(u"12.5", 1, 0), u"1,250%");
    EXPECT_EQ(cms.fmt_percent(u"0.5", 0), u"50.00");
    EXPECT_EQ(cms.fmt_percent(u"0.5", 1, 9), u"50.00%");
    // Unlike fmt_num, a value that is no number gives "" here and not a zero.
    EXPECT_EQ(cms.fmt_percent(u"x"), u"");

    // fmt_price takes the percentage by reference and may change it, hence the variable. 200 at 85
    // percent is 170.
    Variant percent = 85;
    EXPECT_EQ(cms.fmt_price(200, percent), u"170.00");
    percent = 150;
    EXPECT_EQ(cms.fmt_price(200, percent), u"200.00");
    // A percentage with a fraction is not applied: the full price comes back and the variable is
    // set to 0, which the next check reads.
    percent = 8.5;
    EXPECT_EQ(cms.fmt_price(200, percent), u"200.00");
    EXPECT_EQ(host::CStr(percent), u"0");
    percent = u"abc";
    EXPECT_EQ(cms.fmt_price(u"x", percent), u"0.00");
    EXPECT_EQ(host::CStr(percent), u"abc");  // untouched: the price was no number
    EXPECT_EQ(cms.fmt_price(u"19.99"), u"19.99");
  });
}

TEST_F(FormattersTest, SizesAndCounters) {
  Get("", [](CMS_Main& cms) {
    // Sizes step by 1024 and stop at M: 3000000000 / 1048576 is 2,861.02. Counters step at 1000 to
    // K and at 10000 to W, so 1023 is 1.0K but still 1023 B, and 25000 is 2.5W. Whole numbers up
    // to 9007199254740992 are accepted in these rows; the larger one, fractions, other text and
    // Null count as 0.
    const struct {
      Variant value;
      const char16_t* size;
      const char16_t* counter;
    } cases[] = {
        {u"0", u"0 B", u"0"},
        {u"999", u"999 B", u"999"},
        {u"1023", u"1023 B", u"1.0K"},
        {u"1500", u"1.5 K", u"1.5K"},
        {u"1536", u"1.5 K", u"1.5K"},
        {u"25000", u"24.4 K", u"2.5W"},
        {u"1048576", u"1.00 M", u"104.9W"},
        {u"3000000000", u"2,861.02 M", u"300,000.0W"},
        {Variant(5e12), u"4,768,371.58 M", u"500,000,000.0W"},
        {u"9007199254740992", u"8,589,934,592.00 M", u"900,719,925,474.1W"},
        {u"18014398509481984", u"0 B", u"0"},
        {u"1.5", u"0 B", u"0"},
        {Variant(1.5), u"0 B", u"0"},
        {u"abc", u"0 B", u"0"},
        {Variant::Null(), u"0 B", u"0"},
    };
    for (const auto& c : cases) {
      const Text shown = c.value.is_null() ? u"Null" : host::CStr(c.value);
      EXPECT_EQ(cms.fmt_filesize(c.value), c.size) << host::ToUtf8(shown);
      EXPECT_EQ(cms.fmt_counter(c.value), c.counter) << host::ToUtf8(shown);
    }
    Text k;
    Text w = u" wan";
    // 25000 / 10000 is 2.5, followed by the caller's own unit with its leading blank. The K unit
    // is filled in even though this result does not use it.
    EXPECT_EQ(cms.fmt_counter(u"25000", k, w), u"2.5 wan");
    EXPECT_EQ(k, u"K");  // an empty unit is filled in for the caller
    EXPECT_EQ(w, u" wan");
  });
}

TEST_F(FormattersTest, PointsAndDiscounts) {
  // Written before the request so that the loader finds these remarks, which are the texts
  // fmt_discount returns; {$num} is the place for the figure.
  dir_.Put("common/template/chn_shop.xcml",
           std::string(kXcmlHead) +
               "  <configure>\r\n    <node>item</node>\r\n    <field>id,name,remark</field>\r\n  </configure>\r\n"
               "  <item>\r\n    <id>1</id>\r\n    <name>discount_no</name>\r\n    <remark>full price</remark>\r\n"
               "  </item>\r\n"
               "  <item>\r\n    <id>2</id>\r\n    <name>discount_yes</name>\r\n    <remark>{$num} off</remark>\r\n"
               "  </item>\r\n</xcml>");
  Get("", [](CMS_Main& cms) {
    cms.Zelkor_CMS_Loader();
    // The second argument adds to the plain number step by step: 1 the font tag, 2 the unit title
    // from sys_unit, 3 a picture in place of the title.
    EXPECT_EQ(cms.fmt_emoney(u"12.34"), u"12.3");
    EXPECT_EQ(cms.fmt_emoney(u"x", 1), u"<font class=emoney>0.0</font>");
    EXPECT_EQ(cms.fmt_emoney(5, 2), u"<font class=emoney>5.0</font> points");
    const Text icon = cms.fmt_emoney(5, 3);
    // rfind with start 0 can match only at the beginning, so a result of 0 means the text starts
    // this way.
    EXPECT_EQ(icon.rfind(u"<font class=emoney>5.0</font> <img", 0), 0u) << host::ToUtf8(icon);
    EXPECT_NE(icon.find(u"emoney.gif"), Text::npos) << host::ToUtf8(icon);
    // The discount is shown in tenths, 85 as 8.5. A value of 100 and one that is no number both
    // use the discount_no text.
    EXPECT_EQ(cms.fmt_discount(u"85"), u"8.5 off");
    EXPECT_EQ(cms.fmt_discount(u"100"), u"full price");
    EXPECT_EQ(cms.fmt_discount(u"x"), u"full price");
  });
}

TEST_F(FormattersTest, SearchHandOverToThePageSlots) {
  Get("mod=news&keyword=red+car%27&sea_field=content&sea_term=OR&tim_field=addtime&tim_start=2006-1-1&tim_end=x",
      [](CMS_Main& cms) {
        cms.Zelkor_CMS_Loader();
        // Slots 11 and 12 are filled first to show that fmt_search extends the link and the
        // condition it finds there.
        cms.web_set(11, u"?mod=news&");
        cms.web_set(12, u"hide=0");
        cms.fmt_search(u"title,content,addtime", u"id");
        // The quote is gone from the keyword, OR is in lower case, and the end date x, being no
        // date, leaves tim_end empty.
        EXPECT_EQ(host::CStr(cms.web(11)),
                  u"?mod=news&keyword=red+car&sea_field=content&sea_term=or&tim_start=2006-1-1&tim_end=&");
        // The earlier condition keeps its own brackets, each word becomes a like test joined by
        // the chosen term, and only the valid start date adds a bound.
        EXPECT_EQ(host::CStr(cms.web(12)),
                  u"(hide=0) and (content like '%red%' or content like '%car%') and (addtime>='2006-1-1')");
        EXPECT_EQ(host::CStr(cms.web(13)), u"red car");
        EXPECT_EQ(host::CStr(cms.web(14)), u"or");
      });
  // A date column the page does not list stays out of the SQL.
  Get("keyword=5&sea_field=id&tim_field=secret&tim_start=2006-1-1", [](CMS_Main& cms) {
    cms.Zelkor_CMS_Loader();
    cms.fmt_search(u"title,id", u"id");
    // The second argument of fmt_search names id as a column to compare by number, so the keyword
    // 5 gives an equality and not a like test.
    EXPECT_EQ(host::CStr(cms.web(12)), u"(id=5)");
    // The refused date column keeps the date parameters out of the link as well.
    EXPECT_EQ(host::CStr(cms.web(11)), u"keyword=5&sea_field=id&sea_term=&");
  });
  Get("", [](CMS_Main& cms) {
    cms.Zelkor_CMS_Loader();
    cms.fmt_search(u"title", u"");
    // Without a keyword or date no condition is built, so the slot stays empty instead of holding
    // empty brackets.
    EXPECT_EQ(host::CStr(cms.web(12)), u"");
    EXPECT_EQ(host::CStr(cms.web(13)), u"");
  });
}

}  // namespace
}  // namespace zelkor
