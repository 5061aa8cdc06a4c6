// The server's log: the line of each answer, and the lines a running server
// writes for a failing page and, when asked, for every request.
#include "host/request_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/datetime.h"
#include "host/errors.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "host/wire_client.h"

namespace zelkor::host {
namespace {

// Any status but 500 gets the reason OK, even the 400 used below; that does not show, as its line
// ends with the byte count.
HostResponse Answer(int status, std::string error = "", std::string body = "") {
  HostResponse r;
  r.status = status;
  r.reason = status == 500 ? "Internal Server Error" : "OK";
  r.error = std::move(error);
  r.body = std::move(body);
  return r;
}

TEST(RequestLogTest, LinesOfAnswers) {
  // Holds the time still so that whole lines, stamp included, can be compared.
  ScopedClock fixed(std::make_shared<FixedClock>(DateSerial(2006, 10, 1) + TimeSerial(9, 5, 7)));
  // Both have a null sink because Line only builds the text. The second argument asks for lines of
  // answers that did not fail; without it a 200 gives an empty line.
  const RequestLog errors_only(nullptr), all(nullptr, true);
  // In the last row control characters become %0D%0A or %01 in every part, but bytes above 0x7F
  // are escaped only in the request: the query's \xD6 turns into %D6, while the error keeps its
  // UTF-8. A percent sign is not escaped, so "100%" before a line break reads 100%%0D%0A.
  const struct {
    const RequestLog* log;
    const char* method;
    const char* path;
    const char* query;
    HostResponse answer;
    std::string line;
  } cases[] = {
      {&errors_only, "GET", "/a.asp", "x=1", Answer(500, "Run-time error '13': Type mismatch"),
       "2006-10-01 09:05:07 500 GET /a.asp?x=1 from 10.0.0.1: Run-time error '13': Type mismatch"},
      {&errors_only, "GET", "/a.asp", "", Answer(200, "", "12345"), ""},
      {&all, "POST", "/a.asp", "", Answer(200, "", "12345"), "2006-10-01 09:05:07 200 POST /a.asp from 10.0.0.1 5 bytes"},
      // an answer without a page error gives its reason
      {&errors_only, "GET", "/x.html", "", Answer(500), "2006-10-01 09:05:07 500 GET /x.html from 10.0.0.1: Internal Server Error"},
      // a request refused before its head was read
      {&all, "", "", "", Answer(400), "2006-10-01 09:05:07 400 - - from 10.0.0.1 0 bytes"},
      // nothing the visitor sends breaks the line; the error keeps its characters
      {&errors_only, "GET", "/a\r\nb%.asp", "q=\x01\xD6\xD0", Answer(500, "Bad \"\xE4\xB8\xAD\" 100%\r\nnext"),
       "2006-10-01 09:05:07 500 GET /a%0D%0Ab%.asp?q=%01%D6%D0 from 10.0.0.1: Bad \"\xE4\xB8\xAD\" 100%%0D%0Anext"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.log->Line(c.method, c.path, c.query, "10.0.0.1", c.answer), c.line) << c.path;
  }
}

// Runs a real server over two script pages and one static file and gathers what it logs. A test
// calls Start once, sends its requests and then calls Lines, which stops the server.
class ServerLogTest : public ::testing::Test {
 protected:
  ServerLogTest() {
    dir_.Put("site/page.html", "<p>static</p>");
    site_.AddPage(u"/bad.asp", [](ScriptingContext&) { throw ScriptError(kTypeMismatch); });
    site_.AddPage(u"/good.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(u"fine"); });
  }

  // Serves with the log writing into lines().
  void Start(bool access) {
    log_ = std::make_unique<RequestLog>(
        [this](std::string_view line) {
          // The sink runs on the server's side while the test has its own thread, so lines_ is
          // touched only under the lock.
          std::lock_guard lock(mu_);
          lines_.emplace_back(line);
        },
        access);
    // Port 0 lets the system pick a free port, which the tests read back from port(). The server
    // gets a plain pointer to the log, so log_ must outlive it.
    server_ = std::make_unique<HttpServer>(site_, HttpServer::Options{.port = 0, .log = log_.get()});
    ASSERT_TRUE(server_->Start()) << server_->error();
  }
  std::vector<std::string> Lines() {
    // Stopping comes first so that no request still being finished can add a line after the copy
    // is taken.
    server_->Stop();
    std::lock_guard lock(mu_);
    return lines_;
  }

  // Members are destroyed in reverse order: server_ goes before the log, the lines, the mutex and
  // the site it uses.
  test::TempDir dir_;
  PageHost site_{{.physical_root = dir_.Path(u"site"), .extra_roots = {}}};
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::unique_ptr<RequestLog> log_;
  std::unique_ptr<HttpServer> server_;
};

// Compares only the end because each line starts with the real time. The size check keeps the
// subtraction from wrapping below zero.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST_F(ServerLogTest, PageErrorsAlwaysAccessWhenAsked) {
  Start(false);
  test::Client client(server_->port());
  const auto bad = client.Get("/bad.asp?id=7");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 500);
  ASSERT_TRUE(client.Get("/good.asp"));
  ASSERT_TRUE(client.Get("/page.html"));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(EndsWith(lines[0], " 500 GET /bad.asp?id=7 from 127.0.0.1: Run-time error '13': Type mismatch"))
      << lines[0];
}

TEST_F(ServerLogTest, AccessLines) {
  Start(true);
  test::Client client(server_->port());
  ASSERT_TRUE(client.Get("/good.asp"));
  ASSERT_TRUE(client.Get("/page.html"));
  ASSERT_TRUE(client.Get("/missing.html"));
  ASSERT_TRUE(client.Get("/bad.asp"));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(EndsWith(lines[0], " 200 GET /good.asp from 127.0.0.1 4 bytes")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[1], " 200 GET /page.html from 127.0.0.1 13 bytes")) << lines[1];
  // Looks for the part before the size, since the length of the server's own 404 body is not fixed
  // here.
  EXPECT_NE(lines[2].find(" 404 GET /missing.html from 127.0.0.1 "), std::string::npos) << lines[2];
  EXPECT_TRUE(EndsWith(lines[3], " 500 GET /bad.asp from 127.0.0.1: Run-time error '13': Type mismatch")) << lines[3];
}

}  // namespace
}  // namespace zelkor::host
