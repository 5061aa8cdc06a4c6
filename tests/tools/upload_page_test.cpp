// The example site's upload page end to end: a browser-like post of a JPEG
// over the HTTP front, then the saved picture and its thumbnail fetched as
// static files; and the page's answers to bad posts in-process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "components/upload_fixtures.h"
#include "examples/pages/pages.h"
#include "host/http_server.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// One request on its own connection ("Connection: close"), read to the end.
Reply Fetch(int port, const std::string& method, const std::string& target, const std::string& extra_headers = "",
            const std::string& body = "") {
  Reply r;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return r;
  }
  const std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n" + extra_headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string all;
  char chunk[65536];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) all.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  const size_t split = all.find("\r\n\r\n");
  if (split == std::string::npos || all.size() < 12) return r;
  r.head = all.substr(0, split);
  r.status = std::stoi(all.substr(9, 3));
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
  return r;
}

class UploadPageTest : public ::testing::Test {
 protected:
  UploadPageTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
    test::MakePicture(dir_.Path(u"photo.jpg"), 800, 600);
    host::ReadFileBytes(dir_.Path(u"photo.jpg"), jpeg_);
  }

  static std::string Post(const std::string& filename, const std::string& data) {
    return test::Multipart("----WebKitFormBoundaryE2e", {{"file_name1", filename, data}});
  }

  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  std::string jpeg_;
};

TEST_F(UploadPageTest, PictureAndThumbnailOverHttp) {
  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  const int port = server.port();

  const Reply front = Fetch(port, "GET", "/index.asp");
  EXPECT_NE(front.body.find("<a href=\"/support/upload.asp\">"), std::string::npos);
  const Reply form = Fetch(port, "GET", "/support/upload.asp");
  ASSERT_EQ(form.status, 200) << form.body;
  EXPECT_NE(form.body.find("enctype=\"multipart/form-data\""), std::string::npos);

  const Reply posted = Fetch(port, "POST", "/support/upload.asp",
                             "Content-Type: multipart/form-data; boundary=----WebKitFormBoundaryE2e\r\n",
                             Post("C:\\My Pictures\\<b>Beach.jpg", jpeg_));
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_NE(posted.body.find("Saved &lt;b&gt;Beach.jpg (" + std::to_string(jpeg_.size()) + " bytes)"),
            std::string::npos)
      << posted.body;
  std::smatch picture, thumbnail;
  ASSERT_TRUE(std::regex_search(posted.body, picture, std::regex("<img src=\"(/upload/demo/[0-9a-z]{16}\\.jpg)\" alt=\"picture\">")))
      << posted.body;
  ASSERT_TRUE(std::regex_search(posted.body, thumbnail,
                                std::regex("<img src=\"(/upload/demo/[0-9a-z]{16}_s\\.jpg)\" alt=\"thumbnail\">")))
      << posted.body;

  const Reply original = Fetch(port, "GET", picture[1]);
  EXPECT_EQ(original.status, 200);
  EXPECT_EQ(original.body, jpeg_);
  const Reply small = Fetch(port, "GET", thumbnail[1]);
  EXPECT_EQ(small.status, 200);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host::PictureSize(small.body, w, h));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  server.Stop();
}

TEST_F(UploadPageTest, BadPostsInProcess) {
  const struct {
    std::string body;
    const char* message;
  } cases[] = {
      {Post("", ""), "Choose a picture first."},
      {Post("a.zip", "PK"), "Pictures of this type are not accepted."},
      {Post("a.asp", "<% x %>"), "Pictures of this type are not accepted."},
      {Post("a.jpg", std::string(1024 * 1024 + 1, 'x')), "The picture is larger than the site allows."},
      {Post("a.jpg", "x").substr(0, 60), "The upload failed: The request body ends before its closing boundary"},
  };
  for (const auto& c : cases) {
    host::HostRequest r;
    r.method = "POST";
    r.path = "/support/upload.asp";
    r.headers = {{"Content-Type", "multipart/form-data; boundary=----WebKitFormBoundaryE2e"}};
    r.body = c.body;
    const std::string body = host::Visitor(site_).Send(r).body;
    EXPECT_NE(body.find(std::string("<p class=\"error\">") + c.message + "</p>"), std::string::npos) << body;
  }
  EXPECT_FALSE(dir_.Exists("upload/demo"));  // refused before anything was made
}

}  // namespace
}  // namespace zelkor
