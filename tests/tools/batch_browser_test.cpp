// Batch actions and the publisher in a real browser through WebDriver:
// zelkor-server serves a copy of the example site, headless Chromium signs
// in, hides the newest article from the list page, publishes the article
// index and opens the published /article/index.html.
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

// The cells of the list row of the newest article, from its id cell on.
std::string NewestRow(const std::string& source) {
  const size_t at = source.find("class=\"row\"");
  if (at == std::string::npos) return std::string();
  const size_t end = source.find("</tr>", at);
  const size_t first = source.find("</td>", at);
  return source.substr(first + 5, end - first - 5);
}

TEST(BatchBrowser, HideAnArticleThenPublishTheIndex) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  test::SiteServer server;
  std::string started;
  const std::string site = server.Start(started);
  ASSERT_FALSE(site.empty()) << started;
  test::Driver wd;
  const std::string error = wd.Start(chromium);
  ASSERT_TRUE(error.empty()) << error;

  ASSERT_EQ(test::ManagerSignIn(wd, site), site + "admin/Zelkor_CMS.asp");

  // The list: tick the newest article, choose "Hide" and apply.
  wd.Go(site + "admin/article.asp?mod=article");
  const std::string before = NewestRow(wd.Source());
  ASSERT_TRUE(Has(before, "<td>-</td>")) << before;
  wd.Click(wd.Find("tr.row input[name=sel_id]"));
  wd.Click(wd.Find("select[name=sel_type] option[value=hidden]"));
  wd.Click(wd.Find("input[type=submit]"));
  EXPECT_EQ(wd.Alert(), "1 of 0 records were processed.");
  wd.AcceptAlert();
  wd.Go(site + "admin/article.asp?mod=article");
  const std::string after = NewestRow(wd.Source());
  // id, topic, then the hidden mark: "-" before, "1" now.
  const size_t hidden_at = after.find("</td>", after.find("</td>") + 5) + 5;
  EXPECT_EQ(after.substr(hidden_at, 10), "<td>1</td>") << after;

  // The publisher: tick the index page and update it.
  wd.Go(site + "admin/template.asp?nsort=article");
  wd.Click(wd.Find("input[name=sel_id][value=index]"));
  wd.Click(wd.Find("input[type=submit]"));
  EXPECT_EQ(wd.Alert(), "Articles page template update succeeded.") << wd.Source();
  wd.AcceptAlert();

  wd.Go(site + "article/index.html");
  const std::string page = wd.Source();
  EXPECT_TRUE(Has(page, "<title>Zelkor Example Site</title>")) << page;
  EXPECT_TRUE(Has(page, "<h1>Articles</h1>")) << page;
  EXPECT_TRUE(Has(page, "<li>")) << page;
}

}  // namespace
}  // namespace zelkor
