// Request readers and validators, run on a page object of the in-process
// host against real requests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/cms_main.h"
#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

using host::HostRequest;

// A site whose one page runs `page` on a started page object.
class ReadersTest : public ::testing::Test {
 protected:
  // The page is registered once and calls whatever `page_` holds when a request arrives, so a test
  // can send many requests with different bodies. The ini file has to be in the folder before the
  // first page object starts.
  ReadersTest() : site_({.physical_root = dir_.path(), .extra_roots = {}}) {
    dir_.Put("common/Zelkor_CMS_common.ini", "[Zelkor_CMS]\r\n");
    site_.AddPage(u"/t.asp", [this](host::ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      page_(*cms);
      cms->OnEndPage();
    });
  }

  // `query` goes out as it stands, without a question mark and already percent-encoded, so a blank
  // is written %20 or a plus sign.
  void Get(const std::string& query, std::function<void(CMS_Main&)> page) {
    HostRequest r;
    r.path = "/t.asp";
    r.query = query;
    Send(r, std::move(page));
  }

  // `body` must already be URL-encoded, and the content type is what marks it as form fields. An
  // empty `referer` sends no such header at all, which is a case of its own for the post check.
  void Post(const std::string& body, std::function<void(CMS_Main&)> page, const std::string& referer = "") {
    HostRequest r;
    r.method = "POST";
    r.path = "/t.asp";
    r.body = body;
    r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    if (!referer.empty()) r.headers.push_back({"Referer", referer});
    Send(r, std::move(page));
  }

  // The body runs inside `Run`, before this returns, so a test's lambda may capture its locals by
  // reference. The status check turns a page that broke off with an error into a failure; without
  // it, expectations that were never reached would pass unseen. A failed ASSERT leaves only this
  // function, not the test that called it.
  void Send(const HostRequest& r, std::function<void(CMS_Main&)> page) {
    page_ = std::move(page);
    const host::HostResponse resp = site_.Run(r);
    ASSERT_EQ(resp.status, 200) << resp.body;
  }

  // Declared before `site_`, whose initialiser reads its path. Destruction runs the other way
  // round, so the host is gone before its folder.
  test::TempDir dir_;
  host::PageHost site_;
  std::function<void(CMS_Main&)> page_;
};

TEST_F(ReadersTest, NumberTests) {
  Get("", [](CMS_Main& cms) {
    // With `strt` 1 a whole number must lie between -2147483646 and 2147483647, and one outside
    // fails both tests; `strt` 0 lifts that range. So 3000000000 is refused with 1 and accepted
    // with 0. Fractions are treated apart: 2147483647.5 is still a number with `strt` 1, though
    // never a whole one.
    const struct {
      Variant value;
      uint8_t strt;
      bool is_int, is_num;
    } cases[] = {
        {u"-12", 1, true, true},
        {u"007", 1, true, true},
        {u" 12", 1, false, false},
        {u"+5", 1, false, false},
        {u"1.0", 1, false, true},
        {u"1e3", 1, false, true},
        {u"1,000", 1, false, false},
        {u"&H10", 1, false, false},
        {u"", 1, false, false},
        {Variant::Null(), 1, false, false},
        {u"abc", 1, false, false},
        {u"-2147483646", 1, true, true},
        {u"-2147483647", 1, false, false},
        {u"-2147483647", 0, true, true},
        {u"2147483647", 1, true, true},
        {u"2147483648", 1, false, false},
        {u"3000000000", 1, false, false},
        {u"3000000000", 0, true, true},
        {u"2147483647.5", 1, false, true},
        {Variant(int32_t{42}), 1, true, true},
        {Variant(2.5), 1, false, true},
    };
    for (const auto& c : cases) {
      // Null has no text form to convert, so the failure message gets a word for it.
      const Text shown = c.value.is_null() ? u"Null" : host::CStr(c.value);
      EXPECT_EQ(cms.is_int(c.value, c.strt), c.is_int) << host::ToUtf8(shown) << " strt " << int(c.strt);
      EXPECT_EQ(cms.is_num(c.value, c.strt), c.is_num) << host::ToUtf8(shown) << " strt " << int(c.strt);
    }
  });
}

