// The HTTP front's reading of requests, over a real socket: host names,
// framing that could smuggle a request, and the head limits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/wire_client.h"
#include "host/http_server.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using namespace std::string_literals;
using test::Client;

// Sends well-formed and malformed requests to a real server over loopback and checks status,
// framing and whether the connection is closed. The fixture builds a small site with two pages.
// Each test then calls Start, which must come before NewClient or Exchange because both need the
// port the server was given. Tests that need exact bytes on the wire go through Exchange and read
// the raw answer with StatusOf and CountOf; the others use the client's parsed replies. The last
// test leaves the fixture aside and runs the same kind of check against the example site.
class HttpStrictTest : public ::testing::Test {
 protected:
  HttpStrictTest() {
    dir_.Put("site/style/site.css", "body { color: red }");
    // Answers "/" as the folder's default page. It captures this to count its runs, so the fixture
    // must outlive every request.
    site_.AddPage(u"/index.asp", [this](ScriptingContext& ctx) {
      ++runs_;
      // Kept once per application, as the site's include template does.
      auto app = ctx.Application();
      // The first host name to reach this page stays in the application store and appears in every
      // later answer. One bad Host that got through would therefore still show up in requests made
      // after it.
      if (IsEmpty(app->Get(u"home"))) app->Set(u"home", u"http://" + ctx.Request()->ServerVariables(u"SERVER_NAME") + u"/");
      ctx.Response()->Write(u"<a href=\"" + CStr(app->Get(u"home")) + u"\">home</a>");
    });
    site_.AddPage(u"/echo.asp", [](ScriptingContext& ctx) {
      auto& rq = *ctx.Request();
      // The body is name|p499|p999|byte count, and an absent query field leaves its place empty. A
      // 5-byte POST to localhost without either field gives "localhost|||5".
      ctx.Response()->Write(rq.ServerVariables(u"SERVER_NAME") + u"|" + rq.QueryString(u"p499") + u"|" +
                            rq.QueryString(u"p999") + u"|" + NumText(rq.TotalBytes()));
    });
  }

  void Start(HttpServer::Options options = {}) {
    // Port 0 makes the system pick a free port, whatever the caller passed, so tests don't
    // collide. The real number is known only after the server has started.
    options.port = 0;
    server_ = std::make_unique<HttpServer>(site_, options);
    ASSERT_TRUE(server_->Start()) << server_->error();
  }
  Client NewClient() const { return Client(server_->port()); }

  // Sends raw bytes on a fresh connection and returns everything the server
  // sent until it closed ("" and a failure when it did not close).
  std::string Exchange(const std::string& bytes) const {
    Client c = NewClient();
    EXPECT_TRUE(c.Write(bytes));
    std::string out;
    // The request must make the server close: it is refused, it is HTTP/1.0, or its last part says
    // Connection: close. A plain keep-alive request would fail here even when answered correctly.
    EXPECT_TRUE(c.ReadToClose(out, 3000)) << "the server kept the connection: " << bytes;
    return out;
  }

  test::TempDir dir_;
  // The order of these members matters. The site's root is read from dir_, so dir_ comes first;
  // server_ comes later, so it is destroyed while the site it refers to still exists.
  PageHost site_{{.physical_root = dir_.Path(u"site"), .extra_roots = {}}};
  std::unique_ptr<HttpServer> server_;
  // Counts runs of /index.asp only. It is atomic because pages run on the server's threads while
  // the test reads it from its own.
  std::atomic<int> runs_{0};
};

