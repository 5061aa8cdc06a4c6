// The example site's upload page end to end: a browser-like post of a JPEG
// over the HTTP front, then the saved picture and its thumbnail fetched as
// static files; and the page's answers to bad posts in-process.
#include <gd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "components/upload_fixtures.h"
#include "examples/pages/pages.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "host/wire_client.h"

namespace zelkor {
namespace {

using test::Reply;

// One GET over its own connection.
Reply Fetch(int port, const std::string& target, const test::Headers& headers = {}) {
  // A failed exchange gives an empty optional; it becomes a default Reply, so callers can read
  // status and body without checking first.
  const std::optional<Reply> r = test::Client(port).Get(target, headers);
  return r ? *r : Reply();
}

// One multipart post over its own connection, as the browser sends it.
Reply PostForm(int port, const std::string& target, const std::string& body, const test::Headers& headers) {
  // The boundary named here must be the one Post() builds its bodies with, or the server finds no
  // parts.
  const std::optional<Reply> r =
      test::Client(port).Post(target, headers, body, "multipart/form-data; boundary=----WebKitFormBoundaryE2e");
  return r ? *r : Reply();
}

// Compared with the raw HTML, link included: guests must get it, members must not.
constexpr char kSignIn[] = "Please <a href=\"/user/login.asp\">sign in</a> to upload pictures.";

// Every test works on its own copy of the site, so saved pictures never reach another test.
// In-process visits and HTTP requests share one PageHost, which is why cookies earned by tom_ also
// work through a server.
class UploadPageTest : public ::testing::Test {
 protected:
  UploadPageTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
    // The 4:3 shape matters: the thumbnail and mark positions expected below are worked out from
    // 800 x 600.
    test::MakePicture(dir_.Path(u"photo.jpg"), 800, 600);
    host::ReadFileBytes(dir_.Path(u"photo.jpg"), jpeg_);
    // Only members upload: tom signs in through the sign-in form.
    tom_.Get("/user/login.asp");
    tom_.Post("/user/login.asp", "_chk=yes&username=tom&password=123456", {{"Referer", "http://localhost/user/login.asp"}});
    // Taken after the sign-in, since this is a copy of the cookies as they stand now.
    member_ = {{"Cookie", tom_.CookieHeader()}};
  }

  static std::string Post(const std::string& filename, const std::string& data) {
    return test::Multipart("----WebKitFormBoundaryE2e", {{"file_name1", filename, data}});
  }

  // The order of these members counts: site_ is built from dir_ and tom_ from site_, and
  // destruction runs the other way, so the folder outlives both.
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  std::string jpeg_;
  host::Visitor tom_{site_};
  test::Headers member_;  // tom's cookies for requests over HTTP
};

TEST_F(UploadPageTest, PictureAndThumbnailOverHttp) {
  // Port 0 lets the system pick a free port, which can be read back once Start() has succeeded.
  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  const int port = server.port();

  const Reply front = Fetch(port, "/index.asp");
  EXPECT_NE(front.body.find("<a href=\"/support/upload.asp\">"), std::string::npos);
  const Reply form = Fetch(port, "/support/upload.asp", member_);
  ASSERT_EQ(form.status, 200) << form.body;
  EXPECT_NE(form.body.find("enctype=\"multipart/form-data\""), std::string::npos);

  // The name is a full Windows path with markup in it. The page must keep only what follows the
  // last backslash and escape it, giving &lt;b&gt;Beach.jpg.
  const Reply posted = PostForm(port, "/support/upload.asp", Post("C:\\My Pictures\\<b>Beach.jpg", jpeg_), member_);
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_NE(posted.body.find("Saved &lt;b&gt;Beach.jpg (" + std::to_string(jpeg_.size()) + " bytes)"),
            std::string::npos)
      << posted.body;
  // The matches point into posted.body, so that string must stay alive and unchanged while they
  // are used.
  std::smatch picture, thumbnail;
  ASSERT_TRUE(std::regex_search(posted.body, picture, std::regex("<img src=\"(/upload/demo/[0-9a-z]{16}\\.jpg)\" alt=\"picture\">")))
      << posted.body;
  ASSERT_TRUE(std::regex_search(posted.body, thumbnail,
                                std::regex("<img src=\"(/upload/demo/[0-9a-z]{16}_s\\.jpg)\" alt=\"thumbnail\">")))
      << posted.body;

  const Reply original = Fetch(port, picture[1]);
  EXPECT_EQ(original.status, 200);
  // No mark was asked for, so the saved file equals the upload byte for byte.
  EXPECT_EQ(original.body, jpeg_);
  const Reply small = Fetch(port, thumbnail[1]);
  EXPECT_EQ(small.status, 200);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host::PictureSize(small.body, w, h));
  // 800 x 600 scaled by a quarter keeps its proportions: 200 x 150.
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  server.Stop();
}

