// The administration console in a real browser through WebDriver:
// zelkor-server serves a copy of the example site on a free loopback port,
// chromedriver drives headless Chromium through the sign-in page, the main
// page's menu and events, a category view and the sign-out; and through
// every heading and entry of the menu, every channel's list and its pages
// and every category view.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/temp_dir.h"
#include "tools/page_errors.h"
#include "tools/webdriver.h"

namespace zelkor {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The page the browser shows answered 200 and shows no error text; what
// is wrong, else "".
std::string PageFault(test::Driver& wd) {
  const std::string status = wd.Script("return String(performance.getEntriesByType('navigation')[0].responseStatus);");
  if (status != "200") return "status " + status;
  const std::string dom = wd.Source();
  for (const char* bad : test::kErrorTexts) {
    if (Has(dom, bad)) return std::string("shows ") + bad + "\n" + dom;
  }
  return std::string();
}

// Whether the entries of a menu block are shown.
bool Unfolded(test::Driver& wd, const std::string& block) {
  return wd.Script("return getComputedStyle(document.querySelector('#" + block + " > ul')).display;") != "none";
}

// zelkor-server on a copy of the site; each test starts its browser.
class AdminBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    std::string started;
    site_ = server_.Start(started);
    ASSERT_FALSE(site_.empty()) << started;
  }

  static constexpr const char* kChromium = "/usr/bin/chromium";
  test::SiteServer server_;
  std::string site_;
  test::Driver wd;
};

TEST_F(AdminBrowser, SignInMenuCategoriesAndSignOut) {
  const std::string& site = site_;
  // An agent text with markup: the event list must show it coded.
  const std::string error = wd.Start(kChromium, "Zelkor <i>Test</i> Browser");
  ASSERT_TRUE(error.empty()) << error;

  // A wrong password: the alert, then the form again.
  test::ManagerSignIn(wd, site, "not-it");
  EXPECT_EQ(wd.Alert(), "The account name or the password is wrong.");
  wd.AcceptAlert();

  // The right one: the main page with its menu and the sign-in event, the
  // browser's agent text coded in its cell.
  EXPECT_EQ(test::ManagerSignIn(wd, site), site + "admin/Zelkor_CMS.asp");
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

TEST_F(AdminBrowser, EveryMenuEntryEveryListAndCategoryView) {
  const std::string& site = site_;
  const std::string error = wd.Start(kChromium);
  ASSERT_TRUE(error.empty()) << error;
  const std::string main = test::ManagerSignIn(wd, site);
  ASSERT_EQ(main, site + "admin/Zelkor_CMS.asp");

  const std::vector<std::string> blocks =
      Lines(wd.Script("return Array.from(document.querySelectorAll('div.menu')).map(function(m){return m.id;})"
                      ".join('\\n');"));
  EXPECT_EQ(blocks, (std::vector<std::string>{"menu_common", "menu_2_article", "menu_5_news", "menu_3_down",
                                              "menu_2_gallery", "menu_7_shop", "menu_8_announce", "menu_9_forum",
                                              "menu_manage"}));
  // The headings read differently: a clone channel carries its own name.
  const std::vector<std::string> captions = Lines(wd.Script(
      "return Array.from(document.querySelectorAll('.menu_caption')).map(function(b){return b.textContent;})"
      ".join('\\n');"));
  EXPECT_EQ(std::set<std::string>(captions.begin(), captions.end()).size(), blocks.size()) << wd.Source();

  std::vector<std::string> lists;
  int entries = 0;
  for (const std::string& block : blocks) {
    wd.Go(main);
    // Only the kernel block starts unfolded; a click on a heading unfolds
    // its block, another folds it again.
    const bool open = block == "menu_manage";
    EXPECT_EQ(Unfolded(wd, block), open) << block;
    const std::string heading = wd.Find("#" + block + " .menu_caption");
    wd.Click(heading);
    EXPECT_EQ(Unfolded(wd, block), !open) << block;
    if (open) wd.Click(heading);
    ASSERT_TRUE(Unfolded(wd, block)) << block;
    const std::vector<std::string> hrefs = Lines(wd.Script(
        "return Array.from(document.querySelectorAll('#" + block +
        " li a')).map(function(a){return a.getAttribute('href');}).join('\\n');"));
    EXPECT_FALSE(hrefs.empty()) << block;
    for (size_t i = 0; i < hrefs.size(); ++i) {
      if (Has(hrefs[i], "logout")) continue;  // the sign-out is the other test's
      if (i > 0) {
        wd.Go(main);
        wd.Click(wd.Find("#" + block + " .menu_caption"));
        if (open) wd.Click(wd.Find("#" + block + " .menu_caption"));
      }
      wd.Click(wd.Find("#" + block + " li a[href=\"" + hrefs[i] + "\"]"));
      const std::string url = wd.Url();
      EXPECT_TRUE(url.ends_with(hrefs[i])) << block << ": " << hrefs[i] << " opened " << url;
      EXPECT_EQ(PageFault(wd), "") << url;
      if (hrefs[i].rfind("article.asp?mod=", 0) == 0) lists.push_back(hrefs[i].substr(16));
      ++entries;
    }
  }
  EXPECT_GE(entries, 17);
  EXPECT_EQ(lists, (std::vector<std::string>{"article", "news", "down", "gallery", "shop", "announce", "forum"}));

  // Every channel's list, its pages through the page bar, its category view.
  for (const std::string& key : lists) {
    wd.Go(site + "admin/article.asp?mod=" + key);
    EXPECT_EQ(PageFault(wd), "") << key;
    EXPECT_FALSE(wd.Find("tr.row").empty()) << key << "\n" << wd.Source();
    std::vector<std::string> ids =
        Lines(wd.Script("return Array.from(document.querySelectorAll('tr.row')).map(function(r){return r.id;})"
                        ".join('\\n');"));
    for (int page = 2; !wd.Find(".pagecute a[href$='&page=" + std::to_string(page) + "']").empty(); ++page) {
      wd.Click(wd.Find(".pagecute a[href$='&page=" + std::to_string(page) + "']"));
      EXPECT_TRUE(wd.Url().ends_with("&page=" + std::to_string(page))) << wd.Url();
      EXPECT_EQ(PageFault(wd), "") << key << " page " << page;
      for (const std::string& id : Lines(wd.Script(
               "return Array.from(document.querySelectorAll('tr.row')).map(function(r){return r.id;}).join('\\n');"))) {
        ids.push_back(id);
      }
    }
    // Every row once, down to the first: the article list ends at row1.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << key;
    if (key == "article") {
      EXPECT_EQ(ids.size(), 56u);
      EXPECT_EQ(ids.back(), "row1");
    }
    wd.Go(site + "admin/class.asp?nsort=" + key);
    EXPECT_EQ(PageFault(wd), "") << key;
  }
  const std::string boards = wd.Source();  // the forum's, the last
  for (const char* board : {">Community</a>", ">General talk</a>", ">Site feedback</a>"}) {
    EXPECT_TRUE(Has(boards, board)) << board << "\n" << boards;
  }
  EXPECT_FALSE(Has(boards, "Moderators"));  // a hidden board
}

}  // namespace
}  // namespace zelkor
