#include "host/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/codepage.h"
#include "host/wire_client.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using namespace std::string_literals;
using test::Client;
using test::Headers;
using test::Reply;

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

  Client NewClient() const { return Client(server_->port()); }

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
  auto client = NewClient();
  auto first = client.Get("/count.asp");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  std::string session_cookie, site_cookie;
  for (size_t i = 0; i < first->HeaderCount("Set-Cookie"); ++i) {
    const std::string c = first->Header("Set-Cookie", i);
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
  EXPECT_FALSE(second->HasHeader("Set-Cookie") &&
               second->Header("Set-Cookie").rfind(PageHost::kSessionCookie, 0) == 0);

  // Without the cookie the visitor is a new one.
  auto stranger = NewClient().Get("/count.asp");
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
  auto client = NewClient();
  auto first = client.Get("/sid.asp");
  ASSERT_TRUE(first);
  const Headers cookie = {{"Cookie", CookiePair(first->Header("Set-Cookie"))}};
  clock->Advance(19 * 60);
  EXPECT_EQ(client.Get("/sid.asp", cookie)->body, first->body);
  // Another visitor's request sweeps the sessions while this one still lives;
  // it expires less than a minute later, before the next sweep.
  clock->Advance(19.5 * 60);
  ASSERT_TRUE(NewClient().Get("/sid.asp"));
  EXPECT_EQ(site_.session_count(), 2);
  clock->Advance(0.7 * 60);
  EXPECT_EQ(site_.session_count(), 1);
  auto later = client.Get("/sid.asp", cookie);
  ASSERT_TRUE(later);
  EXPECT_NE(later->body, first->body);
  EXPECT_TRUE(later->HasHeader("Set-Cookie"));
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
  auto client = NewClient();
  // %D6%D0 is the code page form of U+4E2D; a REMOTE_ADDR header is a
  // header like any other and does not pass for the peer's address.
  const std::string form = "f=" + std::string(10000, 'x');
  auto r = client.Post("/news/Echo.asp?q=%D6%D0&x=1",
                       {{"Referer", "http://127.0.0.1/from.asp"}, {"REMOTE_ADDR", "10.9.9.9"}}, form,
                       "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const Text port = NumText(server_->port());
  EXPECT_EQ(FromAnsi(r->body), u"REQUEST_METHOD=POST\nURL=/news/Echo.asp\nSCRIPT_NAME=/news/Echo.asp\n"
                               u"QUERY_STRING=q=%D6%D0&x=1\nSERVER_NAME=127.0.0.1\nSERVER_PORT=" +
                                   port +
                                   u"\nHTTPS=off\nREMOTE_ADDR=127.0.0.1\nHTTP_REFERER=http://127.0.0.1/from.asp\n"
                                   u"HTTP_REMOTE_ADDR=10.9.9.9\nq=\u4E2D\nf=" +
                                   Text(10000, u'x') + u"\nbytes=10002\n");
  EXPECT_EQ(r->Header("X-Page"), "echo");
  EXPECT_EQ(r->Header("Content-Type"), "text/html");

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
  // So does a chunked body, without its chunk framing.
  auto chunked = client.Send("POST", "/upload.asp", {{"Transfer-Encoding", "chunked"}},
                             "6\r\nGIF89a\r\n3\r\n\x00\x01\xff\r\n0\r\n\r\n"s);
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "GIF89a\x00\x01\xff"s);

  auto go = client.Get("/go.asp");
  ASSERT_TRUE(go);
  EXPECT_EQ(go->status, 302);
  EXPECT_EQ(go->Header("Location"), "/news/echo.asp");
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
  auto client = NewClient();
  for (const Case& c : cases) {
    auto r = client.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r->body, c.body) << c.path;
    }
    EXPECT_EQ(r->body.find("SECRET"), std::string::npos) << c.path;
    EXPECT_EQ(r->body.find("OUTSIDE"), std::string::npos) << c.path;
  }
  EXPECT_EQ(client.Get("/style/site.css")->Header("Content-Type"), "text/css");
  EXPECT_EQ(client.Get("/news?a=1")->Header("Location"), "/news/?a=1");
}