TEST_F(ReadersTest, DateTest) {
  Get("", [](CMS_Main& cms) {
    // Month and day may have one digit or two, and a time may follow with or without seconds. 2000
    // is a leap year, so its 29 February exists.
    for (const char16_t* yes : {u"2006-5-16", u"2006-05-16 10:20", u"2006-5-16 7:08:09", u"2000-2-29"}) {
      EXPECT_TRUE(cms.is_date(yes)) << host::ToUtf8(yes);
    }
    // The form alone is not enough: 2006-2-30 and 2001-2-29 are well formed but not in the
    // calendar. The year needs four digits and the separators must be dashes.
    for (const char16_t* no : {u"06-5-16", u"2006/5/16", u"2006-5", u"2006-5-16-1", u"2006-13-1", u"2006-2-30",
                               u"2001-2-29", u"x", u""}) {
      EXPECT_FALSE(cms.is_date(no)) << host::ToUtf8(no);
    }
  });
}

TEST_F(ReadersTest, WholeNumberReaders) {
  // The third argument of `code_int` replaces a negative number only: -5 gives 7, while abc, an
  // empty field and a missing one still give 0. A value outside the range counts as no number, so
  // -2147483647 gives 0 there and not 7. `code_ints` keeps the sign and reaches one further down,
  // to -2147483648.
  const struct {
    const char* query;
    int32_t code_int, code_int7, code_ints, code_id;
  } cases[] = {
      {"id=-5", 0, 7, -5, 0},
      {"id=12", 12, 12, 12, 12},
      {"id=5.0", 0, 0, 0, 0},
      {"id=1e2", 0, 0, 0, 0},
      {"id=%205", 0, 0, 0, 0},
      {"id=abc", 0, 0, 0, 0},
      {"id=", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"id=2147483648", 0, 0, 0, 0},
      {"id=-2147483647", 0, 0, -2147483647, 0},
      {"id=-2147483648", 0, 0, -2147483647 - 1, 0},
  };
  for (const auto& c : cases) {
    // The second argument 2 makes the readers take the name as a query field.
    Get(c.query, [&](CMS_Main& cms) {
      EXPECT_EQ(cms.code_int(u"id", 2), c.code_int) << c.query;
      EXPECT_EQ(cms.code_int(u"id", 2, 7), c.code_int7) << c.query;
      EXPECT_EQ(cms.code_ints(u"id", 2), c.code_ints) << c.query;
      EXPECT_EQ(cms.code_id(u"id"), c.code_id) << c.query;
    });
  }
  Get("", [](CMS_Main& cms) {
    EXPECT_EQ(cms.code_int(u"42"), 42);  // strt 0: the text itself
    EXPECT_EQ(cms.code_int(u""), 0);
  });
}

TEST_F(ReadersTest, NumberReaders) {
  Get("n=1e3&m=-2.5", [](CMS_Main& cms) {
    // A negative number gives way to the third argument, even when that is negative itself;
    // without one the result is 0, as two lines below.
    EXPECT_EQ(cms.code_num(u"-2", 0, -0.5), -0.5);
    EXPECT_EQ(cms.code_nums(u"-2"), -2);
    EXPECT_EQ(cms.code_num(u"-2"), 0);
    EXPECT_EQ(cms.code_num(u"n", 2), 1000);
    EXPECT_EQ(cms.code_num(u"m", 2), 0);
    EXPECT_EQ(cms.code_nums(u"m", 2), -2.5);
    // `code_num` holds whole numbers to the 32-bit range and gives 0 beyond it, whereas
    // `code_nums` lets the same text through as a double.
    EXPECT_EQ(cms.code_num(u"3000000000"), 0);
    EXPECT_EQ(cms.code_nums(u"3000000000"), 3000000000.0);
    EXPECT_EQ(cms.code_num(u"x"), 0);
  });
}

