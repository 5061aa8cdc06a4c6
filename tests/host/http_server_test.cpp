#include "host/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/codepage.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using namespace std::string_literals;

// A site folder with secrets beside plain files, inside a folder that holds
// a file outside the site.
class HttpServerTest : public ::testing::Test {
 protected:
  HttpServerTest() {
    outer_.Put("secret.txt", "OUTSIDE");
    outer_.Put("site/common/Zelkor_CMS_common.ini", "[Database]\r\npassword=SECRET\r\n");
    outer_.Put("site/common/data/channel.xcml", "<xcml>SECRET</xcml>");
    outer_.Put("site/common/images/logo.gif", "GIF89a");
    outer_.Put("site/database/zelkor_cms.db", "SQLite format 3 SECRET");
    outer_.Put("site/database/schema.sql", "create table SECRET");
    outer_.Put("site/template/page.tpl", "SECRET");
    outer_.Put("site/.htpasswd", "SECRET");
    outer_.Put("site/news.asp", "<% SECRET %>");
    outer_.Put("site/style/site.css", "body { color: red }");
    outer_.Put("site/news/index.html", "<p>news</p>");
  }

  // Starts the server on a free loopback port.
  void Start(HttpServer::Options options = {}) {
    options.port = 0;
    server_ = std::make_unique<HttpServer>(site_, options);
    ASSERT_TRUE(server_->Start()) << server_->error();
    ASSERT_GT(server_->port(), 0);
  }

  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_url_encode(false);  // paths go out exactly as written
    return c;
  }

  test::TempDir outer_;
  PageHost site_{{.physical_root = outer_.Path(u"site"), .extra_roots = {}}};
  std::unique_ptr<HttpServer> server_;
};

std::string CookiePair(const std::string& set_cookie) { return set_cookie.substr(0, set_cookie.find(';')); }

TEST_F(HttpServerTest, SessionSurvivesACookieRoundTrip) {
  site_.AddPage(u"/count.asp", [](ScriptingContext& ctx) {
    auto s = ctx.Session();
    const int32_t n = IsEmpty(s->Get(u"n")) ? 1 : CLng(s->Get(u"n")) + 1;
    s->Set(u"n", n);
    ctx.Response()->Cookies(u"zr").SetKey(u"visits", NumText(n));
    ctx.Response()->Write(NumText(n) + u"|" + NumText(s->SessionID()) + u"|" + ctx.Request()->Cookies(u"zr", u"visits"));
  });
  Start();
  auto client = Client();
  auto first = client.Get("/count.asp");
  ASSERT_TRUE(first) << httplib::to_string(first.error());
  ASSERT_EQ(first->status, 200);
  std::string session_cookie, site_cookie;
  for (size_t i = 0; i < first->get_header_value_count("Set-Cookie"); ++i) {
    const std::string c = first->get_header_value("Set-Cookie", i);
    if (c.rfind(std::string(PageHost::kSessionCookie) + "=", 0) == 0) session_cookie = c;
    if (c.rfind("zr=", 0) == 0) site_cookie = c;
  }
  ASSERT_FALSE(session_cookie.empty());
  EXPECT_NE(session_cookie.find("HttpOnly"), std::string::npos);
  // 128 random bits in hex, unrelated to the number pages see.
  const std::string token = CookiePair(session_cookie).substr(std::strlen(PageHost::kSessionCookie) + 1);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string body1 = first->body;
  const std::string sid = body1.substr(2, body1.rfind('|') - 2);
  EXPECT_EQ(body1, "1|" + sid + "|");
  EXPECT_EQ(token.find(sid), std::string::npos);

  auto second = client.Get("/count.asp", {{"Cookie", CookiePair(session_cookie) + "; " + CookiePair(site_cookie)}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "2|" + sid + "|1");
  EXPECT_FALSE(second->has_header("Set-Cookie") &&
               second->get_header_value("Set-Cookie").rfind(PageHost::kSessionCookie, 0) == 0);

  // Without the cookie the visitor is a new one.
  auto stranger = Client().Get("/count.asp");
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->body.substr(0, 2), "1|");
  EXPECT_EQ(site_.session_count(), 2);
}

