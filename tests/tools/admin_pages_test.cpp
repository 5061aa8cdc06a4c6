// The example site's administration pages through the in-process host:
// sign-in with its alerts, events and new session ids, the limiter of
// failed sign-ins, sign-out, the admin start's redirect, the main page with
// its menu, notes and events, and the category view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/clock.h"
#include "host/database.h"
#include "host/datetime.h"
#include "host/files.h"
#include "host/temp_dir.h"
#include "support/lib_coder.h"

namespace zelkor {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

// Gives each test its own copy of the example site, its own page host and a clock that the test
// moves by hand. Members are built in the order of their declaration, which matters twice: scoped_
// is made from clock_, and site_ takes its root from dir_. In reverse, site_ is destroyed before
// the directory it serves.
class AdminPagesTest : public ::testing::Test {
 protected:
  // Runs once the members exist, so the files are copied into a directory that site_ already has
  // as its root. Registering the pages comes before any visitor can ask for one.
  AdminPagesTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }

  // Posts the form as the sign-in page would, with that page as Referer; a post with a foreign
  // Referer just gets the form again. Name and password go into the body as given, so callers must
  // percent-encode special characters themselves, as in "ad%27min" for a name with a quote.
  static host::HostResponse SignIn(host::Visitor& v, const std::string& user, const std::string& pass) {
    return v.Post("/admin/index.asp", "_chk=yes&username=" + user + "&password=" + pass + "&valcode=",
                  Headers{{"Referer", "http://localhost/admin/index.asp"}});
  }

  // Signing out takes a post with _chk and a Referer from the site. A plain GET of the same
  // address leaves a signed-in visitor signed in.
  static host::HostResponse SignOut(host::Visitor& v) {
    return v.Post("/admin/index.asp?action=logout", "_chk=yes", Headers{{"Referer", "http://localhost/admin/Zelkor_CMS.asp"}});
  }

  // The event rows, newest first, each "account|topic|remark".
  std::vector<Text> Events() {
    // Reads the copy's database over a connection of its own, so it sees what the pages really
    // stored. Sorting by falling e_id makes front() the event written last, which the tests use
    // right after a sign-in.
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    auto rs = conn.Execute(u"select username, e_topic, e_remark, e_sys from db_sys_event order by e_id desc");
    std::vector<Text> rows;
    for (; !rs->eof(); rs->MoveNext()) {
      rows.push_back(host::CStr(rs->field(0)) + u"|" + host::CStr(rs->field(1)) + u"|" + host::CStr(rs->field(2)));
    }
    conn.Close();
    return rows;
  }

