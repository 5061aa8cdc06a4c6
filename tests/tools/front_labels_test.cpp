// The example site's front page end to end with its record labels, flag
// label and category expressions: each list shows, and a second request
// runs fewer statements (the template, the definitions, the categories and
// the cached label come from the application store).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/database.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

class FrontLabelsTest : public ::testing::Test {
 protected:
  FrontLabelsTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
    // the newest articles shown are the seed's first six: the design series
    // (ids 7 to 56, for the paged lists) is left out
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    conn.Execute(u"delete from db_article where id between 7 and 56");
    conn.Close();
  }

  // The statement count the page reports in its closing comment.
  static int Queries(const Text& body) {
    const size_t end = body.find(u" queries");
    size_t start = body.rfind(u", ", end);
    if (end == Text::npos || start == Text::npos) return -1;
    return std::stoi(host::ToUtf8(body.substr(start + 2, end - start - 2)));
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 10, 1) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

// True when part stands in body, line breaks left out of both.
bool Has(const Text& body, const Text& part) {
  auto flat = [](const Text& t) { return host::Replace(host::Replace(t, u"\r", u""), u"\n", u""); };
  return flat(body).find(flat(part)) != Text::npos;
}

TEST_F(FrontLabelsTest, EveryListShows) {
  host::Visitor guest(site_);
  const Text first = guest.Get("/index.asp").BodyText();
  const char16_t* expected[] = {
      // newest articles with category and review links
      u"<ul class=\"label articles\">",
      u"<li>[<a href=\"/article/list.asp?classid=2\">Announcements</a>] <a href=\"/article/view.asp?id=6\">",
      u" <a href=\"/review/view.asp?id=4\" class=\"h_review\">Review</a>",
      // the most-read list, kept in the store
      u"<li>1. <a href=\"/article/view.asp?id=1\">The&nbsp;site&nbsp;is&nbsp;open</a> (320)</li>",
      // news: the clone channel with its own table; a stored link
      u"<a href=\"http://news.example.org/\" target=_blank>Elsewhere&nbsp;in&nbsp;the&nbsp;world</a>",
      u"<a href=\"/news/view.asp?id=1\" target=_blank>Town&nbsp;fair&nbsp;next&nbsp;week</a>",
      // downloads with version, summary and points
      u"<a href=\"/down/view.asp?id=4\">Style&nbsp;guide</a> 1 &middot; Writing for the site. &middot; 10.0 &middot; "
      u"<a href=\"/member/user_view.asp?username=mary\" class=h_user target=_blank>mary</a></li>",
      // the gallery grid: two columns, three pictures in two rows
      u"<table class=\"label pic\">",
      u"<br>Autumn&nbsp;field</td></tr><tr><td><a href=\"/gallery/view.asp?id=1\"><img border=0 "
      u"src=\"/upload/gallery/lake_s.jpg\" width=80 height=60></a><br>Mountain&nbsp;lake</td></tr></table>",
      // shop prices and brands
      u"Learning&nbsp;the&nbsp;web</a> (Example Press) <s>45.00</s> 35.55 per copy",
      // announcements, and those of the forum by sub-sort
      u"Holiday&nbsp;opening&nbsp;hours",
      u"<ul class=\"label announce\"><li><img border=0 src=\"/skin/small/h_announce_forum.gif\" align=absmiddle>&nbsp;"
      u"<a href=\"/announce/view.asp?id=2\">Forum&nbsp;rules&nbsp;updated</a>",
      // category expressions and the flag label of the cached template
      u"<a href=\"/down/list.asp?classid=9\" target=_blank>Software</a>",
      u"<a href=\"/forum/list.asp?classid=2\">General talk</a>",
      u"<p class=\"contact\">The site team<br>Mail: <a href=\"mailto:admin@example.com\">admin@example.com</a></p>",
  };
  for (const char16_t* part : expected) EXPECT_TRUE(Has(first, part)) << host::ToUtf8(part) << "\n" << host::ToUtf8(first);
  EXPECT_FALSE(Has(first, u"{$")) << host::ToUtf8(first);
  EXPECT_FALSE(Has(first, u"label.show.")) << host::ToUtf8(first);
  EXPECT_FALSE(Has(first, u"Channel: ")) << host::ToUtf8(first);
  EXPECT_TRUE(site_.application()->Has(u"zr_label_index_hot"));

  const Text second = guest.Get("/index.asp").BodyText();
  ASSERT_GT(Queries(first), 0) << host::ToUtf8(first);
  EXPECT_LT(Queries(second), Queries(first));
  for (const char16_t* part : expected) EXPECT_TRUE(Has(second, part)) << host::ToUtf8(part);
}

}  // namespace
}  // namespace zelkor