// Symbolic links are followed only where the real file may be served; the
// folder redirect never names another host.
TEST_F(HttpServerTest, LinksAndRedirectsStayInsideTheSite) {
  namespace fs = std::filesystem;
  outer_.Put("secret.css", "OUTSIDE");
  outer_.Put("site/common/theme.css", "SECRET");
  const fs::path site = outer_.Native("site");
  fs::create_symlink(outer_.Native("secret.css"), site / "out.css");
  fs::create_symlink(outer_.Native("."), site / "up");
  fs::create_symlink(site / "common/theme.css", site / "style/theme.css");
  fs::create_symlink(site / "common", site / "skin");
  fs::create_symlink(site / "database/zelkor_cms.db", site / "style/db.css");
  fs::create_symlink(site / "style/site.css", site / "linked.css");
  fs::create_directory(site / "css");
  Start();
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"/out.css", 404},       {"/up/secret.css", 404}, {"/up/", 404},         {"/up", 404},
      {"/style/theme.css", 404}, {"/skin/theme.css", 404}, {"/skin", 404},     {"/style/db.css", 404},
      {"/linked.css", 200},
  };
  auto client = NewClient();
  for (const Case& c : cases) {
    auto r = client.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    EXPECT_EQ(r->body.find("SECRET"), std::string::npos) << c.path;
    EXPECT_EQ(r->body.find("OUTSIDE"), std::string::npos) << c.path;
  }
  for (const std::string path : {"/\\evil.com\\..\\css", "//evil.com/../css", "/\\/evil.com/..\\..\\css", "/css"}) {
    auto r = client.Get(path);
    ASSERT_TRUE(r) << path;
    if (r->status != 302) {
      EXPECT_EQ(r->status, 404) << path;
      continue;
    }
    const std::string location = r->Header("Location");
    EXPECT_EQ(location.rfind("/", 0), 0u) << path;
    EXPECT_NE(location.substr(0, 2), "//") << path << " -> " << location;
    EXPECT_EQ(location.find('\\'), std::string::npos) << path << " -> " << location;
  }
  EXPECT_EQ(client.Get("/css")->Header("Location"), "/css/");
}

constexpr int kLoadRequests = 50000;

// Many connections at once: every application-store update under the
// application lock is kept, and cookieless requests to a page that leaves
// the session alone store no session.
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
      auto client = NewClient();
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
  EXPECT_EQ(site_.session_count(), 0);
}

// A page's header value that holds a line break is dropped: it cannot add
// headers of its own to the answer.
TEST_F(HttpServerTest, HeaderWithALineBreakIsDropped) {
  site_.AddPage(u"/split.asp", [](ScriptingContext& ctx) {
    ctx.Response()->AddHeader(u"X-Split", u"a\r\nSet-Cookie: evil=1");
    ctx.Response()->AddHeader(u"X-Split-Lf", u"a\nX-Evil: 1");
    ctx.Response()->AddHeader(u"X-Fine", u"ok");
    ctx.Response()->Write(u"body");
  });
  Start();
  auto r = NewClient().Get("/split.asp");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->Header("X-Fine"), "ok");
  EXPECT_FALSE(r->HasHeader("X-Split"));
  EXPECT_FALSE(r->HasHeader("X-Split-Lf"));
  EXPECT_FALSE(r->HasHeader("X-Evil"));
  for (const auto& [k, v] : r->headers) EXPECT_EQ(v.find("evil"), std::string::npos) << k;
  EXPECT_EQ(r->body, "body");
}