TEST_F(ReadersTest, ListReadersOnAFormField) {
  // A blank, 3, a comma, a blank, 4, a blank, a comma, x, two commas, -1, a
  // comma, a blank and 5.
  Post("sel_id=+3%2C+4+%2Cx%2C%2C-1%2C+5", [](CMS_Main& cms) {
    // Both lists lose their blanks and empty items. Only `code_selid` also drops x, as it keeps
    // whole numbers alone; the sign of -1 is no obstacle.
    EXPECT_EQ(cms.code_selid(), u"3,4,-1,5");
    EXPECT_EQ(cms.code_sel(u"sel_id"), u"3,4,x,-1,5");
  });
  // A field given several times reads as its values joined by ", ".
  Post("sel_id=3&sel_id=x&sel_id=4&sel_id=2147483648&sel_id=", [](CMS_Main& cms) {
    // The joined text is "3, x, 4, 2147483648, ". 2147483648 is one past the largest 32-bit number
    // and drops out of the id list, but stays in the plain one.
    EXPECT_EQ(cms.code_selid(), u"3,4");
    EXPECT_EQ(cms.code_sel(u"sel_id"), u"3,x,4,2147483648");
  });
  Get("sel_id=7,8", [](CMS_Main& cms) {
    EXPECT_EQ(cms.code_selid(), u"");  // the form by default
    EXPECT_EQ(cms.code_selid(u"sel_id", 2), u"7,8");
    EXPECT_EQ(cms.code_selid(u"1, 2", 0), u"1,2");
  });
}

TEST_F(ReadersTest, TextReaders) {
  // `q` decodes to a blank, a'b;c and a blank. Each reader trims the outer blanks.
  Get("q=+a%27b%3Bc+&empty=", [](CMS_Main& cms) {
    EXPECT_EQ(cms.code_query(u"q"), u"a'b;c");
    // With 1 the query reader doubles the quote and also removes the semicolon. The form and admin
    // readers double the quote but keep the semicolon.
    EXPECT_EQ(cms.code_query(u"q", 1), u"a''bc");
    EXPECT_EQ(cms.code_query(u"missing", 1), u"");
    EXPECT_EQ(cms.code_query(u""), u"");
    EXPECT_EQ(cms.code_form(u"q"), u"");
    EXPECT_EQ(cms.code_admin(u"q", 0, 1, 2), u"a''b;c");
    // The limit counts the suffix too: 6 leaves room for four letters and the two dots. Blanks are
    // trimmed before the cut, or they would use up part of the length.
    EXPECT_EQ(cms.code_admin(u"  abcdefghij  ", 6, 0, 0, u".."), u"abcd..");
    EXPECT_EQ(cms.code_admin(Variant::Null()), u"");
    EXPECT_EQ(cms.code_str(Variant::Null()), u"");
    EXPECT_EQ(cms.code_str(Variant()), u"");
    EXPECT_EQ(cms.code_str(Variant(2.5)), u"2.5");
  });
  Post("q=+a%27b%3Bc+", [](CMS_Main& cms) {
    EXPECT_EQ(cms.code_form(u"q", 1), u"a''b;c");
    EXPECT_EQ(cms.code_admin(u"q"), u"a'b;c");
  });
}