// A session unused for longer than its timeout is gone: its cookie starts a
// new one, and it no longer counts.
TEST_F(HttpServerTest, SessionExpiresAfterItsTimeout) {
  auto clock = std::make_shared<FixedClock>(DateSerial(2006, 3, 5));
  ScopedClock scope(clock);
  site_.AddPage(u"/sid.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(NumText(ctx.Session()->SessionID())); });
  Start();
  auto client = Client();
  auto first = client.Get("/sid.asp");
  ASSERT_TRUE(first);
  const httplib::Headers cookie = {{"Cookie", CookiePair(first->get_header_value("Set-Cookie"))}};
  clock->Advance(19 * 60);
  EXPECT_EQ(client.Get("/sid.asp", cookie)->body, first->body);
  // Another visitor's request sweeps the sessions while this one still lives;
  // it expires less than a minute later, before the next sweep.
  clock->Advance(19.5 * 60);
  ASSERT_TRUE(Client().Get("/sid.asp"));
  EXPECT_EQ(site_.session_count(), 2);
  clock->Advance(0.7 * 60);
  EXPECT_EQ(site_.session_count(), 1);
  auto later = client.Get("/sid.asp", cookie);
  ASSERT_TRUE(later);
  EXPECT_NE(later->body, first->body);
  EXPECT_TRUE(later->has_header("Set-Cookie"));
  EXPECT_EQ(site_.session_count(), 2);
}

TEST_F(HttpServerTest, RequestReachesThePageAsSent) {
  site_.AddPage(u"/news/echo.asp", [](ScriptingContext& ctx) {
    auto& rq = *ctx.Request();
    Text out;
    for (const char16_t* v : {u"REQUEST_METHOD", u"URL", u"SCRIPT_NAME", u"QUERY_STRING", u"SERVER_NAME",
                              u"SERVER_PORT", u"HTTPS", u"REMOTE_ADDR", u"HTTP_REFERER", u"HTTP_REMOTE_ADDR"}) {
      out += Text(v) + u"=" + rq.ServerVariables(v) + u"\n";
    }
    out += u"q=" + rq.QueryString(u"q") + u"\nf=" + rq.Form(u"f") + u"\nbytes=" + NumText(rq.TotalBytes()) + u"\n";
    ctx.Response()->Write(out);
    ctx.Response()->AddHeader(u"X-Page", u"echo");
  });
  site_.AddPage(u"/upload.asp", [](ScriptingContext& ctx) { ctx.Response()->BinaryWrite(ctx.Request()->BinaryRead()); });
  site_.AddPage(u"/go.asp", [](ScriptingContext& ctx) { ctx.Response()->Redirect(u"/news/echo.asp"); });
  Start();
  auto client = Client();
  // %D6%D0 is the code page form of U+4E2D; a REMOTE_ADDR header must not
  // pass for the peer's address.
  const std::string form = "f=" + std::string(10000, 'x');
  auto r = client.Post("/news/Echo.asp?q=%D6%D0&x=1",
                       {{"Referer", "http://127.0.0.1/from.asp"}, {"REMOTE_ADDR", "10.9.9.9"}}, form,
                       "application/x-www-form-urlencoded");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  ASSERT_EQ(r->status, 200);
  const Text port = NumText(server_->port());
  EXPECT_EQ(FromAnsi(r->body), u"REQUEST_METHOD=POST\nURL=/news/Echo.asp\nSCRIPT_NAME=/news/Echo.asp\n"
                               u"QUERY_STRING=q=%D6%D0&x=1\nSERVER_NAME=127.0.0.1\nSERVER_PORT=" +
                                   port +
                                   u"\nHTTPS=off\nREMOTE_ADDR=127.0.0.1\nHTTP_REFERER=http://127.0.0.1/from.asp\n"
                                   u"HTTP_REMOTE_ADDR=\nq=\u4E2D\nf=" +
                                   Text(10000, u'x') + u"\nbytes=10002\n");
  EXPECT_EQ(r->get_header_value("X-Page"), "echo");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html");

  // A multipart body reaches the page in its raw form.
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.gif\"\r\n"
      "Content-Type: image/gif\r\n\r\nGIF89a\x00\x01\xff\r\n"
      "--XyZ--\r\n"s;
  auto up = client.Post("/upload.asp", multipart, "multipart/form-data; boundary=XyZ");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);
  EXPECT_EQ(up->body, multipart);

  auto go = client.Get("/go.asp");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->status, 302);
  EXPECT_EQ(go->get_header_value("Location"), "/news/echo.asp");
  EXPECT_EQ(client.Get("/missing.asp")->status, 404);
}