size_t CountOf(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

int StatusOf(const std::string& answer) {
  // The status starts after the 9 characters of "HTTP/1.1 ", and atoi stops at the blank behind
  // it: "HTTP/1.1 400 Bad" gives 400. An empty answer or another version gives 0, which no test
  // expects.
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

TEST_F(HttpStrictTest, AnswersOnlyForItsOwnHostNames) {
  Start({.hosts = {"www.example.org", "127.0.0.1"}});
  struct Case {
    std::string host;
    int status;
  };
  // Names match without regard to case, and the port only has to be well formed: 8080 passes
  // although the server listens elsewhere. The port rows test both edges, with 65535 accepted and
  // 0, 65536, an empty port and a non-digit refused. Rows that merely start with an allowed name
  // must fail too, so a prefix match would not do.
  const Case cases[] = {
      {"www.example.org", 200},
      {"WWW.Example.ORG:8080", 200},
      {"127.0.0.1", 200},
      {"127.0.0.1:65535", 200},
      {"localhost", 400},  // not listed
      {"evil.example", 400},
      {"evil.example\"><script>alert(1)</script>", 400},
      {"www.example.org:0", 400},
      {"www.example.org:65536", 400},
      {"www.example.org:", 400},
      {"www.example.org:8o", 400},
      {"www.example.org@evil.example", 400},
      {"www.example.org/x", 400},
      {"[::1", 400},
      {"[::1]", 400},  // valid, not listed
      {"[zz::1]", 400},
      {"", 400},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh connection, since a refusal closes the one it came on.
    auto r = NewClient().Get("/", {{"Host", c.host}});
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << c.host;
    if (c.status != 200) {
      EXPECT_EQ(r->Header("Connection"), "close") << c.host;
    }
  }
  // The page cached the first allowed name it saw: no refused Host reached it.
  auto r = NewClient().Get("/", {{"Host", "www.example.org"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "<a href=\"http://www.example.org/\">home</a>");
  // Four rows of the table expect 200, and the request just above makes the fifth run. A higher
  // count would mean a refused Host had reached the page.
  EXPECT_EQ(runs_.load(), 5);

  // HTTP/1.1 needs exactly one Host; HTTP/1.0 without one is taken as for
  // the first name; an absolute target names the host itself.
  EXPECT_EQ(StatusOf(Exchange("GET /echo.asp HTTP/1.1\r\n\r\n")), 400);
  EXPECT_EQ(StatusOf(Exchange("GET /echo.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n")), 400);
  EXPECT_EQ(StatusOf(Exchange("GET /echo.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n")), 400);
  const std::string old = Exchange("GET /echo.asp HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusOf(old), 200);
  // The blank line is part of the search, so the name must open the body. It is the first entry of
  // the hosts option, so the order of that list matters.
  EXPECT_NE(old.find("\r\n\r\nwww.example.org|"), std::string::npos) << old;
  // The Host field is allowed here, but the host in the target is checked as well and decides.
  EXPECT_EQ(StatusOf(Exchange("GET http://evil.example/echo.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")), 400);
  const std::string absolute =
      Exchange("GET http://WWW.example.org:81/echo.asp?p499=a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  // The target's name wins over the Host field, and the page sees it in lower case without port
  // 81.
  EXPECT_NE(absolute.find("\r\n\r\nwww.example.org|a|"), std::string::npos) << absolute;
}

TEST_F(HttpStrictTest, DefaultHostsAreTheAddressAndLocalhost) {
  Start();
  const std::string port = std::to_string(server_->port());
  EXPECT_EQ(NewClient().Get("/", {{"Host", "127.0.0.1:" + port}})->status, 200);
  EXPECT_EQ(NewClient().Get("/", {{"Host", "LocalHost:" + port}})->status, 200);
  // Also a loopback address, yet refused: what counts is the list of names, not where the address
  // leads.
  EXPECT_EQ(NewClient().Get("/", {{"Host", "127.0.0.2:" + port}})->status, 400);
}

// Each form is refused with one answer and the connection closed: the
// request pipelined behind it is never answered.
TEST_F(HttpStrictTest, RefusesSmugglingAndMalformedHeads) {
  Start();
  const std::string host = "Host: localhost\r\n";
  // A complete, valid request. If the server misjudged where the bad request ends, this one would
  // be answered and a second status line would show up.
  const std::string next = "GET /echo.asp HTTP/1.1\r\nHost: localhost\r\n\r\n";
  struct Case {
    const char* what;
    std::string head;  // up to the blank line
    std::string body;
    int status;
  };
  // Bodies are chosen so that a lenient reading would succeed. "0\r\n\r\n" is a whole chunked body
  // and also exactly 5 bytes, so it satisfies both framings at once. The overflowing length is
  // 2^64 + 5, which wraps to 5 in 64 bits and would match "abcde". The NUL row needs the s suffix,
  // or the string would end at the NUL; its escape is \000 followed by the digit 2. Codings the
  // server does not take give 501, while contradictory or broken framing gives 400.
  const Case cases[] = {
      {"length with chunked", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
       "0\r\n\r\n", 400},
      {"chunked with length", "POST /echo.asp HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
       "0\r\n\r\n", 400},
      {"two lengths", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 6\r\n", "abcdef", 400},
      {"a list of lengths", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: 5, 6\r\n", "abcdef", 400},
      {"signed length", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: +5\r\n", "abcde", 400},
      {"negative length", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: -5\r\n", "abcde", 400},
      {"blank inside a length", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: 1 0\r\n", "abcdefghij", 400},
      {"hex length", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: 0x5\r\n", "abcde", 400},
      {"empty length", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length:\r\n", "", 400},
      {"overflowing length", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length: 18446744073709551621\r\n", "abcde", 400},
      {"blank before the colon", "POST /echo.asp HTTP/1.1\r\n" + host + "Content-Length : 5\r\n", "abcde", 400},
      {"tab before the colon", "GET /echo.asp HTTP/1.1\r\n" + host + "X-A\t: 1\r\n", "", 400},
      {"obs-fold", "GET /echo.asp HTTP/1.1\r\n" + host + "X-A: 1\r\n 2\r\n", "", 400},
      {"obs-fold with a tab", "GET /echo.asp HTTP/1.1\r\n" + host + "X-A: 1\r\n\tContent-Length: 5\r\n", "", 400},
      {"bare LF in a field", "GET /echo.asp HTTP/1.1\r\n" + host + "X-A: 1\nX-B: 2\r\n", "", 400},
      {"bare CR in a field", "GET /echo.asp HTTP/1.1\r\n" + host + "X-A: 1\rX-B: 2\r\n", "", 400},
      {"NUL in a field", "GET /echo.asp HTTP/1.1\r\n" + host + "X-A: 1\0002\r\n"s, "", 400},
      {"no colon", "GET /echo.asp HTTP/1.1\r\n" + host + "X-A\r\n", "", 400},
      {"empty name", "GET /echo.asp HTTP/1.1\r\n" + host + ": 1\r\n", "", 400},
      {"target without slash", "GET echo.asp HTTP/1.1\r\n" + host, "", 400},
      {"blank in the target", "GET /echo .asp HTTP/1.1\r\n" + host, "", 400},
      {"control byte in the target", "GET /echo\x01.asp HTTP/1.1\r\n" + host, "", 400},
      {"byte over 127 in the target", "GET /\xe4.asp HTTP/1.1\r\n" + host, "", 400},
      {"broken escape in the target", "GET /echo.asp?a=%4 HTTP/1.1\r\n" + host, "", 400},
      {"fragment in the target", "GET /echo.asp#x HTTP/1.1\r\n" + host, "", 400},
      {"two blanks in the request line", "GET  /echo.asp HTTP/1.1\r\n" + host, "", 400},
      {"lower-case version", "GET /echo.asp http/1.1\r\n" + host, "", 400},
      {"HTTP/2", "GET /echo.asp HTTP/2.0\r\n" + host, "", 505},
      {"a 100 KB target", "GET /echo.asp?q=" + std::string(100 * 1024, 'q') + " HTTP/1.1\r\n" + host, "", 414},
      {"chunked in HTTP/1.0", "POST /echo.asp HTTP/1.0\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", 400},
      {"gzip", "POST /echo.asp HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n", "abcde", 501},
      {"gzip then chunked", "POST /echo.asp HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 501},
      {"chunked twice", "POST /echo.asp HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       "0\r\n\r\n", 501},
      {"bad chunk size", "POST /echo.asp HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n", "zz\r\nab\r\n0\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    const auto begun = std::chrono::steady_clock::now();
    const std::string answer = Exchange(c.head + "\r\n" + c.body + next);
    // The refusal must come promptly from what was already sent, not from a timeout while the
    // server waits for more bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(2000)) << c.what;
    EXPECT_EQ(StatusOf(answer), c.status) << c.what << "\n" << answer;
    EXPECT_EQ(CountOf(answer, "HTTP/1."), 1u) << c.what << "\n" << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.what;
    const size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << c.what;
    // The declared length must equal what follows the blank line; end is where that 4-byte
    // separator starts. With 120 bytes in all and end at 100, the field must say 16. The check
    // above keeps a missing separator out of this subtraction.
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(answer.size() - end - 4) + "\r\n"), std::string::npos)
        << c.what;
  }
  EXPECT_EQ(runs_.load(), 0);

  // What is allowed: the same length twice, blank lines before a request,
  // pipelined requests answered in order.
  const std::string same = Exchange("POST /echo.asp HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc"
                                    "\r\nGET /echo.asp?p499=2 HTTP/1.1\r\nHost: localhost\r\n\r\n"
                                    "GET /style/site.css HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // Only the third request asks for a close. The first two must leave the connection open, or
  // fewer than three answers would come back.
  EXPECT_EQ(CountOf(same, "HTTP/1.1 200 OK\r\n"), 3u) << same;
  // Each answer has its own mark: the first request sends no p499, the second sends 2, and the
  // third fetches the style sheet. Their positions show the order of the answers.
  const size_t first = same.find("localhost||"), second = same.find("localhost|2|"), third = same.find("color: red");
  EXPECT_TRUE(first < second && second < third) << same;

  // A later minor version is served as HTTP/1.1.
  const std::string later = Exchange("GET /echo.asp?p499=3 HTTP/1.2\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(later.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << later;
  EXPECT_NE(later.find("localhost|3|"), std::string::npos) << later;
}

// No answer may be read as another type than it declares: pages, static
// files, folders' redirects and the front's refusals all say so, once.
TEST_F(HttpStrictTest, EveryAnswerSaysNoSniff) {
  // This page sets a conflicting value itself. The count of one and the value nosniff below show
  // that the server's value replaces it instead of being added beside it.
  site_.AddPage(u"/own.asp", [](ScriptingContext& ctx) { ctx.Response()->AddHeader(u"X-Content-Type-Options", u"sniff"); });
  Start();
  for (const char* target : {"/echo.asp", "/own.asp", "/style/site.css", "/style", "/missing.css", "/%"}) {
    Client c = NewClient();
    auto r = c.Get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->HeaderCount("X-Content-Type-Options"), 1u) << target << " " << r->status;
    EXPECT_EQ(r->Header("X-Content-Type-Options"), "nosniff") << target;
  }
  // The in-process host says so too.
  Visitor v(site_);
  EXPECT_EQ(v.Get("/echo.asp").Header("X-Content-Type-Options"), "nosniff");
}

TEST_F(HttpStrictTest, HeadLimitsThatBrowsersFit) {
  Start();
  // 1,000 query fields are served.
  for (int fields : {500, 1000}) {
    std::string target = "/echo.asp?";
    for (int i = 0; i < fields; ++i) target += "p" + std::to_string(i) + "=v" + std::to_string(i) + "&";
    auto r = NewClient().Get(target);
    ASSERT_TRUE(r) << fields;
    EXPECT_EQ(r->status, 200) << fields;
    // Fields are numbered from 0, so 500 of them end at p499 and leave p999 empty, while 1,000
    // fill both. Reading the last field shows that none was cut off.
    EXPECT_EQ(r->body, fields == 500 ? "127.0.0.1|v499||0" : "127.0.0.1|v499|v999|0");
  }
  // 180 cookies of 4 KB each, in one Cookie field or several.
  auto cookie = [](int i, size_t size) {
    std::string name = "c" + std::to_string(i);
    // Pads the value so that the whole pair has exactly the given size: for c7 and 4096, 2 bytes
    // of name, 1 for "=" and 4093 of value.
    return name + "=" + std::string(size - name.size() - 1, 'v');
  };
  std::string all;
  for (int i = 0; i < 180; ++i) all += (i ? "; " : "") + cookie(i, 4096);
  EXPECT_EQ(NewClient().Get("/echo.asp", {{"Cookie", all}})->status, 200);
  std::string half1, half2;
  for (int i = 0; i < 90; ++i) half1 += (i ? "; " : "") + cookie(i, 4096);
  for (int i = 90; i < 180; ++i) half2 += (i > 90 ? "; " : "") + cookie(i, 4096);
  EXPECT_EQ(NewClient().Get("/echo.asp", {{"Cookie", half1}, {"Cookie", half2}})->status, 200);
  // Beyond: one answer, 431.
  for (const std::string& over : {all + "; " + cookie(180, 10), cookie(0, 5 * 1024), all + "; " + cookie(180, 4096)}) {
    Client c = NewClient();
    auto r = c.Get("/echo.asp", {{"Cookie", over}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 431);
    EXPECT_TRUE(c.ClosedByServer());
  }
  // 64 KB of head besides cookies.
  EXPECT_EQ(NewClient().Get("/echo.asp", {{"X-Big", std::string(60 * 1024, 'x')}, {"Cookie", all}})->status, 200);
  EXPECT_EQ(NewClient().Get("/echo.asp", {{"X-Big", std::string(65 * 1024, 'x')}})->status, 431);
  // A head that never ends is cut off at the most a head can hold.
  Client endless = NewClient();
  std::string filler = "GET /echo.asp HTTP/1.1\r\nHost: localhost\r\n";
  // Many fields of about 1,000 bytes and no blank line, so the total size is at fault and not one
  // large field.
  for (int i = 0; filler.size() < 2 * 1024 * 1024; ++i) filler += "X-" + std::to_string(i) + ": " + std::string(1000, 'y') + "\r\n";
  // The result is ignored on purpose: the server may answer and close while the client is still
  // writing, which can make the write fail.
  endless.Write(filler);
  std::string answer;
  ASSERT_TRUE(endless.ReadToClose(answer));
  EXPECT_EQ(StatusOf(answer), 431);
  // A 16 MiB form is refused on its head under the default limits.
  Client form = NewClient();
  auto big = form.Send("POST", "/echo.asp",
                       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", std::to_string(16 << 20)}}, "");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_TRUE(form.ClosedByServer());
  EXPECT_EQ(runs_.load(), 0);
}

// A client that waits for "100 Continue" before its body gets it at once
// when the body is taken, and the final answer instead when it is not.
TEST_F(HttpStrictTest, ExpectContinue) {
  Start({.max_form_body = 1000});
  Client c = NewClient();
  ASSERT_TRUE(c.Write("POST /echo.asp HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  // The interim answer has to be read before the body is written; a server that waited for the
  // body first would leave both sides waiting.
  auto interim = c.ReadReply();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(c.Write("p=abc"));
  auto final_answer = c.ReadReply();
  ASSERT_TRUE(final_answer);
  EXPECT_EQ(final_answer->status, 200);
  EXPECT_EQ(final_answer->body, "localhost|||5");

  Client big = NewClient();
  ASSERT_TRUE(big.Write("POST /echo.asp HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n"));
  // The body is never sent, and the first reply must already be the refusal, with no 100 before
  // it.
  auto refused = big.ReadReply();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
}

TEST_F(HttpStrictTest, HeadAnswersWithoutBody) {
  Start();
  Client c = NewClient();
  auto head = c.Send("HEAD", "/style/site.css", {}, "");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // The length of the style sheet's text, "body { color: red }", which a GET would send.
  EXPECT_EQ(head->Header("Content-Length"), "19");
  EXPECT_EQ(head->body, "");
  // The connection is still in step.
  auto get = c.Get("/style/site.css");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "body { color: red }");
  // Still the first connection, so the client did not hide stray body bytes by reconnecting.
  EXPECT_EQ(c.connections(), 1);
}

// The example site's front page keeps the host name in its links once per
// application: a refused Host never gets there.
TEST(HttpExampleSiteTest, FrontPageLinksCarryOnlyAllowedHosts) {
  test::TempDir dir;
  std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir.native(), std::filesystem::copy_options::recursive);
  PageHost site({.physical_root = dir.path(), .extra_roots = {}});
  examples::RegisterPages(site);
  HttpServer server(site, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  Client client(server.port());
  // These go first on purpose: if one got through, its name would be the one the front page keeps,
  // and the later checks would find it. The last starts with an allowed address, to catch matching
  // by prefix.
  for (const char* evil : {"evil.example\"><script>alert(1)</script>", "evil.example", "127.0.0.1.evil.example"}) {
    auto r = Client(server.port()).Get("/", {{"Host", evil}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << evil;
  }
  const std::string port = std::to_string(server.port());
  auto r = client.Get("/", {{"Host", "127.0.0.1:" + port}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.find("evil"), std::string::npos);
  // Links name the site's configured address, never a request's Host.
  EXPECT_NE(r->body.find("<a href=\"http://localhost/\">"), std::string::npos) << r->body;
  // A second visit under another allowed spelling checks that the links kept from the first one
  // are still free of refused names.
  auto again = client.Get("/", {{"Host", "LOCALHOST:" + port}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body.find("evil"), std::string::npos);
}

}  // namespace
}  // namespace zelkor::host