TEST_F(ReadersTest, SqlEscape) {
  Get("", [](CMS_Main& cms) {
    // Quotes are doubled even where they already stand in pairs, so a text must pass through only
    // once. Runs of three dollar signs are taken out from the left: in $$x$$$$ the first pair
    // stays, three of the last four go and one remains.
    const struct {
      const char16_t* in;
      const char16_t* out;
    } cases[] = {
        {u"", u""},
        {u"it's", u"it''s"},
        {u"a''b", u"a''''b"},
        {u"x$$$id=1", u"xid=1"},
        {u"$$$$$$", u""},
        {u"$$x$$$$", u"$$x$"},
        {u"a$$b", u"a$$b"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(cms.code_sql(c.in), c.out) << host::ToUtf8(c.in);
      EXPECT_EQ(cms.code_sql(c.in, 0), c.out) << host::ToUtf8(c.in);
    }
  });
}

TEST_F(ReadersTest, RemarkKeepsInnerLinesAndLeadingBlanks) {
  Get("", [](CMS_Main& cms) {
    // Line breaks go from both ends and blanks from the end, but blanks that open the first line
    // of text stay, since they may be an indent.
    EXPECT_EQ(cms.code_remark(u"  word\r\n\r\n", 0, 0, 0), u"  word");
    EXPECT_EQ(cms.code_remark(u"\r\n\r\n", 0, 0, 0), u"");
    EXPECT_EQ(cms.code_remark(u"\r\nl1\r\n it's \r\n", 1, 0, 0), u"l1\r\n it''s");
    EXPECT_EQ(cms.code_remark(u"abcdefghij", 0, 5, 0, u"."), u"abcd.");
  });
  Post("r=%0D%0A++a%0D%0Ab++%0D%0A", [](CMS_Main& cms) { EXPECT_EQ(cms.code_remark(u"r"), u"  a\r\nb"); });
}

TEST_F(ReadersTest, GenuinePostFromThisHostOnly) {
  // The referer must match scheme, host and port, and the host must be followed by the end, a
  // slash, a question mark or a hash. A port that is the scheme's default equals none: 80 for
  // http, 443 for https. The comparison heeds case.
  const struct {
    const char* referer;
    const char* host;  // the Host header; "" sends none (server name and port 80)
    bool https;
    bool expected;
  } cases[] = {
      {"http://localhost/form.asp", "", false, true},
      {"http://localhost", "", false, true},
      {"http://localhost?x=1", "", false, true},
      {"http://localhost#top", "", false, true},
      {"http://localhost:80/form.asp", "", false, true},
      // another port of the host is another site
      {"http://localhost:8080/form.asp", "", false, false},
      {"http://localhost:8080", "", false, false},
      {"http://site.test:8080/form.asp", "site.test:8080", false, true},
      {"http://site.test/form.asp", "site.test:8080", false, false},
      {"http://site.test:81/form.asp", "site.test:8080", false, false},
      {"http://site.test/form.asp", "site.test", false, true},
      {"https://site.test:443/form.asp", "site.test", true, true},
      {"https://site.test/form.asp", "site.test:443", true, true},
      {"http://[::1]:8080/f.asp", "[::1]:8080", false, true},
      {"http://[::1]/f.asp", "[::1]:8080", false, false},
      // look-alikes
      {"http://site.test.evil.example/form.asp", "site.test", false, false},
      {"http://site.test@evil.example/form.asp", "site.test", false, false},
      {"http://localhost.evil.example/form.asp", "", false, false},
      {"http://localhostx/form.asp", "", false, false},
      {"http://localhost:80@evil.example/", "", false, false},
      {"http://localhost:/", "", false, false},
      {"http://LOCALHOST/form.asp", "", false, false},
      {"http://site.test/form.asp", "SITE.TEST", false, false},
      {"HTTP://localhost/form.asp", "", false, false},
      {"https://localhost/form.asp", "", false, false},
      {"https://localhost/form.asp", "", true, true},
      {"http://evil.example/?http://localhost/", "", false, false},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    HostRequest r;
    r.method = "POST";
    r.path = "/t.asp";
    r.https = c.https;
    r.port = c.https ? 443 : 80;
    r.body = "_chk=YES";
    r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    if (*c.referer != '\0') r.headers.push_back({"Referer", c.referer});
    if (*c.host != '\0') r.headers.push_back({"Host", c.host});
    Send(r, [&](CMS_Main& cms) {
      EXPECT_EQ(cms.chk_post(), c.expected) << c.referer << " on " << c.host;
      // Every body here posts `_chk=YES`, so the referer alone decides `chk()`. With 0 the referer
      // is not asked for, and the same post passes in each row.
      EXPECT_EQ(cms.chk(), c.expected) << c.referer << " on " << c.host;
      EXPECT_TRUE(cms.chk(0)) << c.referer;
    });
  }
  Get("_chk=yes", [](CMS_Main& cms) {
    EXPECT_FALSE(cms.chk_post());
    EXPECT_FALSE(cms.chk(0));  // the field must be posted
  });
  Post("_chk=no", [](CMS_Main& cms) { EXPECT_FALSE(cms.chk(0)); }, "http://localhost/");
}

TEST_F(ReadersTest, MemberNameRule) {
  Get("", [](CMS_Main& cms) {
    // Ten of these characters pass and eleven fail, though the fourteen ASCII characters below
    // pass: a wide character weighs more than a narrow one. A second argument of 0 lifts the
    // limit.
    const Text ten(10, u'中');
    const Text eleven(11, u'中');
    EXPECT_TRUE(cms.chk_name(ten));
    EXPECT_FALSE(cms.chk_name(eleven));
    EXPECT_TRUE(cms.chk_name(eleven, 0));
    EXPECT_TRUE(cms.chk_name(u"abc_def.gh-i:j"));
    EXPECT_FALSE(cms.chk_name(u""));
    // Wrapping the literal in `Text` leaves out its closing zero, which a loop over the bare array
    // would also test. Each character stands mid-name, where trimming could not remove it.
    for (char16_t c : Text(u"\"'\t\n\r $%#*@&=<>()[]{}~^/?,;\\!")) {
      EXPECT_FALSE(cms.chk_name(Text(u"ab") + c + u"cd")) << int(c);
    }
  });
}

TEST_F(ReadersTest, PasswordWordAndEmailRules) {
  Get("", [](CMS_Main& cms) {
    // These are 31 characters, so the length limit has to be off for the character set to be
    // tested alone.
    EXPECT_TRUE(cms.chk_pass(u"Ab-9~!@#$%^&*?:;,.+=/\\(){}<>[]_", 0));
    EXPECT_TRUE(cms.chk_pass(u"Secret_123!"));
    EXPECT_FALSE(cms.chk_pass(u"a b"));
    EXPECT_FALSE(cms.chk_pass(u"中文"));
    EXPECT_FALSE(cms.chk_pass(u"\"x"));
    EXPECT_FALSE(cms.chk_pass(Text(21, u'a')));
    EXPECT_TRUE(cms.chk_pass(Text(21, u'a'), 0));
    EXPECT_FALSE(cms.chk_pass(u""));

    EXPECT_TRUE(cms.chk_user(u"Abc_09"));
    EXPECT_FALSE(cms.chk_user(u"a-b"));
    EXPECT_FALSE(cms.chk_user(u"a.b"));
    EXPECT_FALSE(cms.chk_user(Text(21, u'a')));
    EXPECT_TRUE(cms.chk_user(Text(21, u'a'), 0));

    // Exactly one @ with something on either side is required, but no dot: a@b passes.
    const struct {
      const char16_t* address;
      bool ok;
    } emails[] = {
        {u"ME.X@EXAMPLE.COM", true}, {u"a@b", true},       {u"a.@.b", true},          {u"@a.b", false},
        {u"a.b@", false},            {u"a@@b", false},     {u"a@b@c", false},         {u"ab", false},
        {u"a b@c.d", false},         {u"a+b@c.d", false},  {u"中@c.d", false},        {u"", false},
    };
    for (const auto& e : emails) EXPECT_EQ(cms.chk_email(e.address), e.ok) << host::ToUtf8(e.address);
    const Text long_address = Text(46, u'a') + u"@b.cd";  // 51 characters
    EXPECT_FALSE(cms.chk_email(long_address));
    EXPECT_TRUE(cms.chk_email(long_address, 0));
  });
}

// The forbidden-word tables are data files of the site.
TEST_F(ReadersTest, HealthCheckReadsTheForbiddenWordTables) {
  // The second item has an empty word. It must be skipped, since an empty text is found in every
  // name and would forbid even alice.
  dir_.Put("common/data/sys_badword.xcml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n"
           "  <configure>\r\n    <node>item</node>\r\n    <field>word,replace</field>\r\n  </configure>\r\n"
           "  <item>\r\n    <word>badword</word>\r\n    <replace>***</replace>\r\n  </item>\r\n"
           "  <item>\r\n    <word></word>\r\n    <replace>x</replace>\r\n  </item>\r\n</xcml>");
  // Kind 2 forbids the name anywhere inside another, so theADMIN1 fails. Kind 1 forbids the whole
  // name only, so Guest fails and guest2 passes. Case does not matter for either.
  dir_.Put("common/data/sys_holdname.xcml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n"
           "  <configure>\r\n    <node>item</node>\r\n    <field>name,kind</field>\r\n  </configure>\r\n"
           "  <item>\r\n    <name>admin</name>\r\n    <kind>2</kind>\r\n  </item>\r\n"
           "  <item>\r\n    <name>guest</name>\r\n    <kind>1</kind>\r\n  </item>\r\n</xcml>");
  Get("", [](CMS_Main& cms) {
    const struct {
      const char16_t* name;
      bool ok;
    } cases[] = {
        {u"alice", true},      {u"myBadWordname", false}, {u"theADMIN1", false}, {u"Guest", false},
        {u"guest2", true},     {u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.chk_health(c.name), c.ok) << host::ToUtf8(c.name);
  });
}

// The fixture writes only the ini file, so neither table exists here. An empty name is refused all
// the same.
TEST_F(ReadersTest, HealthCheckWithoutTablesForbidsNothing) {
  Get("", [](CMS_Main& cms) {
    EXPECT_TRUE(cms.chk_health(u"anything"));
    EXPECT_FALSE(cms.chk_health(u""));
  });
}

}  // namespace
}  // namespace zelkor
