#include "host/page_host.h"

#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/codepage.h"
#include "host/datetime.h"
#include "host/files.h"
#include "host/profile.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

// Built before main, so destroyed at exit after every registry that the
// library builds on first use: a page host held here removes its roots
// late, and the probe's destructor uses each registry after that.
std::unique_ptr<PageHost> g_exit_host;
struct ExitProbe {
  bool armed = false;
  ~ExitProbe() {
    if (!armed) return;
    g_exit_host.reset();
    if (IsDiskPath(u"/srv/exit-extra/a.txt")) std::abort();
    if (CreateRegistered(u"Test.ExitProbe") == nullptr) std::abort();
    if (FromAnsi(ToAnsi(u"\u4E2D")) != u"\u4E2D") std::abort();
    DeleteProfileKey(u"/srv/exit-missing/x.ini", u"s", u"k");
  }
} g_exit_probe;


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

// A redirect never names another host by a leading "//" (or what browsers
// read as one); other targets stay as they are.
TEST_F(PageHostTest, RedirectsKeepToTheSiteUnlessTheyNameAHost) {
  site_.AddPage(u"/go.asp", [](ScriptingContext& ctx) { ctx.Response()->Redirect(ctx.Request()->QueryString(u"to")); });
  const struct {
    const char* to;
    const char* location;
  } cases[] = {
      {"%2F%2Fevil.example%2Fx", "/evil.example/x"}, {"%2F%5Cevil.example", "/evil.example"},
      {"%5C%5Cevil.example", "/evil.example"},       {"%2F%09%2Fevil.example", "/evil.example"},
      {"%20%2F%2Fevil.example", "/evil.example"},    {"%2Fnews%2F%2Fx.asp", "/news//x.asp"},
      {"%5Cnews", "\\news"},                        {"x.asp%3Fa%3D%2F%2F", "x.asp?a=//"},
      {"http%3A%2F%2Fsite.example%2F", "http://site.example/"},
  };
  Visitor v(site_);
  for (const auto& c : cases) {
    EXPECT_EQ(v.Get(std::string("/go.asp?to=") + c.to).Header("location"), c.location) << c.to;
  }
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
    ctx.Session()->Set(u"seen", true);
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

// A new session is kept, and its cookie sent, only when the page used it.
TEST_F(PageHostTest, SessionsAreStoredOnlyWhenThePageUsesThem) {
  struct Case {
    const char16_t* page;
    std::function<void(Session&)> use;
    bool stored;
  };
  const std::vector<Case> cases = {
      {u"/read.asp", [](Session& s) { s.Get(u"a"), s.Has(u"a"), s.Names(), s.Count(), s.Timeout(); }, false},
      {u"/remove_absent.asp", [](Session& s) { s.Remove(u"a"), s.RemoveAll(); }, false},
      {u"/set.asp", [](Session& s) { s.Set(u"a", 1); }, true},
      {u"/set_and_remove.asp", [](Session& s) { s.Set(u"a", 1), s.Remove(u"a"); }, true},
      {u"/timeout.asp", [](Session& s) { s.Timeout(30); }, true},
      {u"/id.asp", [](Session& s) { s.SessionID(); }, true},
  };
  for (const Case& c : cases) {
    site_.AddPage(c.page, [&c](ScriptingContext& ctx) { c.use(*ctx.Session()); });
  }
  int32_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.page));
    Visitor v(site_);
    const HostResponse r = v.Get(ToUtf8(c.page));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(!r.SetCookie(PageHost::kSessionCookie).empty(), c.stored);
    if (c.stored) ++expected;
    EXPECT_EQ(site_.session_count(), expected);
    // A stored session is found again and is not announced a second time.
    if (c.stored) {
      EXPECT_EQ(v.Get("/read.asp").SetCookie(PageHost::kSessionCookie), "");
    }
    EXPECT_EQ(site_.session_count(), expected);
  }
  // A cookie that names no session does not make one.
  Visitor stranger(site_);
  stranger.SetCookie(PageHost::kSessionCookie, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(stranger.Get("/read.asp").SetCookie(PageHost::kSessionCookie), "");
  EXPECT_EQ(site_.session_count(), expected);
}

