// The example site's article list pages and file page end to end: the pages
// of a category with their page bar, the category tree and line, and the
// mirror links of a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

class ListPagesTest : public ::testing::Test {
 protected:
  ListPagesTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }

  Text Get(const std::string& url) {
    host::Visitor guest(site_);
    host::HostResponse r = guest.Get(url);
    EXPECT_EQ(r.status, 200) << url;
    return r.BodyText();
  }

  static bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 10, 1) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

Text View(int id) { return u"/article/view.asp?id=" + host::NumText(id) + u"\""; }

TEST_F(ListPagesTest, ArticlePagesOfACategoryTree) {
  // category 4 and its tree hold 52 articles: 56..7, 5 and 4
  const struct {
    const char* url;
    int first;
    int last;
    int page;
  } cases[] = {
      {"/article/list.asp?classid=4", 56, 37, 1},
      {"/article/list.asp?classid=4&page=2", 36, 17, 2},
      {"/article/list.asp?classid=4&page=3", 16, 4, 3},
      {"/article/list.asp?classid=4&page=99", 56, 37, 1},
  };
  for (const auto& c : cases) {
    const Text body = Get(c.url);
    EXPECT_TRUE(Has(body, View(c.first))) << c.url;
    EXPECT_TRUE(Has(body, View(c.last))) << c.url;
    EXPECT_FALSE(Has(body, View(c.first + 1))) << c.url;
    EXPECT_FALSE(Has(body, View(c.last - 1))) << c.url;
    EXPECT_TRUE(Has(body, u"52 articles Articles | " + host::NumText(c.page) + u"/3 |")) << c.url;
    // the tree beside the list, the line of chosen categories above it
    EXPECT_TRUE(Has(body, u"<ul class=\"label class tree\">")) << c.url;
    EXPECT_TRUE(Has(body, u"<span><a href=\"/article/list.asp?classid=5\">Web design</a></span>")) << c.url;
  }
  // every page link of the bar leads to its page
  const Text first = Get("/article/list.asp?classid=4");
  for (int p = 2; p <= 3; ++p) {
    const std::string link = "/article/list.asp?classid=4&page=" + std::to_string(p);
    ASSERT_TRUE(Has(first, u"href=\"" + host::FromUtf8(link) + u"\"")) << link;
    EXPECT_TRUE(Has(Get(link), u"| " + host::NumText(p) + u"/3 |")) << link;
  }
}

TEST_F(ListPagesTest, ChannelAndUnknownCategories) {
  const Text all = Get("/article/list.asp");
  EXPECT_TRUE(Has(all, u"56 articles Articles | 1/3 |"));
  EXPECT_EQ(Get("/article/list.asp?classid=%3Cb%3E"), all);
  // a category the channel does not hold: the site's message page
  EXPECT_TRUE(Has(Get("/article/list.asp?classid=999"), u"There is no such category."));
  // a category without articles
  EXPECT_TRUE(Has(Get("/article/list.asp?classid=1&page=2"), u"Site news"));
}

TEST_F(ListPagesTest, ForumBoardsByNameAndId) {
  // every board of the forum's list and board pages links to its own page
  const struct {
    int fid;
    const char16_t* name;
  } boards[] = {{1, u"Community"}, {2, u"General talk"}, {3, u"Site feedback"}};
  for (const char* url : {"/forum/list.asp", "/forum/list.asp?classid=2"}) {
    const Text body = Get(url);
    for (const auto& b : boards) {
      EXPECT_TRUE(Has(body, u"<a href=\"/forum/list.asp?classid=" + host::NumText(b.fid) + u"\">" + b.name + u"</a>"))
          << url << " " << b.fid;
    }
    EXPECT_FALSE(Has(body, u"Moderators")) << url;  // a hidden board
  }
  for (const auto& b : boards) {
    EXPECT_TRUE(Has(Get("/forum/list.asp?classid=" + std::to_string(b.fid)), u"<h1>" + host::Replace(b.name, u" ", u"&nbsp;") + u"</h1>"));
  }
}

TEST_F(ListPagesTest, SearchPagesWithinTheInterval) {
  constexpr char16_t kWait[] = u"Please wait a moment before the next search.";
  host::Visitor v(site_);
  v.Get("/index.asp");
  const Text first = v.Get("/search.asp?keyword=design").BodyText();
  ASSERT_TRUE(Has(first, u"Results for <b>design</b>")) << host::ToUtf8(first);
  // the page links of the search are turned without waiting
  constexpr char kPage2[] = "/search.asp?nsort=article&keyword=design&sea_field=a_topic&sea_term=&page=2";
  ASSERT_TRUE(Has(first, u"href=\"" + host::FromUtf8(kPage2) + u"\"")) << host::ToUtf8(first);
  for (const char* url : {kPage2, "/search.asp?keyword=design&page=3"}) {
    const Text body = v.Get(url).BodyText();
    EXPECT_TRUE(Has(body, u"Results for <b>design</b>")) << url;
    EXPECT_FALSE(Has(body, kWait)) << url;
  }
  // a new search within the interval waits, whatever page it asks for
  for (const char* url : {"/search.asp?keyword=note", "/search.asp?keyword=note&page=2"}) {
    EXPECT_TRUE(Has(v.Get(url).BodyText(), kWait)) << url;
  }
  clock_->Advance(3600);
  EXPECT_TRUE(Has(v.Get("/search.asp?keyword=note").BodyText(), u"Results for <b>note</b>"));
}

TEST_F(ListPagesTest, FileMirrors) {
  const Text body = Get("/down/view.asp?id=1");
  EXPECT_TRUE(Has(body, u"<h1>Text&nbsp;editor</h1>"));
  EXPECT_TRUE(Has(body, u"<li><a href=\"http://dl1.example.com/files/tools/editor-1.2.zip\">Main&nbsp;mirror</a></li>"));
  EXPECT_TRUE(Has(body, u"<a href=\"http://dl2.example.com/files/tools/editor-1.2.zip\">Second&nbsp;mirror</a>"));
  EXPECT_FALSE(Has(body, u"pic.example.com"));  // a server of the gallery
  EXPECT_TRUE(Has(Get("/down/view.asp?id=99"), u"There is no such file."));
  EXPECT_TRUE(Has(Get("/down/view.asp?id=x"), u"There is no such file."));
}

TEST_F(ListPagesTest, ReachedFromTheFrontPage) {
  const Text front = Get("/index.asp");
  EXPECT_TRUE(Has(front, u"href=\"/article/list.asp?classid="));
  EXPECT_TRUE(Has(front, u"href=\"/down/view.asp?id="));
}

}  // namespace
}  // namespace zelkor
