// The verification code pages of the example site: the form shows the
// picture, the picture shows the visitor's code, and a post of the digits
// read off the picture matches once, in-process and over the HTTP front.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "examples/pages/pages.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "tools/digit_glyphs.h"

namespace zelkor {
namespace {

// The digits of a 40 x 20 picture drawn from (4, 1), read back through a
// GIF reader; "?" for a cell that is no digit.
std::string ReadDigits(const std::string& gif) {
  gdImagePtr im = gdImageCreateFromGifPtr(static_cast<int>(gif.size()), const_cast<char*>(gif.data()));
  if (im == nullptr) return "no picture";
  const auto ink = [&](int x, int y) { return gdImageGetPixel(im, x, y) != 0; };
  std::string digits;
  for (int cell = 0; cell < 4; ++cell) {
    const int d = test::DigitAt(ink, 4 + 8 * cell, test::kDigitInkTop);
    digits.push_back(d < 0 ? '?' : static_cast<char>('0' + d));
  }
  gdImageDestroy(im);
  return digits;
}

// One visitor over HTTP: each request on its own connection, the cookies
// the server set sent back.
class HttpVisitor {
 public:
  explicit HttpVisitor(int port) : port_(port) {}

  struct Reply {
    int status = 0;
    std::string head, body;
  };

  Reply Send(const std::string& method, const std::string& target, const std::string& form = "") {
    Reply r;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd >= 0) ::close(fd);
      return r;
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nConnection: close\r\n";
    std::string cookies;
    for (const auto& [name, value] : cookies_) cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    if (method == "POST") request += "Content-Type: application/x-www-form-urlencoded\r\n";
    request += "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::string all;
    char chunk[16384];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) all.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    const size_t split = all.find("\r\n\r\n");
    if (split == std::string::npos || all.size() < 12) return r;
    r.status = std::stoi(all.substr(9, 3));
    r.head = all.substr(0, split);
    std::string rest = all.substr(split + 4);
    if (r.head.find("Transfer-Encoding: chunked") != std::string::npos) {
      for (size_t at = 0;;) {
        const size_t eol = rest.find("\r\n", at);
        if (eol == std::string::npos) break;
        const size_t len = std::stoul(rest.substr(at, eol - at), nullptr, 16);
        if (len == 0) break;
        r.body += rest.substr(eol + 2, len);
        at = eol + 2 + len + 2;
      }
    } else {
      r.body = rest;
    }
    // Keep "Set-Cookie: name=value; ..." lines.
    for (size_t at = r.head.find("\r\nSet-Cookie: "); at != std::string::npos;
         at = r.head.find("\r\nSet-Cookie: ", at + 1)) {
      const size_t start = at + 14;
      const std::string line = r.head.substr(start, r.head.find("\r\n", start) - start);
      const size_t eq = line.find('=');
      if (eq != std::string::npos) cookies_[line.substr(0, eq)] = line.substr(eq + 1, line.find(';') - eq - 1);
    }
    return r;
  }

 private:
  int port_;
  std::map<std::string, std::string> cookies_;
};

class VerifyCodePageTest : public ::testing::Test {
 protected:
  VerifyCodePageTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

TEST_F(VerifyCodePageTest, DigitsReadOffThePictureMatchOnce) {
  host::Visitor visitor(site_);
  const Text form = visitor.Get("/support/valcode.asp").BodyText();
  EXPECT_NE(form.find(u"<img class=\"valcode\" src=\"/verifycode/index.asp\""), Text::npos) << host::ToUtf8(form);

  const host::HostResponse picture = visitor.Get("/verifycode/index.asp");
  EXPECT_EQ(picture.Header("Content-Type"), "image/gif");
  EXPECT_EQ(picture.Header("Cache-Control"), "no-store");
  const std::string digits = ReadDigits(picture.body);
  ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  // The digits are nowhere in the form page.
  EXPECT_EQ(form.find(host::FromUtf8(digits)), Text::npos);

  const std::string wrong = digits == "0000" ? "1111" : "0000";
  EXPECT_NE(visitor.Post("/support/valcode.asp", "_valcode=" + wrong).BodyText().find(u"did not match"), Text::npos);

  // The failed post made a new code: read it again, then it matches once.
  const std::string next = ReadDigits(visitor.Get("/verifycode/index.asp").body);
  EXPECT_NE(visitor.Post("/support/valcode.asp", "_valcode=" + next).BodyText().find(u"The code matched."),
            Text::npos);
  EXPECT_NE(visitor.Post("/support/valcode.asp", "_valcode=" + next).BodyText().find(u"did not match"), Text::npos);

  // Another visitor's picture shows no code of the first.
  host::Visitor other(site_);
  EXPECT_EQ(ReadDigits(other.Get("/verifycode/index.asp").body), "????");
}

TEST_F(VerifyCodePageTest, OverTheHttpFrontWithOneVisitorsCookies) {
  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  HttpVisitor visitor(server.port());
  const HttpVisitor::Reply form = visitor.Send("GET", "/support/valcode.asp");
  ASSERT_EQ(form.status, 200) << form.body;
  const HttpVisitor::Reply picture = visitor.Send("GET", "/verifycode/index.asp");
  EXPECT_NE(picture.head.find("Content-Type: image/gif"), std::string::npos) << picture.head;
  const std::string digits = ReadDigits(picture.body);
  ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;

  // The digits read off the picture match; then a wrong code fails.
  const HttpVisitor::Reply matched = visitor.Send("POST", "/support/valcode.asp", "_valcode=" + digits);
  EXPECT_NE(matched.body.find("The code matched."), std::string::npos) << matched.body;
  const std::string next = ReadDigits(visitor.Send("GET", "/verifycode/index.asp").body);
  ASSERT_EQ(next.find_first_not_of("0123456789"), std::string::npos) << next;
  const std::string wrong = next == "0000" ? "1111" : "0000";
  const HttpVisitor::Reply failed = visitor.Send("POST", "/support/valcode.asp", "_valcode=" + wrong);
  EXPECT_NE(failed.body.find("The code did not match"), std::string::npos) << failed.body;
  EXPECT_EQ(failed.body.find("The code matched."), std::string::npos);
  server.Stop();
}

}  // namespace
}  // namespace zelkor
