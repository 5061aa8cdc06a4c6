// The verification code pages of the example site: the form shows the
// picture, the picture shows the visitor's code, and a post of the digits
// read off the picture matches once.
#include <gd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// The picture's glyph rows 4 to 11 of "0" to "9" (the others are blank).
constexpr uint8_t kInk[10][8] = {
    {0x3C, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x3C}, {0x08, 0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x3E},
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x44, 0x7C}, {0x38, 0x44, 0x04, 0x18, 0x04, 0x04, 0x44, 0x38},
    {0x0C, 0x14, 0x24, 0x24, 0x7E, 0x04, 0x04, 0x0E}, {0x3E, 0x20, 0x20, 0x3C, 0x02, 0x02, 0x42, 0x3C},
    {0x0E, 0x10, 0x20, 0x3C, 0x22, 0x22, 0x22, 0x1C}, {0x7E, 0x42, 0x02, 0x04, 0x04, 0x08, 0x08, 0x08},
    {0x3C, 0x42, 0x42, 0x3C, 0x42, 0x42, 0x42, 0x3C}, {0x3C, 0x42, 0x42, 0x42, 0x3E, 0x02, 0x04, 0x78},
};

// The digits of a 40 x 20 picture drawn from (4, 1), read back through a
// GIF reader; "?" for a cell that is no digit.
std::string ReadDigits(const std::string& gif) {
  gdImagePtr im = gdImageCreateFromGifPtr(static_cast<int>(gif.size()), const_cast<char*>(gif.data()));
  if (im == nullptr) return "no picture";
  std::string digits;
  for (int cell = 0; cell < 4; ++cell) {
    char found = '?';
    for (int d = 0; d < 10 && found == '?'; ++d) {
      bool same = true;
      for (int r = 0; r < 8 && same; ++r) {
        for (int k = 0; k < 8 && same; ++k) {
          const bool ink = gdImageGetPixel(im, 4 + 8 * cell + k, 4 + r) != 0;
          same = ink == ((kInk[d][r] >> (7 - k)) & 1);
        }
      }
      if (same) found = static_cast<char>('0' + d);
    }
    digits.push_back(found);
  }
  gdImageDestroy(im);
  return digits;
}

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

}  // namespace
}  // namespace zelkor