// A JPEG's pixels.
struct Jpeg {
  // Owns the decoded image. Bytes that gd cannot decode leave im null, and At() then returns -1,
  // which is no colour.
  explicit Jpeg(const std::string& bytes)
      : im(gdImageCreateFromJpegPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()))) {}
  ~Jpeg() {
    if (im) gdImageDestroy(im);
  }
  // A copy would destroy the same gd image twice.
  Jpeg(const Jpeg&) = delete;
  Jpeg& operator=(const Jpeg&) = delete;
  // The mask drops gd's alpha bits and leaves 0xRRGGBB, the form Distance() expects.
  int At(int x, int y) const { return im ? gdImageGetTrueColorPixel(im, x, y) & 0xFFFFFF : -1; }
  gdImagePtr im;
};

// Sum of the differences in red, green and blue, from 0 to 765. For 0x102030 and 0x0F2234 it is 1
// + 2 + 4 = 7.
int Distance(int a, int b) {
  return std::abs((a >> 16) - (b >> 16)) + std::abs(((a >> 8) & 0xFF) - ((b >> 8) & 0xFF)) + std::abs((a & 0xFF) - (b & 0xFF));
}

TEST_F(UploadPageTest, MarksOnTheSavedPicture) {
  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  const int port = server.port();
  const Reply form = Fetch(port, "/support/upload.asp", member_);
  for (const char* link : {"upload.asp?mark=txt", "upload.asp?mark=pic"}) {
    EXPECT_NE(form.body.find("<a href=\"" + std::string(link) + "\">"), std::string::npos) << link;
    // The form posts back to the address with its query, so the chosen mark is still known when
    // the picture arrives.
    EXPECT_NE(Fetch(port, "/support/" + std::string(link), member_).body.find("action=\"" + std::string(link) + "\""),
              std::string::npos);
  }
  // The mark picture is served to browsers.
  EXPECT_EQ(Fetch(port, "/images/mark.png").status, 200);

  // 800 x 600: the 72 x 24 mark lies at (708, 556); the site's name (13
  // pixels a character, 20 high) ends 20 pixels from the corner.
  for (const char* mark : {"pic", "txt"}) {
    const Reply posted = PostForm(port, std::string("/support/upload.asp?mark=") + mark, Post("beach.jpg", jpeg_), member_);
    EXPECT_NE(posted.body.find("The picture carries the mark."), std::string::npos) << posted.body;
    std::smatch picture;
    ASSERT_TRUE(std::regex_search(posted.body, picture, std::regex("<img src=\"(/upload/demo/[0-9a-z]{16}\\.jpg)\"")));
    const std::string bytes = Fetch(port, picture[1]).body;
    EXPECT_NE(bytes, jpeg_);
    const Jpeg saved(bytes), original(jpeg_);
    ASSERT_NE(saved.im, nullptr);
    // Away from the corner the picture is as it was; in it, changed.
    EXPECT_LT(Distance(saved.At(100, 100), original.At(100, 100)), 12) << mark;
    // Encoding a JPEG again shifts colours slightly, so a pixel counts as changed only above 60,
    // well over the 12 allowed elsewhere.
    int changed = 0;
    // The window covers both marks: the picture mark fills x 708 to 779 and y 556 to 579, and the
    // text also ends at x 780, reaching left by its length.
    for (int y = 556; y < 584; ++y) {
      for (int x = 400; x < 780; ++x) changed += Distance(saved.At(x, y), original.At(x, y)) > 60 ? 1 : 0;
    }
    EXPECT_GT(changed, 100) << mark;
  }
  server.Stop();
}

TEST_F(UploadPageTest, BadPostsInProcess) {
  // In turn: no file chosen, two refused types, one byte more than 1 MiB, and a body cut after 60
  // characters, which keeps the opening delimiter but loses the closing one.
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
    // Sent as the signed-in member, so the answer comes from the upload checks and not from the
    // request to sign in.
    const std::string body = tom_.Send(r).body;
    EXPECT_NE(body.find(std::string("<p class=\"error\">") + c.message + "</p>"), std::string::npos) << body;
  }
  EXPECT_FALSE(dir_.Exists("upload/demo"));  // refused before anything was made
}

TEST_F(UploadPageTest, GuestIsAskedToSignIn) {
  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  const int port = server.port();
  const Reply form = Fetch(port, "/support/upload.asp");
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find(kSignIn), std::string::npos) << form.body;
  EXPECT_EQ(form.body.find("<form"), std::string::npos);
  // Posting without the form shows that the page checks the sign-in on the post too, not just by
  // hiding the form.
  const Reply posted = PostForm(port, "/support/upload.asp", Post("beach.jpg", jpeg_), {});
  EXPECT_NE(posted.body.find(kSignIn), std::string::npos) << posted.body;
  EXPECT_EQ(posted.body.find("Saved"), std::string::npos);
  EXPECT_FALSE(dir_.Exists("upload/demo"));
  // the member's form is there
  EXPECT_EQ(Fetch(port, "/support/upload.asp", member_).body.find(kSignIn), std::string::npos);
  server.Stop();
}

}  // namespace
}  // namespace zelkor
