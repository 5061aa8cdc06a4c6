// The administration console in a real browser through WebDriver:
// zelkor-server serves a copy of the example site on a free loopback port,
// chromedriver drives headless Chromium through the sign-in page, the main
// page's menu and events, a category view and the sign-out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/temp_dir.h"
#include "tools/webdriver.h"

namespace zelkor {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AdminBrowser, SignInMenuCategoriesAndSignOut) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  test::SiteServer server;
  std::string started;
  const std::string site = server.Start(started);
  ASSERT_FALSE(site.empty()) << started;
  test::Driver wd;
  // An agent text with markup: the event list must show it coded.
  const std::string error = wd.Start(chromium, "Zelkor <i>Test</i> Browser");
  ASSERT_TRUE(error.empty()) << error;

  // A wrong password: the alert, then the form again.
  wd.Go(site + "admin/index.asp");
  ASSERT_FALSE(wd.Find("#username").empty()) << wd.Source();
  wd.Type(wd.Find("#username"), "admin");
  wd.Type(wd.Find("#password"), "not-it");
  wd.Click(wd.Find("#login"));
  EXPECT_EQ(wd.Alert(), "The account name or the password is wrong.");
  wd.AcceptAlert();

  // The right one: the main page with its menu and the sign-in event, the
  // browser's agent text coded in its cell.
  wd.Go(site + "admin/index.asp");
  wd.Type(wd.Find("#username"), "admin");
  wd.Type(wd.Find("#password"), "admin");
  wd.Click(wd.Find("#login"));
  EXPECT_EQ(wd.WaitUrl(site + "admin/Zelkor_CMS.asp"), site + "admin/Zelkor_CMS.asp");
  const std::string main = wd.Source();
  EXPECT_TRUE(Has(main, "id=\"menu_common\"")) << main;
  EXPECT_TRUE(Has(main, "class.asp?nsort=article")) << main;
  EXPECT_TRUE(Has(main, "Signed&nbsp;in</td>")) << main;
  EXPECT_TRUE(Has(main, "Zelkor&nbsp;&lt;i&gt;Test&lt;/i&gt;&nbsp;Browser")) << main;
  EXPECT_FALSE(Has(main, "<i>Test</i>")) << main;

  wd.Go(site + "admin/class.asp?nsort=article&classid=6");
  const std::string view = wd.Source();
  EXPECT_TRUE(Has(view, "<li class=\"tops\"><a href=\"class.asp?nsort=article&amp;classid=4\">Technique</a></li>")) << view;
  EXPECT_TRUE(Has(view, ">Style sheets</a>")) << view;

  wd.Go(site + "admin/Zelkor_CMS.asp");
  wd.Click(wd.Find("#logout"));
  EXPECT_EQ(wd.WaitUrl(site), site);
  wd.Go(site + "admin/Zelkor_CMS.asp");
  EXPECT_EQ(wd.WaitUrl(site + "admin/"), site + "admin/");
  EXPECT_FALSE(wd.Find("#login").empty());
}

}  // namespace
}  // namespace zelkor
