// The form guard through the in-process host (a form page arms it, the
// receiving page accepts a genuine post once), the values of the special
// rows and one item of a field of the current form definition.
#include <gtest/gtest.h>

#include <string>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::CStr;
using host::HostResponse;
using host::ScriptingContext;
using host::Visitor;

class FormGuardTest : public test::SiteTest {
 protected:
  FormGuardTest() {
    // The form page arms the guard; the receiving page reports form_chk and
    // form_isput and answers an accepted post with page_msg.
    Page(u"/form.asp", [](CMS_Main& cms, ScriptingContext&) { cms.form_first(); });
    Page(u"/post.asp", [](CMS_Main& cms, ScriptingContext& ctx) {
      const bool ok = host::CBool(cms.form_chk());
      ctx.Response()->Write(Text(ok ? u"T" : u"F") + (cms.form_isput() ? u"T" : u"F"));
      if (ok) cms.page_msg(u"ok_add", u"/form.asp", 0);
    });
  }

  void Page(const Text& path, const PageBody& body) {
    site_.AddPage(path, [body](ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      cms->Zelkor_CMS_Loader();
      body(*cms, ctx);
      cms->OnEndPage();
    });
  }

  // form_chk and form_isput of a post, as "TF".
  std::string Post(Visitor& v, const std::string& body, const std::string& referer = "http://localhost/form.asp") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!referer.empty()) headers.emplace_back("Referer", referer);
    return host::ToUtf8(v.Post("/post.asp", body, headers).BodyText()).substr(0, 2);
  }
};

TEST_F(FormGuardTest, OnePostPerArming) {
  Visitor v(site_);
  EXPECT_EQ(Post(v, "_chk=yes&_put=yes"), "FT");  // never armed: refused (the post itself is genuine)
  v.Get("/form.asp");
  EXPECT_EQ(Post(v, "_chk=yes"), "TF");  // accepted, then page_msg disarms
  EXPECT_EQ(Post(v, "_chk=yes"), "FF");  // the same post again
  v.Get("/form.asp");
  EXPECT_EQ(Post(v, "_chk=YES&_put=yes"), "TT");
  // another visitor's arming does not count
  Visitor other(site_);
  other.Get("/form.asp");
  EXPECT_EQ(Post(v, "_chk=yes"), "FF");
}

TEST_F(FormGuardTest, RefusedPosts) {
  const struct {
    const char* body;
    const char* referer;
    const char* expected;
  } cases[] = {
      {"_chk=yes&_put=YES", "http://localhost/form.asp", "TF"},  // _put «YES» is no re-post
      {"_chk=yes&_put=+yes+", "http://localhost/form.asp", "TT"},
      {"_put=yes", "http://localhost/form.asp", "FF"},  // no _chk
      {"_chk=no", "http://localhost/form.asp", "FF"},
      {"_chk=yes", "", "FF"},
      {"_chk=yes", "http://localhost:8080/form.asp", "FF"},  // another port
      {"_chk=yes", "http://localhost.evil.example/form.asp", "FF"},
      {"_chk=yes", "http://localhost@evil.example/form.asp", "FF"},
      {"_chk=yes", "https://localhost/form.asp", "FF"},
      {"_chk=yes", "http://evil.example/?http://localhost/", "FF"},
  };
  for (const auto& c : cases) {
    Visitor v(site_);
    v.Get("/form.asp");
    EXPECT_EQ(Post(v, c.body, c.referer), c.expected) << c.body << " from " << c.referer;
  }
  // A GET with the fields in the query string.
  Visitor v(site_);
  v.Get("/form.asp");
  EXPECT_EQ(host::ToUtf8(v.Get("/post.asp?_chk=yes&_put=yes", {{"Referer", "http://localhost/form.asp"}}).BodyText()),
            "FF");
}

TEST_F(FormGuardTest, GuardOfAnotherHostName) {
  // A site reached as site.test:8080: the referer must name that host and
  // port.
  Visitor v(site_);
  v.server_name = "site.test";
  v.port = 8080;
  const std::vector<std::pair<std::string, std::string>> host = {{"Host", "site.test:8080"}};
  const auto post = [&](const std::string& referer) {
    auto headers = host;
    headers.emplace_back("Referer", referer);
    return host::ToUtf8(v.Post("/post.asp", "_chk=yes", headers).BodyText()).substr(0, 2);
  };
  v.Get("/form.asp", host);
  EXPECT_EQ(post("http://site.test/form.asp"), "FF");
  EXPECT_EQ(post("http://site.test.evil.example:8080/form.asp"), "FF");
  EXPECT_EQ(post("http://site.test:8080@evil.example/form.asp"), "FF");
  EXPECT_EQ(post("http://site.test:8080/form.asp"), "TF");
}

