// Manage_login's results and manager keys, Manage_info, the event writer's
// escaping, and the secret kept out of the statement log and debug echo.
#include "admin/admin_fixture.h"
#include "support/lib_coder.h"

namespace zelkor {
namespace {

using test::Has;

class ManageLoginTest : public test::AdminTest {
 protected:
  // Manage_login's result, then the four keys, joined by "|".
  Text Login(const Text& user, const Text& pass, const Text& val, uint8_t strt = 1) {
    Text out;
    // No visitor is passed, so no keys carry over: a refused login after a good one shows four
    // empty keys.
    Page([&](CMS_Main& cms, host::ScriptingContext&) {
      out = host::NumText(cms.Manage_login(user, pass, val, strt));
      for (const char16_t* key : {u"manage_user", u"manage_grade", u"manage_popedom", u"manage_username"}) {
        // Twelve characters keep the expected text short, as the permission string is much longer.
        out += u"|" + host::Left(cms.code_str(cms.session_get(key)), 12);
      }
    });
    return out;
  }
};

TEST_F(ManageLoginTest, ResultsWithoutSafeCode) {
  // Result 0 is a login, 1 an unusable name or password (empty, with a quote, or too wide), 3 no
  // visible manager with that pair. Only 0 writes the session keys. With no safe code set, the
  // third argument is ignored, as the second case shows.
  struct Case {
    const char16_t *user, *pass, *val, *expected;
  } cases[] = {
      {u"admin", u"admin", u"", u"0|admin|10|111111111111|Site keeper"},
      {u"ADMIN", u"admin", u"anything", u"0|admin|10|111111111111|Site keeper"},  // stored name kept
      {u"", u"admin", u"", u"1||||"},
      {u"ad'min", u"admin", u"", u"1||||"},
      {u"admin", u"ad\"min", u"", u"1||||"},
      {u"admin", u"", u"", u"1||||"},
      {u"abcdefghijklmnopqrstu", u"admin", u"", u"1||||"},  // 21 columns
      {u"admin", u"wrong", u"", u"3||||"},
      {u"retired", u"retired", u"", u"3||||"},  // hidden
  };
  for (const Case& c : cases) EXPECT_EQ(Login(c.user, c.pass, c.val), c.expected) << host::ToUtf8(c.user);
}

TEST_F(ManageLoginTest, SafeCodeIsComparedExactly) {
  // The setting holds the short digest of the safe code, not the code itself, so Manage_login has
  // to digest what the visitor typed before comparing.
  ini_.key(u"Manage", u"safecode", LIB_Coder().md5(Variant(Text(u"gate")), u"short").text());
  EXPECT_EQ(Login(u"admin", u"admin", u"gate"), u"0|admin|10|111111111111|Site keeper");
  // Another case gives another digest. The name and password are right here, so result 2 comes
  // from the safe code alone.
  EXPECT_EQ(Login(u"admin", u"admin", u"GATE"), u"2||||");
  EXPECT_EQ(Login(u"admin", u"admin", u""), u"2||||");
  // With strt 0 the safe code is not tested, although the setting is still in place.
  EXPECT_EQ(Login(u"admin", u"admin", u"wrong", 0), u"0|admin|10|111111111111|Site keeper");  // strt 0
}

TEST_F(ManageLoginTest, UpperCaseSafeCodeSettingMatchesNothing) {
  // The same digest in capitals: the comparison is exact, so even the right code gives 2.
  ini_.key(u"Manage", u"safecode", host::UCase(LIB_Coder().md5(Variant(Text(u"gate")), u"short").text()));
  EXPECT_EQ(Login(u"admin", u"admin", u"gate"), u"2||||");
}

TEST_F(ManageLoginTest, EmptyDisplayNameAndNullCells) {
  // An empty display name falls back to the stored user name, and a Null permission string becomes
  // an empty key.
  Sql(u"update db_sys_manager set m_username='', m_popedom=null where m_user='admin'");
  EXPECT_EQ(Login(u"admin", u"admin", u""), u"0|admin|10||admin");
  // Login keeps no visitor, so one is made here to carry the session from the login page to the
  // page that reads it.
  host::Visitor v(site_);
  Text info;
  Page([](CMS_Main& cms, host::ScriptingContext&) { cms.Manage_login(u"admin", u"admin", u""); }, "/admin/t.asp", &v);
  Page([&](CMS_Main& cms, host::ScriptingContext&) {
    info = cms.Manage_info() + u"|" + cms.Manage_info(u"username") + u"|" + cms.Manage_info(u"UserName");
  }, "/admin/t.asp", &v);
  EXPECT_EQ(info, u"admin|admin|admin");

  // Null must fall back in the same way as the empty name above.
  Sql(u"update db_sys_manager set m_username=null where m_user='admin'");
  EXPECT_EQ(Login(u"admin", u"admin", u""), u"0|admin|10||admin");
}

TEST_F(ManageLoginTest, ManageInfoReadsTheDisplayNameOnlyForExactlyUsername) {
  host::Visitor v(site_);
  SignIn(v, u"boss", 10, Popedom({}), u"The Boss");
  Text info;
  Page([&](CMS_Main& cms, host::ScriptingContext&) {
    info = cms.Manage_info() + u"|" + cms.Manage_info(u"username") + u"|" + cms.Manage_info(u"USERNAME");
  }, "/admin/t.asp", &v);
  EXPECT_EQ(info, u"boss|The Boss|boss");
  // Run without the visitor: no manager is in the session, and the result is empty, not an error.
  Page([&](CMS_Main& cms, host::ScriptingContext&) { info = cms.Manage_info(u"username"); });
  EXPECT_EQ(info, u"");
}

TEST_F(ManageLoginTest, DigestNeverShownInTheLogOrTheDebugEcho) {
  const Text digest = LIB_Coder().md5(Variant(Text(u"admin")), u"short").text();
  Text log;
  const Text body = Page([&](CMS_Main& cms, host::ScriptingContext&) {
    // Debug mode echoes the statements into the page; without it the body would hold nothing to
    // check.
    cms.isdebug = 1;
    cms.Manage_login(u"admin", u"admin", u"");
    log = cms.sql_tmp;
  });
  EXPECT_TRUE(Has(log, u"m_password='***'")) << host::ToUtf8(log);
  EXPECT_TRUE(Has(body, u"m_password='***'<br>")) << host::ToUtf8(body);
  // The two checks above prove that the login statement was recorded in both places, so the
  // missing digest means it was masked and not that nothing was logged.
  EXPECT_FALSE(Has(log + body, digest));
}

TEST_F(ManageLoginTest, EventRowsEscapeEveryValue) {
  host::Visitor v(site_);
  // The page is built by hand because the request needs its own User-Agent header. OnStartPage and
  // the loader must run before the slots are set, and OnEndPage closes the page.
  site_.AddPage(u"/admin/event.asp", [](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    cms->web_set(21, Text(u"o'neil"));
    cms->web_set(1, Text(u"it's$$$ done"));
    cms->sys_event(u"line one\r\nline 'two'\n$$$end", 3);
    cms->OnEndPage();
  });
  v.Get("/admin/event.asp", {{"User-Agent", "Browser q$$$ 2"}});
  // The newest row is read. Line breaks and each $$$ are dropped, so "it's$$$ done" is stored as
  // "it's done" and the remark runs together as "line oneline 'two'end". Single quotes arrive
  // whole in the name, topic and remark without breaking the statement.
  EXPECT_EQ(Value(u"select username, e_type, e_topic, e_remark, e_sys, e_ip, e_tim from db_sys_event order by e_id desc"),
            u"o'neil|3|it's done|line oneline 'two'end|Browser q 2|127.0.0.1|2006-3-5 9:5:7");
}

}  // namespace
}  // namespace zelkor
