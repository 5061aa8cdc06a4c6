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
#include "tools/digit_glyphs.h"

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

// Four digits side by side, 8 pixels apart, anywhere in a screenshot.
std::string FindCode(const std::string& png) {
  gdImagePtr im = gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data()));
  if (im == nullptr) return "no screenshot";
  // Dark pixels are ink.
  const auto ink = [&](int x, int y) {
    const int c = gdImageGetTrueColorPixel(im, x, y);
    return gdTrueColorGetRed(c) < 64 && gdTrueColorGetGreen(c) < 64 && gdTrueColorGetBlue(c) < 64;
  };
  std::string found;
  for (int y = 0; y + 8 <= gdImageSY(im) && found.empty(); ++y) {
    for (int x = 0; x + 32 <= gdImageSX(im) && found.empty(); ++x) {
      std::string code;
      for (int cell = 0; cell < 4; ++cell) {
        const int d = zelkor::test::DigitAt(ink, x + 8 * cell, y);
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
