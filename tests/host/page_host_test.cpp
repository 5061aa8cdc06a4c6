#include "host/page_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

class PageHostTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  PageHost site_{{.physical_root = dir_.path()}};
};

TEST_F(PageHostTest, RequestValuesAreDecodedInTheCodePage) {
  site_.AddPage(u"/echo.asp", [](ScriptingContext& ctx) {
    auto& rq = *ctx.Request();
    ctx.Response()->Write(rq.QueryString(u"A") + u"|" + rq.QueryString(u"b") + u"|" + rq.Form(u"f") + u"|" +
                          rq.ServerVariables(u"server_port") + u"|" + rq.ServerVariables(u"http_user_agent"));
  });
  Visitor v(site_);
  v.port = 8080;
  // %D6%D0 is the code page form of the character U+4E2D.
  HostResponse r = v.Post("/Echo.asp?a=%D6%D0&b=1&b=2", "f=x+y%26z", {{"User-Agent", "probe"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.BodyText(), u"\u4E2D|1, 2|x y&z|8080|probe");
  EXPECT_EQ(site_.Run(HostRequest{.path = "/missing.asp"}).status, 404);
}

TEST_F(PageHostTest, SessionsAndCookiesSurviveBetweenRequests) {
  site_.AddPage(u"/count.asp", [](ScriptingContext& ctx) {
    auto s = ctx.Session();
    const int32_t n = IsEmpty(s->Get(u"n")) ? 0 : CLng(s->Get(u"n"));
    s->Set(u"n", n + 1);
    ctx.Response()->Cookies(u"zr").SetKey(u"visit", NumText(n + 1));
    ctx.Response()->Write(NumText(n + 1) + u"/" + ctx.Request()->Cookies(u"zr", u"login_id"));
  });
  Visitor v(site_);
  v.SetCookie("zr", "login_id=7&login_username=abc");
  EXPECT_EQ(v.Get("/count.asp").BodyText(), u"1/7");
  HostResponse r = v.Get("/count.asp");
  EXPECT_EQ(r.BodyText(), u"2/7");
  // Writing one subkey keeps the subkeys the request brought.
  EXPECT_EQ(r.SetCookie("zr"), "zr=login_id=7&login_username=abc&visit=2; HttpOnly; SameSite=Lax");
  Visitor other(site_);
  EXPECT_EQ(other.Get("/count.asp").BodyText(), u"1/");
  EXPECT_EQ(site_.session_count(), 2);
}

TEST_F(PageHostTest, EndedAndFailingPages) {
  site_.AddPage(u"/end.asp", [](ScriptingContext& ctx) {
    ctx.Response()->Write(u"before");
    ctx.Response()->End();
    throw RequestEnded{};
  });
  site_.AddPage(u"/fail.asp", [](ScriptingContext& ctx) {
    ctx.Response()->Write(u"half");
    throw ScriptError(kTypeMismatch);
  });
  site_.AddPage(u"/go.asp", [](ScriptingContext& ctx) {
    ctx.Response()->Redirect(u"./x.asp");
    ctx.Response()->Write(u"dropped");
  });
  Visitor v(site_);
  EXPECT_EQ(v.Get("/end.asp").BodyText(), u"before");
  HostResponse f = v.Get("/fail.asp");
  EXPECT_EQ(f.status, 500);
  EXPECT_NE(f.BodyText().find(u"Type mismatch"), Text::npos);
  EXPECT_EQ(f.BodyText().find(u"half"), Text::npos);
  HostResponse g = v.Get("/go.asp");
  EXPECT_EQ(g.status, 302);
  EXPECT_EQ(g.Header("location"), "./x.asp");
  EXPECT_EQ(g.body, "");
}

TEST_F(PageHostTest, ServerMapsPathsAndCreatesObjects) {
  struct Hooked : Object, PageHooks {
    int* ended;
    explicit Hooked(int* e) : ended(e) {}
    void OnStartPage(ScriptingContext& ctx) override { ctx.Response()->Write(u"[start]"); }
    void OnEndPage() override { ++*ended; }
  };
  int ended = 0;
  RegisterClass(u"Test.Hooked", [&] { return std::make_shared<Hooked>(&ended); });
  site_.AddPage(u"/news/map.asp", [](ScriptingContext& ctx) {
    ctx.Server()->CreateObject(u"test.hooked");
    ctx.Response()->Write(ctx.Server()->MapPath(u"a.txt") + u"|" + ctx.Server()->MapPath(u"/common/x.ini"));
  });
  Visitor v(site_);
  EXPECT_EQ(v.Get("/news/map.asp").BodyText(),
            u"[start]" + dir_.path() + u"/news/a.txt|" + dir_.path() + u"/common/x.ini");
  EXPECT_EQ(ended, 1);
}

TEST_F(PageHostTest, PagesOfOneVisitorRunOneAtATime) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  site_.AddPage(u"/slow.asp", [&](ScriptingContext& ctx) {
    const int now = ++running;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --running;
    ctx.Response()->Write(u"ok");
  });
  Visitor first(site_);
  first.Get("/slow.asp");  // the session cookie
  const std::string cookie = first.CookieValue(PageHost::kSessionCookie);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      Visitor v(site_);
      v.SetCookie(PageHost::kSessionCookie, cookie);
      v.Get("/slow.asp");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
}

TEST(UrlCoding, CodePageBytes) {
  EXPECT_EQ(UrlEncode(u"a b/\u4E2D"), u"a+b%2F%D6%D0");
  EXPECT_EQ(UrlDecode(u"a+b%2f%D6%D0%"), u"a b/\u4E2D%");
  Cookie c = ParseCookieValue(u"k1=v%201&k2=&K1=x");
  EXPECT_TRUE(c.has_keys);
  EXPECT_EQ(c.Key(u"K1"), u"v 1");
  EXPECT_EQ(c.keys.size(), 2u);
}

}  // namespace
}  // namespace zelkor::host