// Requests refused before any page runs: an unknown method, a body whose
// length is over the limit, a chunked body that grows past it; uploads to
// a page that takes files have a limit of their own.
TEST_F(HttpServerTest, RefusesMethodsAndBodiesItDoesNotServe) {
  std::atomic<int> runs{0};
  const auto count = [&runs](ScriptingContext& ctx) {
    ++runs;
    ctx.Response()->Write(NumText(ctx.Request()->TotalBytes()));
  };
  site_.AddPage(u"/upload.asp", count, /*takes_files=*/true);
  site_.AddPage(u"/form.asp", count);
  constexpr size_t kForm = 256 * 1024, kUpload = 1024 * 1024;
  Start({.max_form_body = kForm, .max_upload_body = kUpload});
  auto trace = NewClient().Send("TRACE", "/upload.asp", {}, "");
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->status, 405);
  EXPECT_NE(trace->Header("Allow").find("POST"), std::string::npos);

  // Refused on its head: the body is never sent. A multipart body to a
  // page or file that takes none has the form limit.
  const std::string multipart = "multipart/form-data; boundary=x";
  struct Case {
    const char* method;
    const char* path;
    std::string type;
    size_t length;
  };
  for (const Case& c : {Case{"POST", "/upload.asp", "application/x-www-form-urlencoded", kForm + 1},
                        Case{"POST", "/upload.asp", multipart, kUpload + 1},
                        Case{"POST", "/upload.asp", "text/plain", 16 * 1024 * 1024},
                        Case{"POST", "/form.asp", multipart, kForm + 1},
                        Case{"GET", "/style/site.css", multipart, kForm + 1}}) {
    const std::string type = std::string(c.path) + " " + c.type;
    Client big = NewClient();
    auto too_large = big.Send(c.method, c.path, {{"Content-Type", c.type}, {"Content-Length", std::to_string(c.length)}}, "");
    ASSERT_TRUE(too_large) << type;
    EXPECT_EQ(too_large->status, 413) << type;
    EXPECT_EQ(too_large->Header("Connection"), "close");
    EXPECT_TRUE(big.ClosedByServer());
  }

  // A chunked body is answered 413 once it passes the limit.
  Client chunked = NewClient();
  ASSERT_TRUE(chunked.Write("POST /upload.asp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  for (size_t sent = 0; sent <= kForm && chunked.Write(chunk); sent += 0x10000) {
  }
  auto over = chunked.ReadReply();
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_TRUE(chunked.ClosedByServer());
  EXPECT_EQ(runs.load(), 0);

  // Bodies at the limits are taken.
  auto at_limit = NewClient().Post("/upload.asp", std::string(kForm, 'x'), "text/plain");
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->body, std::to_string(kForm));
  auto upload = NewClient().Post("/upload.asp", std::string(kUpload, 'x'), "multipart/form-data; boundary=x");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->body, std::to_string(kUpload));
}

// One worker serves every open connection: a connection whose request has
// not been sent in full holds up no other, and keeps its place until it is.
TEST_F(HttpServerTest, OneWorkerServesManyConnections) {
  site_.AddPage(u"/hello.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(u"hello"); });
  Start({.workers = 1, .keep_alive_requests = 3});
  Client slow = NewClient();
  ASSERT_TRUE(slow.Write("GET /hello.asp HTTP/1.1\r\nHost: localhost\r\n"));
  std::vector<std::unique_ptr<Client>> others;
  for (int i = 0; i < 8; ++i) {
    others.push_back(std::make_unique<Client>(server_->port()));
    auto r = others.back()->Get("/hello.asp");
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->body, "hello");
  }
  ASSERT_TRUE(slow.Write("\r\n"));
  auto late = slow.ReadReply();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, "hello");

  // A connection serves keep_alive_requests requests, then the server
  // closes it.
  Client c = NewClient();
  for (int i = 1; i <= 3; ++i) {
    auto r = c.Get("/hello.asp");
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->Header("Connection") == "close", i == 3) << i;
  }
  EXPECT_EQ(c.connections(), 1);
  EXPECT_TRUE(c.ClosedByServer());
}

TEST_F(HttpServerTest, StopsAndRefusesASecondStart) {
  Start();
  const int port = server_->port();
  EXPECT_FALSE(server_->Start());
  server_->Stop();
  server_->Stop();
  EXPECT_FALSE(Client(port).Get("/"));
  // The port is free again.
  HttpServer again(site_, {.port = port});
  EXPECT_TRUE(again.Start()) << again.error();
}

}  // namespace
}  // namespace zelkor::host