TEST_F(HttpServerTest, StaticFilesAndWhatIsNeverServed) {
  site_.AddPage(u"/index.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(u"front"); });
  Start();
  const std::string outer = outer_.native();
  struct Case {
    std::string path;
    int status;
    std::string body;  // expected body of a 200
  };
  const Case cases[] = {
      {"/style/site.css", 200, "body { color: red }"},
      {"/STYLE/Site.CSS", 200, "body { color: red }"},
      {"/", 200, "front"},
      {"/news/", 200, "<p>news</p>"},
      {"/news", 302, ""},
      // Configuration, data files, templates, databases, sources, dot-files.
      {"/common/Zelkor_CMS_common.ini", 404, ""},
      {"/COMMON/zelkor_cms_common.INI", 404, ""},
      {"/common/data/channel.xcml", 404, ""},
      {"/common/images/logo.gif", 404, ""},
      {"/database/zelkor_cms.db", 404, ""},
      {"/Database/ZELKOR_CMS.DB", 404, ""},
      {"/database/schema.sql", 404, ""},
      {"/template/page.tpl", 404, ""},
      {"/news.asp", 404, ""},
      {"/.htpasswd", 404, ""},
      {"/style/./site.css", 404, ""},
      // Nothing escapes the root.
      {"/../secret.txt", 404, ""},
      {"/style/../../secret.txt", 404, ""},
      {"/%2e%2e/secret.txt", 404, ""},
      {"/%2E%2E%2Fsecret.txt", 404, ""},
      {"/..%5csecret.txt", 404, ""},
      {"/style\\..\\..\\secret.txt", 404, ""},
      {"/%5C..%5C..%5Csecret.txt", 404, ""},
      {"/style/%2e%2e/common/Zelkor_CMS_common.ini", 404, ""},
      // A path that spells the site's disk path is still a virtual path.
      {outer + "/site/common/Zelkor_CMS_common.ini", 404, ""},
      {outer + "/secret.txt", 404, ""},
  };
  auto client = Client();
  for (const Case& c : cases) {
    auto r = client.Get(c.path);
    ASSERT_TRUE(r) << c.path << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r->body, c.body) << c.path;
    }
    EXPECT_EQ(r->body.find("SECRET"), std::string::npos) << c.path;
    EXPECT_EQ(r->body.find("OUTSIDE"), std::string::npos) << c.path;
  }
  EXPECT_EQ(client.Get("/style/site.css")->get_header_value("Content-Type"), "text/css");
  EXPECT_EQ(client.Get("/news?a=1")->get_header_value("Location"), "/news/?a=1");
}

constexpr int kLoadRequests = 50000;

// Many connections at once: every application-store update under the
// application lock is kept, and every cookieless request gets a session of
// its own.
TEST_F(HttpServerTest, ConcurrentRequestsLoseNoUpdate) {
  site_.AddPage(u"/counter.asp", [](ScriptingContext& ctx) {
    auto app = ctx.Application();
    app->Lock();
    const int32_t n = IsEmpty(app->Get(u"hits")) ? 1 : CLng(app->Get(u"hits")) + 1;
    app->Set(u"hits", n);
    app->Unlock();
    ctx.Response()->Write(NumText(n));
  });
  constexpr int kConnections = 32;
  Start({.workers = kConnections});
  std::vector<std::vector<int>> seen(kConnections);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kConnections; ++t) {
    threads.emplace_back([&, t] {
      auto client = Client();
      client.set_keep_alive(true);
      client.set_decompress(false);
      for (int i = t; i < kLoadRequests; i += kConnections) {
        auto r = client.Get("/counter.asp");
        if (!r || r->status != 200) {
          ++failures;
          continue;
        }
        seen[t].push_back(std::stoi(r->body));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<int> all;
  for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kLoadRequests));
  for (int i = 0; i < kLoadRequests; ++i) {
    ASSERT_EQ(all[i], i + 1) << "a count was lost or given twice";
  }
  EXPECT_EQ(CLng(site_.application()->Get(u"hits")), kLoadRequests);
  EXPECT_EQ(site_.session_count(), kLoadRequests);
}

TEST_F(HttpServerTest, StopsAndRefusesASecondStart) {
  Start();
  const int port = server_->port();
  EXPECT_FALSE(server_->Start());
  server_->Stop();
  server_->Stop();
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(1);
  EXPECT_FALSE(c.Get("/"));
  // The port is free again.
  HttpServer again(site_, {.port = port});
  EXPECT_TRUE(again.Start()) << again.error();
}

}  // namespace
}  // namespace zelkor::host