// Many visitors without cookies: a page that only reads stores nothing; one
// that writes stores up to the cap, dropping one-request sessions (the idle
// one among them) before a visitor who comes back.
TEST(PageHostSessions, StoredSessionsStayUnderTheCap) {
  test::TempDir dir;
  PageHost site({.physical_root = dir.path(), .max_sessions = 200});
  site.AddPage(u"/read.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(CStr(ctx.Session()->Get(u"n"))); });
  site.AddPage(u"/write.asp", [](ScriptingContext& ctx) { ctx.Session()->Set(u"n", u"kept"); });
  Visitor regular(site);
  Visitor idle(site);
  regular.Get("/write.asp");
  idle.Get("/write.asp");
  for (int i = 0; i < 5000; ++i) {
    Visitor v(site);
    v.Get(i % 2 ? "/read.asp" : "/write.asp");
    if (i % 100 == 0) {
      ASSERT_EQ(regular.Get("/read.asp").BodyText(), u"kept");
    }
    if (i % 1000 == 0) {
      ASSERT_LE(site.session_count(), 200);
    }
  }
  EXPECT_EQ(site.session_count(), 200);
  EXPECT_EQ(regular.Get("/read.asp").BodyText(), u"kept");
  EXPECT_EQ(idle.Get("/read.asp").BodyText(), u"");

  PageHost none({.physical_root = dir.path(), .max_sessions = 0});
  none.AddPage(u"/write.asp", [](ScriptingContext& ctx) { ctx.Session()->Set(u"n", 1); });
  EXPECT_EQ(Visitor(none).Get("/write.asp").SetCookie(PageHost::kSessionCookie), "");
  EXPECT_EQ(none.session_count(), 0);
}

TEST(PageHostSessions, ExpiredSessionsAreSwept) {
  auto clock = std::make_shared<FixedClock>(DateSerial(2006, 3, 5));
  ScopedClock scope(clock);
  test::TempDir dir;
  PageHost site({.physical_root = dir.path()});
  site.AddPage(u"/write.asp", [](ScriptingContext& ctx) {
    ctx.Session()->Set(u"n", 1);
    if (ctx.Request()->QueryString(u"long") == u"1") ctx.Session()->Timeout(60);
  });
  Visitor a(site);
  Visitor b(site);
  a.Get("/write.asp");
  b.Get("/write.asp?long=1");
  clock->Advance(21 * 60);
  EXPECT_EQ(site.session_count(), 1);
  const std::string cookie = a.CookieValue(PageHost::kSessionCookie);
  EXPECT_NE(a.Get("/write.asp").SetCookie(PageHost::kSessionCookie), "");
  EXPECT_NE(a.CookieValue(PageHost::kSessionCookie), cookie);
  EXPECT_EQ(b.Get("/write.asp").SetCookie(PageHost::kSessionCookie), "");
  EXPECT_EQ(site.session_count(), 2);
}

// A full store makes room from the sessions that served one request, then
// from other anonymous ones; a signed-in session (Session::Keep) goes only
// for another signed-in one.
TEST(PageHostSessions, FullStoreDropsOneRequestSessionsFirstAndSignedInLast) {
  auto clock = std::make_shared<FixedClock>(DateSerial(2006, 3, 5));
  ScopedClock scope(clock);
  test::TempDir dir;
  PageHost site({.physical_root = dir.path(), .max_sessions = 4, .max_new_sessions_per_address = 0});
  site.AddPage(u"/write.asp", [](ScriptingContext& ctx) {
    ctx.Session()->Set(u"n", 1);
    if (ctx.Request()->QueryString(u"in") == u"1") ctx.Session()->Keep(true);
  });
  site.AddPage(u"/read.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(CStr(ctx.Session()->Get(u"n"))); });
  auto step = [&] { clock->Advance(1); };
  Visitor signed_in(site), back(site), once(site);
  signed_in.Get("/write.asp?in=1");  // one request, but signed in
  step();
  back.Get("/write.asp");
  step();
  back.Get("/read.asp");  // came back
  step();
  once.Get("/write.asp");
  step();
  Visitor flood(site);
  flood.Get("/write.asp");  // the fourth
  step();
  for (int i = 0; i < 10; ++i, step()) Visitor(site).Get("/write.asp");
  EXPECT_EQ(site.session_count(), 4);
  EXPECT_EQ(once.Get("/read.asp").BodyText(), u"");  // a one-request session, dropped
  EXPECT_EQ(back.Get("/read.asp").BodyText(), u"1");
  EXPECT_EQ(signed_in.Get("/read.asp").BodyText(), u"1");

  // Only anonymous sessions that came back and signed-in ones left: the
  // older anonymous one goes; then a store of signed-in sessions keeps no
  // anonymous newcomer, and drops its longest idle for a signed-in one.
  Visitor b2(site), b3(site);
  b2.Get("/write.asp");
  b2.Get("/read.asp");
  b3.Get("/write.asp");
  b3.Get("/read.asp");
  step();
  Visitor s2(site), s3(site), s4(site);
  s2.Get("/write.asp?in=1");
  EXPECT_EQ(back.Get("/read.asp").BodyText(), u"");
  s3.Get("/write.asp?in=1");
  s4.Get("/write.asp?in=1");
  step();
  EXPECT_EQ(Visitor(site).Get("/write.asp").SetCookie(PageHost::kSessionCookie), "");
  EXPECT_EQ(signed_in.Get("/read.asp").BodyText(), u"1");
  step();
  Visitor s5(site);
  EXPECT_NE(s5.Get("/write.asp?in=1").SetCookie(PageHost::kSessionCookie), "");
  EXPECT_EQ(s2.Get("/read.asp").BodyText(), u"");
  EXPECT_EQ(signed_in.Get("/read.asp").BodyText(), u"1");
  EXPECT_EQ(site.session_count(), 4);
}

// One address opens at most max_new_sessions_per_address anonymous sessions
// in ten minutes; other addresses and sign-ins are not held back.
TEST(PageHostSessions, NewSessionsAreBoundedPerAddress) {
  auto clock = std::make_shared<FixedClock>(DateSerial(2006, 3, 5));
  ScopedClock scope(clock);
  test::TempDir dir;
  PageHost site({.physical_root = dir.path(), .max_new_sessions_per_address = 3});
  site.AddPage(u"/write.asp", [](ScriptingContext& ctx) {
    ctx.Session()->Set(u"n", 1);
    if (ctx.Request()->QueryString(u"in") == u"1") ctx.Session()->Keep(true);
  });
  auto opened = [&](const char* address, const char* url = "/write.asp") {
    Visitor v(site);
    v.remote_addr = address;
    return !v.Get(url).SetCookie(PageHost::kSessionCookie).empty();
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(opened("192.0.2.1"));
  EXPECT_FALSE(opened("192.0.2.1"));
  EXPECT_TRUE(opened("192.0.2.1", "/write.asp?in=1"));
  EXPECT_TRUE(opened("192.0.2.2"));
  clock->Advance(10 * 60);
  EXPECT_TRUE(opened("192.0.2.1"));
  EXPECT_EQ(site.session_count(), 6);
}

// Requests past a field or cookie limit are answered by the host: the page
// does not run and no session is made.
TEST_F(PageHostTest, RequestsPastTheLimitsAreRefused) {
  int runs = 0;
  site_.AddPage(u"/p.asp", [&](ScriptingContext& ctx) {
    ++runs;
    ctx.Session()->Set(u"n", 1);
  });
  auto fields = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "f" + std::to_string(i) + "=&";
    return out + "&&";  // empty parts are no fields
  };
  auto cookies = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "; c" : "c") + std::to_string(i) + "=1";
    return out;
  };
  const std::string form = "application/x-www-form-urlencoded";
  struct Case {
    const char* what;
    HostRequest request;
    int status;
  };
  const std::vector<Case> cases = {
      {"1000 query fields", {.path = "/p.asp", .query = fields(1000)}, 200},
      {"1001 query fields", {.path = "/p.asp", .query = fields(1001)}, 400},
      {"1000 form fields",
       {.method = "POST", .path = "/p.asp", .headers = {{"Content-Type", form}}, .body = fields(1000)},
       200},
      {"1001 form fields",
       {.method = "POST", .path = "/p.asp", .headers = {{"content-type", form + "; charset=gbk"}}, .body = fields(1001)},
       400},
      {"1001 fields in another body", {.method = "POST", .path = "/p.asp", .headers = {{"Content-Type", "text/plain"}}, .body = fields(1001)}, 200},
      {"180 cookies", {.path = "/p.asp", .headers = {{"Cookie", cookies(90)}, {"Cookie", cookies(90)}}}, 200},
      {"181 cookies", {.path = "/p.asp", .headers = {{"Cookie", cookies(90)}, {"Cookie", cookies(91)}}}, 431},
      {"a 4096-byte cookie", {.path = "/p.asp", .headers = {{"Cookie", "c=" + std::string(4094, 'x')}}}, 200},
      {"a 4097-byte cookie", {.path = "/p.asp", .headers = {{"Cookie", "a=1;  c=" + std::string(4095, 'x') + " "}}}, 431},
  };
  int expected_runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t sessions = site_.session_count();
    const HostResponse r = site_.Run(c.request);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      ++expected_runs;
      EXPECT_EQ(site_.session_count(), sessions + 1);
    } else {
      EXPECT_EQ(site_.session_count(), sessions);
      EXPECT_TRUE(r.set_cookies.empty());
      EXPECT_NE(r.body.find("<h1>" + std::to_string(r.status) + " " + r.reason + "</h1>"), std::string::npos);
    }
    EXPECT_EQ(runs, expected_runs);
  }
}