  // The clock advances in seconds, so 14 minutes are passed on as 840.
  void Forward(int minutes) { clock_->Advance(minutes * 60.0); }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

constexpr char16_t kWrong[] = u"The account name or the password is wrong.";

TEST_F(AdminPagesTest, FormLinkedFromTheFrontPageWithItsClosingComment) {
  host::Visitor v(site_);
  EXPECT_TRUE(Has(v.Get("/index.asp").BodyText(), u"<a href=\"/admin/index.asp\">Administration</a>"));
  const host::HostResponse r = v.Get("/admin/index.asp");
  const Text body = r.BodyText();
  EXPECT_TRUE(Has(body, u"\r\n<!DOCTYPE html>")) << host::ToUtf8(body);
  EXPECT_TRUE(Has(body, u"<input type=\"hidden\" name=\"_chk\" value=\"yes\">"));
  EXPECT_TRUE(Has(body, u"value=\"\"></p>"));  // no typed value in the flags
  // The closing comment is checked by its fixed words alone, since the figures between them depend
  // on the request.
  EXPECT_TRUE(Has(body, u"</html>\r\n<!-- \r\n"));
  EXPECT_TRUE(Has(body, u" queries, ")) << host::ToUtf8(body);
  EXPECT_TRUE(body.ends_with(u" cache\r\n -->")) << host::ToUtf8(body);
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
}

TEST_F(AdminPagesTest, SignInRenewsTheSessionAndSignOutToo) {
  host::Visitor v(site_);
  v.Get("/contact.asp");  // the form guard stores a session
  // Without an id from before the sign-in, the comparison below would hold for a first session too
  // and show no renewal.
  const std::string before = v.CookieValue(host::PageHost::kSessionCookie);
  ASSERT_FALSE(before.empty());

  // The name in capitals still signs in to the account admin, and the event below keeps the
  // spelling that was typed.
  const host::HostResponse in = SignIn(v, "ADMIN", "admin");
  EXPECT_EQ(in.status, 302);
  EXPECT_EQ(in.Header("Location"), "Zelkor_CMS.asp");
  const std::string signed_in = v.CookieValue(host::PageHost::kSessionCookie);
  EXPECT_NE(signed_in, before);
  EXPECT_EQ(Events().front(), u"ADMIN|Administration|Signed in");

  // The old id names no session: its holder is a visitor without manager.
  host::Visitor old(site_);
  old.SetCookie(host::PageHost::kSessionCookie, before);
  EXPECT_EQ(old.Get("/admin/Zelkor_CMS.asp").Header("Location"), "./");

  const Text main = v.Get("/admin/Zelkor_CMS.asp").BodyText();
  EXPECT_TRUE(Has(main, u"Signed in as Site&nbsp;keeper (admin).")) << host::ToUtf8(main);
  EXPECT_EQ(v.Get("/admin/index.asp").Header("Location"), "Zelkor_CMS.asp");        // already signed in
  EXPECT_EQ(v.Get("/admin/index.asp?action=LogOut").Header("Location"), "Zelkor_CMS.asp");  // no sign-out

  // A plain request signs nobody out; the genuine post does.
  EXPECT_EQ(v.Get("/admin/index.asp?action=logout").Header("Location"), "Zelkor_CMS.asp");
  const host::HostResponse out = SignOut(v);
  EXPECT_EQ(out.Header("Location"), "/");
  // The sign-out changes the id a second time. Both the visitor with the abandoned id and the one
  // who signed out are then sent to the sign-in page, so the manager is gone from the old session
  // and is not carried into a new one.
  EXPECT_NE(v.CookieValue(host::PageHost::kSessionCookie), signed_in);
  host::Visitor stale(site_);
  stale.SetCookie(host::PageHost::kSessionCookie, signed_in);
  EXPECT_EQ(stale.Get("/admin/Zelkor_CMS.asp").Header("Location"), "./");
  EXPECT_EQ(v.Get("/admin/Zelkor_CMS.asp").Header("Location"), "./");
}

TEST_F(AdminPagesTest, FailedSignInsAlertAndWriteOneEventEach) {
  const size_t before = Events().size();
  host::Visitor v(site_);
  struct Case {
    std::string user, pass;
    size_t events;  // rows written
  } cases[] = {
      {"", "admin", 0},               // missing name: result 1
      {"ad%27min", "admin", 0},       // quoted name: result 1
      {"admin", "x%22y", 0},          // quoted password: result 1
      {"admin", "s3cret", 1},         // result 3
      {"retired", "retired", 1},      // hidden account: result 3
      {"nobody", "admin", 1},         // result 3
  };
  // A running total, so a surplus or absent row shows up at the case that caused it. The six cases
  // add 0, 0, 0, 1, 1 and 1, three rows in the end.
  size_t expected = before;
  for (const Case& c : cases) {
    const host::HostResponse r = SignIn(v, c.user, c.pass);
    const Text body = r.BodyText();
    EXPECT_EQ(r.status, 200) << c.user;
    // Every case must give the same alert, whether the name is absent, hidden or unknown or the
    // password is wrong, so the answer does not tell which of them it was.
    EXPECT_TRUE(Has(body, u"alert(\"" + Text(kWrong) + u"\");\r\nhistory.back(1);")) << host::ToUtf8(body);
    expected += c.events;
    EXPECT_EQ(Events().size(), expected) << c.user;
  }
  const std::vector<Text> rows = Events();
  EXPECT_EQ(rows[0], u"nobody|Administration|" + Text(kWrong));
  // "s3cret" was posted as a password and not as a name, so finding it in a row would mean that
  // typed passwords reach the log.
  for (const Text& row : rows) EXPECT_FALSE(Has(row, u"s3cret")) << host::ToUtf8(row);

  // The event cells of the main page are coded.
  SignIn(v, "admin", "admin");
  // The sign-in before this still works because at most two of the failures above name admin; the
  // limiter test needs five to be refused.
  const Text main = v.Get("/admin/Zelkor_CMS.asp").BodyText();
  EXPECT_TRUE(Has(main, u"<td>nobody</td><td>Administration</td><td>The&nbsp;account&nbsp;name")) << host::ToUtf8(main);
}

TEST_F(AdminPagesTest, OtherCaseOfLogoutShowsTheForm) {
  host::Visitor v(site_);
  EXPECT_TRUE(Has(v.Get("/admin/index.asp?action=LOGOUT").BodyText(), u"name=\"_chk\""));
  // A sign-out without a session leaves none behind.
  host::Visitor fresh(site_);
  const host::HostResponse out = SignOut(fresh);
  EXPECT_EQ(out.Header("Location"), "/");
  // An empty result means that the answer sets no session cookie for a visitor who came without
  // one.
  EXPECT_TRUE(out.SetCookie(host::PageHost::kSessionCookie).empty());
}

TEST_F(AdminPagesTest, WrongSafeCodeAlertsAndWritesItsEvent) {
  // The safe code "gate" as its short digest.
  std::string ini;
  // The setting is changed in the test's own copy and before the first request, so the pages of
  // this test meet the new code from the start.
  const Text path = dir_.Path(u"common/Zelkor_CMS_common.ini");
  ASSERT_TRUE(host::ReadFileBytes(path, ini));
  // Replaces the nine characters of "safecode=" by the same key with the digest behind it. Text
  // already following the equals sign would stay behind the digest, so the key must be empty in
  // the example's file. If the key were missing, find would return npos and replace would throw.
  ini.replace(ini.find("safecode="), 9, "safecode=" + host::ToUtf8(LIB_Coder().md5(Variant(Text(u"gate")), u"short").text()));
  host::WriteFileBytes(path, ini);

  host::Visitor v(site_);
  const Headers referer{{"Referer", "http://localhost/admin/index.asp"}};
  // Posts directly because SignIn sends an empty valcode. Name and password are right here, which
  // leaves the code "door" as the one reason for the alert.
  const host::HostResponse r = v.Post("/admin/index.asp", "_chk=yes&username=admin&password=admin&valcode=door", referer);
  EXPECT_TRUE(Has(r.BodyText(), u"alert(\"The safe code is wrong.\");\r\nhistory.back(1);")) << host::ToUtf8(r.BodyText());
  EXPECT_EQ(Events().front(), u"admin|Administration|The safe code is wrong.");
  // The event names the failure but must not record the code that was typed.
  EXPECT_FALSE(Has(Events().front(), u"door"));
  EXPECT_EQ(v.Post("/admin/index.asp", "_chk=yes&username=admin&password=admin&valcode=gate", referer).Header("Location"),
            "Zelkor_CMS.asp");
}

TEST_F(AdminPagesTest, PostFromElsewhereIsNoSignIn) {
  host::Visitor v(site_);
  // SignIn cannot serve here, as it fixes the Referer to the site's own page. The credentials are
  // right, so a refusal can come from the Referer alone.
  const host::HostResponse r = v.Post("/admin/index.asp", "_chk=yes&username=admin&password=admin",
                                      Headers{{"Referer", "http://evil.example/admin/index.asp"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Has(r.BodyText(), u"name=\"_chk\""));  // the form again
}

TEST_F(AdminPagesTest, PostedFieldsAreCutToTwentyColumns) {
  host::Visitor v(site_);
  SignIn(v, "abcdefghijklmnopqrstuvwxyz", "admin");
  // Of the 26 letters the first twenty, a to t, remain. No account has that name, so the sign-in
  // fails and the failure event shows the name as it was cut.
  EXPECT_EQ(Events().front(), u"abcdefghijklmnopqrst|Administration|" + Text(kWrong));
  // Eleven double-byte characters (code page bytes D6 D0) are 22 columns.
  std::string wide;
  for (int i = 0; i < 11; ++i) wide += "%D6%D0";
  SignIn(v, wide, "admin");
  // Ten characters of two columns fill the twenty exactly, so the eleventh is dropped whole.
  EXPECT_EQ(Events().front(), Text(10, u'\u4e2d') + u"|Administration|" + Text(kWrong));
}

TEST_F(AdminPagesTest, TheLimiterRefusesTheRightPasswordUntilTheWindowPasses) {
  host::Visitor v(site_);
  // Five failures for one name from one address use up the allowance. The next attempt has the
  // right password and still gets the usual alert, with status 200 instead of the redirect.
  for (int i = 0; i < 5; ++i) SignIn(v, "admin", "wrong");
  const host::HostResponse refused = SignIn(v, "admin", "admin");
  EXPECT_EQ(refused.status, 200);
  EXPECT_TRUE(Has(refused.BodyText(), kWrong));

  host::Visitor other(site_);
  // The same name from another address signs in at once, so these five failures count for the name
  // and address together and do not lock the account everywhere.
  other.remote_addr = "10.0.0.7";
  EXPECT_EQ(SignIn(other, "admin", "admin").Header("Location"), "Zelkor_CMS.asp");

  // The failures happened at minute 0. At minute 14 the right password is still refused, and at
  // minute 16 it passes, so the window ends between the two. The refused attempt at minute 14 must
  // not start the waiting anew, or the last check would fail.
  Forward(14);
  EXPECT_EQ(SignIn(v, "admin", "admin").status, 200);
  Forward(2);
  EXPECT_EQ(SignIn(v, "admin", "admin").Header("Location"), "Zelkor_CMS.asp");
}

TEST_F(AdminPagesTest, TwentyFailuresFromOneAddressRefuseEveryName) {
  host::Visitor v(site_);
  // Each name fails once, far from the limit for a single name, so what adds up is the total for
  // the address.
  for (int i = 0; i < 19; ++i) SignIn(v, "guess" + std::to_string(i), "x");
  EXPECT_EQ(SignIn(v, "admin", "admin").Header("Location"), "Zelkor_CMS.asp");  // 19 so far; success clears only its name
  // The sign-in page sends a signed-in visitor straight on to the main page, so the manager must
  // be signed out before further failures can be tried. The next one is the twentieth: 19 from the
  // loop and "guess19".
  SignOut(v);
  SignIn(v, "guess19", "x");
  EXPECT_EQ(SignIn(v, "admin", "admin").status, 200);
}

TEST_F(AdminPagesTest, AdminStartSendsToSignInAndNotesRefusedPages) {
  host::Visitor v(site_);
  EXPECT_EQ(v.Get("/admin/class.asp?nsort=article").Header("Location"), "./");
  SignIn(v, "admin", "admin");
  // The channel name arrives as "<b>" and must be coded in the note, or it would act as markup in
  // the page.
  const Text note = v.Get("/admin/Zelkor_CMS.asp?action=main&error=channel&nsort=%3Cb%3E").BodyText();
  EXPECT_TRUE(Has(note, u"The channel \"&lt;b&gt;\" is not set up yet.")) << host::ToUtf8(note);
  EXPECT_TRUE(Has(v.Get("/admin/Zelkor_CMS.asp?error=popedom").BodyText(), u"no permission for that page"));
}

TEST_F(AdminPagesTest, MainPageMenuAndCategoryView) {
  host::Visitor v(site_);
  SignIn(v, "admin", "admin");
  const Text main = v.Get("/admin/Zelkor_CMS.asp").BodyText();
  // Each fragment is searched on its own, so a failure names the part that is missing. The "<ul >"
  // after the Kernel heading carries no style, which is how a block that starts unfolded is
  // written.
  for (const char16_t* part :
       {u"<title>Administration - Zelkor Example Site</title>", u"<div class=\"menu\" id=\"menu_common\">",
        u"<div class=\"menu\" id=\"menu_5_news\"><button type=\"button\" class=\"menu_caption\"", u"\">News</button>",
        u"<li><a href=\"class.asp?nsort=news\" class=h_menu>News: categories</a></li>",
        u"<div class=\"menu\" id=\"menu_manage\"><button type=\"button\"", u"\">Kernel</button><ul >",
        u"<div class=\"edition\">Engine: <a href=\"http://localhost/\" class=h_menu target=_blank>",
        u"All Rights Reserved.</font><br>Processed in "}) {
    EXPECT_TRUE(Has(main, part)) << host::ToUtf8(part) << "\n" << host::ToUtf8(main);
  }
  EXPECT_FALSE(Has(main, u"menu_1_review"));

  const Text view = v.Get("/admin/class.asp?nsort=article&classid=6").BodyText();
  // Category 6 lies under Technique, so that group is marked "tops" and opened, with the chosen
  // entry as "subs", while Site news remains a plain "top".
  for (const char16_t* part : {u"<h2>", u"<li class=\"tops\"><a href=\"class.asp?nsort=article&classid=4\">Technique</a>",
                               u"<li class=\"subs\">\r\n&nbsp;&nbsp;&nbsp;\r\n&nbsp;&nbsp;&nbsp;<a href=\"class.asp?nsort=article&classid=6\">Style sheets</a>",
                               u"<li class=\"top\"><a href=\"class.asp?nsort=article&classid=1\">Site news</a>"}) {
    EXPECT_TRUE(Has(view, part)) << host::ToUtf8(part) << "\n" << host::ToUtf8(view);
  }
  EXPECT_FALSE(Has(view, u"Announcements"));  // another group stays folded

  const Text unknown = v.Get("/admin/class.asp?nsort=%3Cx%3E").BodyText();
  // An unknown channel is answered by a script that leads to the main page with error=channel. The
  // name travels along in that address, and its raw angle brackets must not appear in the page.
  EXPECT_TRUE(Has(unknown, u"location.href=\"Zelkor_CMS.asp?action=main&error=channel&nsort=")) << host::ToUtf8(unknown);
  EXPECT_FALSE(Has(unknown, u"<x>"));
}

TEST_F(AdminPagesTest, EventLogTwentyAtATimeNewestFirst) {
  {
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    // All thirty rows share one time, so their order in the log can come only from the order of
    // insertion. The "<b>" in the remark lets the page checks see that markup is coded.
    for (int i = 1; i <= 30; ++i) {
      conn.Execute(u"insert into db_sys_event (username, e_topic, e_remark, e_tim) values ('admin', 'Test', 'note " +
                   host::NumText(i) + u" <b>', '2006-3-1 8:0:0')");
    }
    conn.Close();
  }
  host::Visitor v(site_);
  EXPECT_EQ(v.Get("/admin/event.asp").Header("Location"), "./");
  SignIn(v, "admin", "admin");  // 1 seed event + 30 + the sign-in: 32
  const Text first = v.Get("/admin/event.asp").BodyText();
  EXPECT_TRUE(Has(first, u"<link rel=\"stylesheet\" href=\"../style/admin.css\">")) << host::ToUtf8(first);
  EXPECT_TRUE(Has(first, u"<td>Signed&nbsp;in</td>"));
  EXPECT_TRUE(Has(first, u"<td>note&nbsp;30&nbsp;&lt;b&gt;</td>"));
  // The newest twenty rows are the sign-in and notes 30 down to 12, so note 11 opens page two. The
  // "&nbsp;" after the number keeps note 1 from matching notes 10 to 19 in the checks below.
  EXPECT_TRUE(Has(first, u"<td>note&nbsp;12&nbsp;"));
  EXPECT_FALSE(Has(first, u"<td>note&nbsp;11&nbsp;"));
  EXPECT_TRUE(Has(first, u"32 events Page | 1/2 |")) << host::ToUtf8(first);
  EXPECT_TRUE(Has(first, u"<a href=\"event.asp?page=2\">2</a>"));
  const Text second = v.Get("/admin/event.asp?page=2").BodyText();
  EXPECT_TRUE(Has(second, u"<td>note&nbsp;11&nbsp;")) << host::ToUtf8(second);
  EXPECT_TRUE(Has(second, u"<td>note&nbsp;1&nbsp;"));
  EXPECT_FALSE(Has(second, u"<td>note&nbsp;12&nbsp;"));
  EXPECT_FALSE(Has(second, u"Signed&nbsp;in"));
  // The main page keeps the last ten and links the log.
  const Text main = v.Get("/admin/Zelkor_CMS.asp").BodyText();
  EXPECT_TRUE(Has(main, u"<a href=\"event.asp\">All events</a>"));
  // Ten rows are the sign-in and notes 30 to 22, which makes note 21 the first that must be
  // absent.
  EXPECT_FALSE(Has(main, u"<td>note&nbsp;21&nbsp;"));
}

}  // namespace
}  // namespace zelkor
