// A real browser on the example site: zelkor-server serves the site on a
// free loopback port and headless Chromium loads its pages; the tests read
// the DOM the browser built, or its screenshot.
#include <gd.h>
#include <gtest/gtest.h>

#include <string>

#include "host/files.h"
#include "host/profile.h"
#include "host/text.h"
#include "tools/browser.h"

namespace {

using namespace zelkor::test;

TEST(Browser, LoadsTheExampleFrontPage) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  SiteServer server;
  // The front page shows the site's name from its configuration file.
  std::string ini;
  ASSERT_TRUE(zelkor::host::ReadFileBytes(zelkor::host::FromUtf8(server.site() + "/common/Zelkor_CMS_common.ini"), ini));
  zelkor::Text site_name;
  ASSERT_TRUE(zelkor::host::Profile(ini).Get(u"Zelkor_CMS", u"01", site_name));
  ASSERT_FALSE(site_name.empty());

  std::string error;
  const std::string url = server.Start(error);
  ASSERT_FALSE(url.empty()) << error;
  int browser_status = 0;
  const std::string dom = RunChromium(chromium, {"--dump-dom", url + "index.asp"}, browser_status);
  EXPECT_EQ(server.Stop(), 0) << "zelkor-server did not stop cleanly";

  EXPECT_EQ(browser_status, 0);
  EXPECT_NE(dom.find("<body"), std::string::npos) << dom;
  EXPECT_NE(dom.find(zelkor::host::ToUtf8(site_name)), std::string::npos) << dom;
  EXPECT_EQ(dom.find("Run-time error"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("404 Not Found"), std::string::npos) << dom;
}

// The glyph rows 4 to 11 of "0" to "9" in the verification picture.
constexpr uint8_t kInk[10][8] = {
    {0x3C, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x3C}, {0x08, 0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x3E},
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x44, 0x7C}, {0x38, 0x44, 0x04, 0x18, 0x04, 0x04, 0x44, 0x38},
    {0x0C, 0x14, 0x24, 0x24, 0x7E, 0x04, 0x04, 0x0E}, {0x3E, 0x20, 0x20, 0x3C, 0x02, 0x02, 0x42, 0x3C},
    {0x0E, 0x10, 0x20, 0x3C, 0x22, 0x22, 0x22, 0x1C}, {0x7E, 0x42, 0x02, 0x04, 0x04, 0x08, 0x08, 0x08},
    {0x3C, 0x42, 0x42, 0x3C, 0x42, 0x42, 0x42, 0x3C}, {0x3C, 0x42, 0x42, 0x42, 0x3E, 0x02, 0x04, 0x78},
};

// The digit whose 8 x 8 ink cell has its top left corner at (x, y) of the
// picture, with white around the cell's glyph box; -1 for none.
int DigitAt(gdImagePtr im, int x, int y) {
  auto ink = [&](int px, int py) {
    const int c = gdImageGetTrueColorPixel(im, px, py);
    return gdTrueColorGetRed(c) < 64 && gdTrueColorGetGreen(c) < 64 && gdTrueColorGetBlue(c) < 64;
  };
  for (int d = 0; d < 10; ++d) {
    bool same = true;
    for (int r = 0; r < 8 && same; ++r) {
      for (int k = 0; k < 8 && same; ++k) same = ink(x + k, y + r) == (((kInk[d][r] >> (7 - k)) & 1) != 0);
    }
    if (same) return d;
  }
  return -1;
}

// Four digits side by side, 8 pixels apart, anywhere in a screenshot.
std::string FindCode(const std::string& png) {
  gdImagePtr im = gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data()));
  if (im == nullptr) return "no screenshot";
  std::string found;
  for (int y = 0; y + 8 <= gdImageSY(im) && found.empty(); ++y) {
    for (int x = 0; x + 32 <= gdImageSX(im) && found.empty(); ++x) {
      std::string code;
      for (int cell = 0; cell < 4; ++cell) {
        const int d = DigitAt(im, x + 8 * cell, y);
        if (d < 0) break;
        code.push_back(static_cast<char>('0' + d));
      }
      if (code.size() == 4) found = code;
    }
  }
  gdImageDestroy(im);
  return found;
}

// The verification page as a visitor sees it: the browser loads the form
// and its picture; the four digits can be read off the screenshot.
TEST(Browser, ShowsTheVerificationPicture) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  SiteServer server;
  std::string error;
  const std::string url = server.Start(error);
  ASSERT_FALSE(url.empty()) << error;
  const std::string shot = server.site() + "/shot.png";
  int status = 0;
  RunChromium(chromium,
              {"--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=480,320",
               "--screenshot=" + shot, url + "support/valcode.asp"},
              status);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(status, 0);
  std::string png;
  ASSERT_TRUE(zelkor::host::ReadFileBytes(zelkor::host::FromUtf8(shot), png)) << "no screenshot written";
  const std::string code = FindCode(png);
  EXPECT_EQ(code.size(), 4u) << code;
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
}

}  // namespace
