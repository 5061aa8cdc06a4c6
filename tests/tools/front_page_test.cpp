// The example site's front page end to end: the page runner's host, the
// example pages, a copy of the site, a guest and then a signed-in member.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/cms_main.h"
#include "examples/pages/pages.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

class FrontPageTest : public ::testing::Test {
 protected:
  FrontPageTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

TEST_F(FrontPageTest, FlagExpressionsOfEveryGroup) {
  host::Visitor guest(site_);
  const Text front = guest.Get("/index.asp").BodyText();
  EXPECT_TRUE(Has(front, u"<title>Home - Zelkor Example Site</title>")) << host::ToUtf8(front);
  EXPECT_TRUE(Has(front, u"<a href=\"/demo/flags.asp\">")) << host::ToUtf8(front);
  EXPECT_TRUE(Has(front, u"Welcome, guest."));
  for (const char16_t* gone : {u"Flag Dispose Err", u"nothing(1)", u"Database password", u"{$"}) {
    EXPECT_FALSE(Has(front, gone)) << host::ToUtf8(gone);
  }

  const Text body = guest.Get("/demo/flags.asp").BodyText();
  const struct {
    const char16_t* part;
  } expected[] = {
      {u"<title>Flag expressions - Zelkor Example Site</title>"},     // the page title in the frame
      {u"2006-3-5 &middot; Home"},                                    // time_today, lang (two arguments)
      {u"<a href=\"/article/list.asp?classid=2\">\u6587\u7AE0\u4E2D\u5FC3</a> (20 articles a page)"},
      {u"<td>20</td></tr>"},                                          // data_value (three arguments)
      {u"<td>Points</td>"},                                           // web_unit
      {u"<td>3cd24fb0d6963f7d</td>"},                                 // md5, one-or-two form
      {u"<td>[]</td>"},                                               // a secret setting reads empty
      {u"num(x)[Flag Dispose Err: Type mismatch]"},                   // a failing conversion
      {u"<td>nothing(1)</td>"},                                       // an unknown name
      {u"1:Site news|2:-Announcements|3:-Releases|4:Technique|5:-Web design|6:--Style sheets"},
  };
  for (const auto& e : expected) EXPECT_TRUE(Has(body, e.part)) << host::ToUtf8(e.part) << "\n" << host::ToUtf8(body);
  EXPECT_FALSE(Has(body, u"{$"));
}

TEST_F(FrontPageTest, SignedInMemberIsWelcomed) {
  // The sign-in value is the site's keyed digest of the stored password.
  Text signin;
  site_.AddPage(u"/signin.asp", [&](host::ScriptingContext& ctx) {
    CMS_Main cms;
    cms.OnStartPage(ctx);
    cms.Zelkor_CMS_Loader();
    signin = cms.pass_encrypt(Variant(u"e10adc3949ba59abbe56e057f20f883e"));
    cms.OnEndPage();
  });
  host::Visitor member(site_);
  member.Get("/signin.asp");
  member.Get("/index.asp");  // the site cookie comes back from now on
  member.SetCookie("zr", "cookies_true=yes&login_id=2&login_username=tom&login_password=" + host::ToUtf8(signin));
  const Text body = member.Get("/index.asp").BodyText();
  EXPECT_TRUE(Has(body, u"Welcome back, <a href=\"/user/index.asp\">tom</a>.")) << host::ToUtf8(body);
}

// The command-line page runner prints the same page: status, headers,
// cookies, a blank line and the body as the page's code-page bytes, or as
// UTF-8 with its charset renamed; a path without "/" is from the root.
std::string RunPageRunner(const std::string& args) {
  const std::string runner = std::string(ZELKOR_BINARY_DIR) + "/tools/zelkor-page";
  FILE* p = popen(("'" + runner + "' " + args).c_str(), "r");
  if (p == nullptr) return std::string();
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) out.insert(0, "exit status not 0\n");
  return out;
}

TEST_F(FrontPageTest, ThroughThePageRunner) {
  const struct {
    const char* args;
    const char* title;  // the channel name as the body spells it
    const char* charset;
  } cases[] = {
      {"/index.asp", "\xCE\xC4\xD5\xC2\xD6\xD0\xD0\xC4", "<meta charset=\"gb2312\">"},  // code page 936
      {"index.asp --utf8", "\xE6\x96\x87\xE7\xAB\xA0\xE4\xB8\xAD\xE5\xBF\x83", "<meta charset=\"utf-8\">"},
  };
  for (const auto& c : cases) {
    const std::string out = RunPageRunner("'" + dir_.native() + "' " + c.args);
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\n", 0), 0u) << c.args << "\n" << out;
    EXPECT_NE(out.find("Set-Cookie: zr=cookies_true=yes"), std::string::npos) << c.args;
    EXPECT_NE(out.find("\n\n<!DOCTYPE html>"), std::string::npos) << c.args;
    EXPECT_NE(out.find("<h1>Zelkor Example Site</h1>"), std::string::npos) << c.args;
    EXPECT_NE(out.find(c.title), std::string::npos) << c.args;
    EXPECT_NE(out.find(c.charset), std::string::npos) << c.args;
  }
}

}  // namespace
}  // namespace zelkor