// Field names are indexed: a body of 40,000 fields parses in linear time
// (comparing each name with every earlier one took seconds even in an
// optimised build), and the order and the joining of repeated names are
// kept. By default the host refuses such a body at once. Times are the
// process's processor time, so that a busy machine does not fail the test.
TEST(PageHostLimits, ManyFieldsParseInLinearTime) {
  const auto cpu_ms = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  };
  test::TempDir dir;
  PageHost site({.physical_root = dir.path(), .max_form_fields = 100000});
  site.AddPage(u"/p.asp", [](ScriptingContext& ctx) {
    const NameValues& f = ctx.Request()->Forms();
    const auto names = f.Names();
    ctx.Response()->Write(NumText(f.Count()) + u"|" + names.front() + u"|" + names.back() + u"|" +
                          f.Get(u"F7") + u"|" + f.Get(u"x"));
  });
  std::string body = "x=1&";
  for (int i = 0; i < 40000; ++i) body += "f" + std::to_string(i) + "=&";
  body += "X=2&f7=seven";
  Visitor v(site);
  const double start = cpu_ms();
  const HostResponse r = v.Post("/p.asp", body);
  const double ms = cpu_ms() - start;
  EXPECT_EQ(r.BodyText(), u"40001|x|f39999|, seven|1, 2");
  EXPECT_LT(ms, 1000);  // tens of milliseconds, under the sanitisers

  // With the default limit the same body is refused at once.
  PageHost strict({.physical_root = dir.path()});
  strict.AddPage(u"/p.asp", [](ScriptingContext&) {});
  const double start2 = cpu_ms();
  EXPECT_EQ(Visitor(strict).Post("/p.asp", body).status, 400);
  EXPECT_LT(cpu_ms() - start2, 100);
}

