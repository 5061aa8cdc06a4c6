// The verification code pages of the example site: the form shows the
// picture, the picture shows the visitor's code, and a post of the digits
// read off the picture matches once, in-process and over the HTTP front.
#include <gd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "examples/pages/pages.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "host/wire_client.h"
#include "tools/digit_glyphs.h"
#include "tools/http_visitor.h"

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

using test::HttpVisitor;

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
  const test::Reply form = visitor.Get("/support/valcode.asp");
  ASSERT_EQ(form.status, 200) << form.body;
  const test::Reply picture = visitor.Get("/verifycode/index.asp");
  EXPECT_EQ(picture.Header("Content-Type"), "image/gif");
  const std::string digits = ReadDigits(picture.body);
  ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;

  // The digits read off the picture match; then a wrong code fails.
  const test::Reply matched = visitor.Post("/support/valcode.asp", "_valcode=" + digits);
  EXPECT_NE(matched.body.find("The code matched."), std::string::npos) << matched.body;
  const std::string next = ReadDigits(visitor.Get("/verifycode/index.asp").body);
  ASSERT_EQ(next.find_first_not_of("0123456789"), std::string::npos) << next;
  const std::string wrong = next == "0000" ? "1111" : "0000";
  const test::Reply failed = visitor.Post("/support/valcode.asp", "_valcode=" + wrong);
  EXPECT_NE(failed.body.find("The code did not match"), std::string::npos) << failed.body;
  EXPECT_EQ(failed.body.find("The code matched."), std::string::npos);
  server.Stop();
}

// Codes come from the host's secret random source: 300 fresh visitors'
// codes, read off their pictures, are nearly all different (300 draws of
// 10,000 codes repeat about 4.5 times) and no code comes up often.
TEST_F(VerifyCodePageTest, FreshVisitorsGetNearlyAllDistinctCodes) {
  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  std::map<std::string, int> seen;
  for (int i = 0; i < 300; ++i) {
    HttpVisitor visitor(server.port());
    ASSERT_EQ(visitor.Get("/support/valcode.asp").status, 200);
    const std::string digits = ReadDigits(visitor.Get("/verifycode/index.asp").body);
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    ++seen[digits];
  }
  EXPECT_GE(seen.size(), 285u);
  for (const auto& [code, times] : seen) EXPECT_LE(times, 3) << code;
  server.Stop();
}

}  // namespace
}  // namespace zelkor
