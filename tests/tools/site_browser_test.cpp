// A visitor's round of the example site in a real browser: chromedriver
// drives headless Chromium against zelkor-server. Sign in from the front
// page, see the member box change, open a list, go to its page 2, open a
// record, search a word of a seeded title and find it, sign out.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tools/browser.h"
#include "tools/webdriver.h"

namespace {

using namespace zelkor::test;

// The text of the page's element matched by css, once it holds needle ("" after
// about ten seconds).
std::string TextOf(Driver& d, const std::string& css, const std::string& needle) {
  for (int i = 0; i < 100; ++i) {
    const std::string text =
        d.Script("var e=document.querySelector('" + css + "');return e?e.textContent.replace(/\\u00a0/g,' '):'';");
    if (text.find(needle) != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::string();
}

std::string Page(Driver& d) { return d.Script("return document.documentElement.outerHTML;"); }

TEST(SiteBrowser, SignInBrowseSearchSignOut) {
  const std::string chromium = FindChromium();
  if (chromium.empty() || access("/usr/bin/chromedriver", X_OK) != 0) {
    GTEST_SKIP() << "chromium or chromedriver is not installed";
  }
  SiteServer server;
  std::string error;
  const std::string site = server.Start(error);
  ASSERT_FALSE(site.empty()) << error;
  {
    Driver d;
    ASSERT_EQ(d.Start(chromium), "");
    d.Go(site + "index.asp");
    ASSERT_NE(TextOf(d, ".member", "Welcome, guest."), "") << Page(d);

    // Sign in from the member box.
    d.Click(d.Find(".member a[href='/user/login.asp']"));
    const std::string name = d.Find("input[name=username]");
    ASSERT_FALSE(name.empty()) << Page(d);
    d.Type(name, "tom");
    d.Type(d.Find("input[name=password]"), "123456");
    d.Click(d.Find("form.login input[type=submit]"));
    EXPECT_NE(TextOf(d, ".msg", "You are signed in."), "") << Page(d);
    d.Click(d.Find(".msg a"));
    EXPECT_NE(TextOf(d, ".member", "Welcome back, tom."), "") << Page(d);
    EXPECT_NE(TextOf(d, ".member", "new mail"), "") << Page(d);

    // A list, its page 2 and a record.
    d.Click(d.Find(".nav a[href='/article/list.asp']"));
    EXPECT_NE(TextOf(d, ".pagecute", "1/3"), "") << Page(d);
    d.Click(d.Find(".pagecute a[href*='page=2']"));
    EXPECT_NE(TextOf(d, ".pagecute", "2/3"), "") << Page(d);
    d.Click(d.Find("ul.label a[href^='/article/view.asp']"));
    // page 2 of twenty a page, newest first: id 36 comes first
    EXPECT_NE(TextOf(d, "h1", "Web design note 30"), "") << Page(d);
    EXPECT_NE(TextOf(d, ".by", "mary"), "") << Page(d);

    // Search a word of a seeded title.
    const std::string box = d.Find(".top form.search input[name=keyword]");
    d.Type(box, "festival");
    d.Click(d.Find(".top form.search input[type=submit]"));
    EXPECT_NE(TextOf(d, "ul.label", "Spring festival notes"), "") << Page(d);

    // Sign out.
    d.Click(d.Find(".member form.signout button"));
    EXPECT_NE(TextOf(d, ".msg", "You have signed out."), "") << Page(d);
    d.Go(site + "index.asp");
    EXPECT_NE(TextOf(d, ".member", "Welcome, guest."), "") << Page(d);
  }
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
