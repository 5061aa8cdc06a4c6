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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/codepage.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using namespace std::string_literals;

using Headers = std::vector<std::pair<std::string, std::string>>;

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Reply {
  int status = 0;
  Headers headers;
  std::string body;

  // The index-th header of that name (without letter case); "" when absent.
  std::string Header(std::string_view name, size_t index = 0) const {
    for (const auto& [k, v] : headers) {
      if (EqualsNoCaseAscii(k, name) && index-- == 0) return v;
    }
    return std::string();
  }
  size_t HeaderCount(std::string_view name) const {
    return std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return EqualsNoCaseAscii(h.first, name); });
  }
  bool HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }
};

// An HTTP/1.1 client over one keep-alive connection to 127.0.0.1: sends the
// request target exactly as written, reads the answer by its Content-Length
// or chunks, and connects again when the server has closed the connection.
class Client {
 public:
  explicit Client(int port) : port_(port) {}
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::optional<Reply> Get(const std::string& target, const Headers& headers = {}) {
    return Send("GET", target, headers, "");
  }
  std::optional<Reply> Post(const std::string& target, Headers headers, const std::string& body,
                            const std::string& content_type) {
    headers.emplace_back("Content-Type", content_type);
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    return Send("POST", target, headers, body);
  }
  std::optional<Reply> Post(const std::string& target, const std::string& body, const std::string& content_type) {
    return Post(target, {}, body, content_type);
  }
  // Sends the request as given (no Content-Length is added); nothing when
  // no answer came.
  std::optional<Reply> Send(const std::string& method, const std::string& target, const Headers& headers,
                            const std::string& body) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    for (const auto& [k, v] : headers) request += k + ": " + v + "\r\n";
    request += "\r\n" + body;
    // A kept connection the server has closed meanwhile is opened again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (closing_) Close();
      const bool reused = fd_ >= 0;
      if (!reused && !Connect()) return std::nullopt;
      bool answered = false;
      if (Write(request)) {
        Reply r;
        if (Read(r, method == "HEAD", answered)) return r;
      }
      Close();
      if (!reused || answered) break;
    }
    return std::nullopt;
  }

  // Writes bytes as they stand, connecting first when needed.
  bool Write(const std::string& bytes) {
    if (closing_) Close();
    if (fd_ < 0 && !Connect()) return false;
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads one answer.
  std::optional<Reply> ReadReply() {
    Reply r;
    bool answered = false;
    if (Read(r, false, answered)) return r;
    Close();
    return std::nullopt;
  }
  // True when the server closes the connection within a second.
  bool ClosedByServer() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 1000) > 0 && ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }
  // Connections opened so far.
  int connections() const { return connections_; }

 private:
  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    buffer_.clear();
    ++connections_;
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closing_ = false;
  }
  bool WaitReadable() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, kTimeoutMs) > 0;
  }
  // Appends what arrives; false at the end of the stream or after the time-out.
  bool Fill() {
    if (!WaitReadable()) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  // Takes one line (without its CR LF) from the buffer.
  bool Line(std::string& line) {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (!Fill()) return false;
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
  }
  bool Take(size_t n, std::string& out) {
    while (buffer_.size() < n) {
      if (!Fill()) return false;
    }
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }
  bool Read(Reply& r, bool head, bool& answered) {
    std::string line;
    if (!Line(line)) return false;
    answered = true;
    if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) return false;
    r.status = std::atoi(line.c_str() + 9);
    while (true) {
      if (!Line(line)) return false;
      if (line.empty()) break;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) return false;
      const size_t from = line.find_first_not_of(' ', colon + 1);
      r.headers.emplace_back(line.substr(0, colon), from == std::string::npos ? "" : line.substr(from));
    }
    bool ok = true;
    if (head || r.status == 204 || r.status == 304) {
    } else if (EqualsNoCaseAscii(r.Header("Transfer-Encoding"), "chunked")) {
      while (ok) {
        ok = Line(line);
        const size_t size = ok ? std::stoul(line, nullptr, 16) : 0;
        if (!ok || size == 0) break;
        ok = Take(size, r.body) && Line(line);
      }
      while (ok && Line(line) && !line.empty()) {
      }
    } else if (r.HasHeader("Content-Length")) {
      ok = Take(std::stoul(r.Header("Content-Length")), r.body);
    } else {
      while (Fill()) {
      }
      r.body = std::move(buffer_);
      buffer_.clear();
      Close();
    }
    // Closed before the next request; until then the test may look at it.
    if (EqualsNoCaseAscii(r.Header("Connection"), "close")) closing_ = true;
    return ok;
  }

  static constexpr int kTimeoutMs = 10000;
  int port_;
  int fd_ = -1;
  bool closing_ = false;  // the last answer said the server closes
  int connections_ = 0;
  std::string buffer_;
};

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
// length is over the limit, a chunked body that grows past it.
TEST_F(HttpServerTest, RefusesMethodsAndBodiesItDoesNotServe) {
  std::atomic<int> runs{0};
  site_.AddPage(u"/upload.asp", [&runs](ScriptingContext& ctx) {
    ++runs;
    ctx.Response()->Write(NumText(ctx.Request()->TotalBytes()));
  });
  Start();
  auto trace = NewClient().Send("TRACE", "/upload.asp", {}, "");
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->status, 405);
  EXPECT_NE(trace->Header("Allow").find("POST"), std::string::npos);

  // Refused on its headers: the body is never sent.
  Client big = NewClient();
  auto too_large =
      big.Send("POST", "/upload.asp", {{"Content-Length", std::to_string(HttpServer::kMaxRequestBody + 1)}}, "");
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->status, 413);
  EXPECT_TRUE(big.ClosedByServer());

  Client chunked = NewClient();
  ASSERT_TRUE(chunked.Write("POST /upload.asp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // 1 MiB chunks until the server closes the connection or the body ends.
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
  for (size_t sent = 0; sent <= HttpServer::kMaxRequestBody && chunked.Write(chunk); sent += 0x100000) {
  }
  chunked.Write("0\r\n\r\n");
  EXPECT_FALSE(chunked.ReadReply());
  EXPECT_EQ(runs.load(), 0);

  // A body at the limit is taken.
  auto at_limit = NewClient().Post("/upload.asp", std::string(HttpServer::kMaxRequestBody, 'x'), "text/plain");
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->body, std::to_string(HttpServer::kMaxRequestBody));
}

// One worker serves every open connection: a connection whose request has
// not been sent in full holds up no other, and keeps its place until it is.
TEST_F(HttpServerTest, OneWorkerServesManyConnections) {
  site_.AddPage(u"/hello.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(u"hello"); });
  Start({.workers = 1, .keep_alive_requests = 3});
  Client slow = NewClient();
  ASSERT_TRUE(slow.Write("GET /hello.asp HTTP/1.1\r\nHost: x\r\n"));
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