TEST_F(FormGuardTest, SpecialRows) {
  const struct {
    const char* body;
    const char16_t* kind;
    const char16_t* strin;
    host::VarType type;
    const char16_t* value;
  } cases[] = {
      {"sp_keyes=a%2C+b+%2C%2Cc", u"keyes", u"", host::VarType::String, u"a,b,c"},
      {"sp_powers=+vip+&sp_power=3", u"power", u"", host::VarType::String, u"vip"},
      {"sp_power=3&sp_power=5", u"power", u"", host::VarType::String, u"3.5"},
      {"sp_power=3&sp_power=x&sp_power=5.5", u"power", u"", host::VarType::String, u"3"},
      {"", u"power", u"", host::VarType::String, u""},
      {"sp_integral=-5", u"integral", u"", host::VarType::Long, u"-5"},
      {"sp_integral=1.5", u"integral", u"", host::VarType::Long, u"0"},
      {"sp_emoney=-1.5", u"emoney", u"", host::VarType::Double, u"-1.5"},
      {"sp_emoney=abc", u"emoney", u"", host::VarType::Double, u"0"},
      {"sp_cod=2", u"cod", u"", host::VarType::Long, u"2"},
      {"sp_cod=1", u"cod", u"", host::VarType::Long, u"1"},
      {"sp_cod=5", u"cod", u"", host::VarType::Long, u"1"},
      {"sp_cod=x", u"cod", u"", host::VarType::Long, u"1"},
      {"", u"cod", u"", host::VarType::Long, u"1"},
      {"sp_serverid=3", u"serverid", u"", host::VarType::Long, u"3"},
      {"sp_serverid2=7&sp_serverid=3", u"serverid", u"2", host::VarType::Long, u"7"},
      {"sp_serverid12345=8", u"serverid", u"12345", host::VarType::Long, u"8"},
      {"myfield=4", u"serverid", u"myfield", host::VarType::Long, u"4"},
      {"sp_serverid=-4", u"serverid", u"", host::VarType::Long, u"0"},
      {"tim=2006-5-1", u"tim", u"", host::VarType::String, u"2006-5-1"},
      {"tim=6-5-1", u"tim", u"", host::VarType::String, u"2006-3-5 9:5:7"},
      {"tim=2006-5-1+10%3A20%3A30+and+more", u"tim", u"", host::VarType::String, u"2006-3-5 9:5:7"},
      {"when=2006-12-31+23%3A59%3A59", u"tim", u"when", host::VarType::String, u"2006-12-31 23:59:59"},
      {"date=2006-5-1", u"date", u"", host::VarType::String, u"2006-5-1"},
      {"date=yesterday", u"date", u"", host::VarType::String, u"2006-3-5"},
      {"sp_keyes=a", u"Keyes", u"", host::VarType::Empty, u""},
      {"sp_cod=2", u"COD", u"", host::VarType::Empty, u""},
  };
  for (const auto& c : cases) {
    Page(u"/sp.asp", [&](CMS_Main& cms, ScriptingContext&) {
      const Variant v = cms.form_sp(c.kind, c.strin);
      EXPECT_EQ(v.type(), c.type) << c.body << " " << host::ToUtf8(c.kind);
      EXPECT_EQ(CStr(v), c.value) << c.body << " " << host::ToUtf8(c.kind);
    });
    Visitor(site_).Post("/sp.asp", c.body);
  }
}

TEST_F(FormGuardTest, ItemOfAFieldOfTheCurrentForm) {
  dir_.Put("common/data/form/sys_test.xcml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xcml version=\"1.0\" model=\"form\">\n"
           "<configure><form name=\"frm\"/></configure>\n"
           "<input><name>Title</name><caption_title>{$tit_fir}Title</caption_title><type>text</type></input>\n"
           "<input><name>site</name><caption_title>Name of {$=web_name$}</caption_title></input>\n"
           "<input><name></name><caption_title>No name</caption_title></input>\n"
           "</xcml>\n");
  const struct {
    const char16_t* form;
    const char16_t* name;
    const char16_t* item2;
    const char16_t* item1;
    const char16_t* expected;
  } cases[] = {
      {u"form/sys_test", u"title", u"caption_title", u"name", u"News: Title"},
      {u"form/sys_test", u"TITLE", u"type", u"name", u"text"},
      {u"form/sys_test", u"site", u"caption_title", u"name", u"Name of Zelkor Example Site"},
      {u"form/sys_test", u"text", u"name", u"type", u"Title"},
      {u"form/sys_test", u"body", u"caption_title", u"name", u""},
      {u"form/sys_test", u"", u"caption_title", u"name", u""},
      {u"form/sys_test", u"title", u"", u"name", u""},
      {u"form/sys_test", u"title", u"caption_title", u"", u""},
      {u"form/sys_none", u"title", u"caption_title", u"name", u""},
      {u"", u"title", u"caption_title", u"name", u""},
      {u"../../../../../../etc/passwd", u"title", u"caption_title", u"name", u"(Error1)"},
  };
  RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
    cms.web_set(2, u"News: ");
    for (const auto& c : cases) {
      cms.web_set(16, c.form);
      EXPECT_EQ(cms.form_item_get(c.name, c.item2, c.item1), c.expected) << host::ToUtf8(c.form) << " "
                                                                          << host::ToUtf8(c.name);
    }
    cms.web_set(16, u"form/sys_test");
    EXPECT_EQ(cms.form_item_get(u"title"), u"News: Title");  // the defaults
  });
}

}  // namespace
}  // namespace zelkor