// Header values and cookies that are not UTF-8 are read in the code page.
TEST_F(PageHostTest, HeaderBytesOutsideUtf8AreReadInTheCodePage) {
  site_.AddPage(u"/h.asp", [](ScriptingContext& ctx) {
    auto& rq = *ctx.Request();
    ctx.Response()->Write(rq.ServerVariables(u"HTTP_USER_AGENT") + u"|" + rq.ServerVariables(u"HTTP_X_NAME") + u"|" +
                          rq.Cookies(u"who") + u"|" + rq.Cookies(u"zr", u"name"));
  });
  Visitor v(site_);
  // "\xD6\xD0" is U+4E2D in the code page; "\xE4\xB8\xAD" the same in UTF-8.
  const HostResponse r = v.Get("/h.asp", {{"User-Agent", "Mozilla \xD6\xD0"},
                                          {"X-Name", "\xE4\xB8\xAD"},
                                          {"Cookie", "who=\xD6\xD0; zr=name=\xE4\xB8\xAD"}});
  EXPECT_EQ(r.BodyText(), u"Mozilla \u4E2D|\u4E2D|\u4E2D|\u4E2D");
}

// A page host destroyed at exit, after the process-wide registries were
// built, still finds them.
TEST(PageHostExit, HostAndRegistriesDestroyedAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_exit_host = std::make_unique<PageHost>(
            PageHost::Options{.physical_root = u"/srv/exit-site", .extra_roots = {u"/srv/exit-extra"}});
        RegisterClass(u"Test.ExitProbe", [] { return std::make_shared<Object>(); });
        DeleteProfileKey(u"/srv/exit-missing/x.ini", u"s", u"k");
        ToAnsi(u"x");
        g_exit_probe.armed = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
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
