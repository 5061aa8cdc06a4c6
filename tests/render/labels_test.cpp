// Record labels over the example site's query definitions and seed rows,
// with small label templates of the tests.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"
#include "render/label_fixture.h"

namespace zelkor {
namespace {

using host::CStr;
using host::ScriptingContext;

// Renders labels with label_show over the seed database and compares the HTML. The fixture writes
// the templates and trims the rows; a test changes rows with Sql first and then renders inside
// RunLoaded. Statements counts the "<br>" marks in cms.sql_tmp, one for a statement run, which
// lets the cache and marker tests tell a rendered label from a stored or refused one. That log
// starts empty in a new run, while cached output lives in the application store and lasts from one
// RunLoaded to the next.
size_t Statements(const CMS_Main& cms) {
  return host::Split(cms.sql_tmp, u"<br>").size() - (cms.sql_tmp.empty() ? 0 : 1);
}

using test::NoBreaks;

class LabelsTest : public test::SiteTest {
 protected:
  LabelsTest() {
    // these tests pin the seed's first six articles: the design series
    // (ids 7 to 56, for the paged lists) is left out
    Sql(u"delete from db_article where id between 7 and 56");
    // A template's name joins kind and style, so list_t serves the label list with style t. The
    // second text is repeated for the records and the third is the frame that takes them at
    // {$tpl}; an empty frame leaves them bare. A grid frame has five parts between "$$$": in pic_t
    // R and r enclose a row, H and the rows go inside W and w, and T comes last. pic_bad has only
    // two parts and yields a marker.
    dir_.Put("common/template/label/show.xcml",
             test::LabelTemplateFile({
                 {"list_t", "[{$sn}:{$id}|{$topic}|{$review}|{$spic}]", "  <{$tpl}>  "},
                 {"list_c", "{$class}|{$linkstyle}|{$img};", ""},
                 {"pic_t", "({$id})", "H$$$R$$$W{$tpl}w$$$r$$$T"},
                 {"pic_bad", "({$id})", "a$$$b"},
                 {"list_f", "{$Topic}|{$picw}|{$price_discount}|{$x_unknown}|{$hits};", ""},
                 {"list_link", "{$linkurl};", ""},
                 {"list_shop", "{$price}|{$price_old}|{$price_now}|{$price_discount}|{$discount}|{$brand}|{$brandid}|{$unit};", ""},
                 {"list_more", "{$summary}|{$tim}|{$user_view}|{$emoney}|{$picurl}|{$picw}x{$pich}|{$pic}|{$reviewurl};", ""},
             }));
  }

  // n gallery pictures with ids 1..n (newest last).
  void Gallery(int n) {
    // The rows of the previous case must go first, because the ids are given explicitly and start
    // at 1 again.
    Sql(u"delete from db_gallery");
    for (int i = 1; i <= n; ++i) {
      Sql(u"insert into db_gallery (id, classid, g_topic, g_pic) values (" + host::NumText(i) + u", 12, 'p', '')");
    }
  }
};

// For a grid cnum is the number of columns and rnum that of rows: six pictures at cnum=4 give rows
// of 4 and 2 without filler cells, and no pictures leave just the frame. For a list cnum is the
// number of records, and 0 falls back to ten.
TEST_F(LabelsTest, ListAndGridRows) {
  const struct {
    int records;
    const char16_t* label;
    const char16_t* items;
    const char16_t* out;
  } cases[] = {
      {8, u"pic", u"cnum=4;rnum=3", u"WHR(8)(7)(6)(5)rR(4)(3)(2)(1)rwT"},
      {6, u"pic", u"cnum=4;rnum=3", u"WHR(6)(5)(4)(3)rR(2)(1)rwT"},
      {4, u"pic", u"cnum=4;rnum=3", u"WHR(4)(3)(2)(1)rwT"},
      {0, u"pic", u"cnum=4;rnum=3", u"WHwT"},
      {8, u"pic", u"cnum=1;rnum=101", u"WHR(8)rR(7)rR(6)rwT"},  // rnum out of range: 3 rows
      {12, u"list", u"cnum=0", u"<[1:12|p||][2:11|p||][3:10|p||][4:9|p||][5:8|p||][6:7|p||][7:6|p||][8:5|p||]"
                               u"[9:4|p||][10:3|p||]>"},
      {0, u"list", u"", u"<>"},
  };
  for (const auto& c : cases) {
    Gallery(c.records);
    RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
      EXPECT_EQ(NoBreaks(cms.label_show(u"gallery", c.label, u"t", c.items)), c.out) << host::ToUtf8(c.items);
    });
  }
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // The grid asks the database for columns times rows, here 20 * 20 = 400 records.
    cms.label_show(u"gallery", u"pic", u"t", u"cnum=20;rnum=20");
    EXPECT_NE(cms.sql_tmp.find(u"select top 400 "), Text::npos);
  });
}

TEST_F(LabelsTest, TopicWidthPicturesAndReviews) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // The first two labels pass an empty key and so take their channel from here.
    cms.web_nsort(u"article");
    // article 4 has a picture; with a review item every article shows the
    // review link: 20 - 4 - (2 + 1) columns are left for the topic
    const Text review = u" " + cms.linkurl_common(u"review", u"nsort=article;id=4;title=Re");
    const Text spic = u" " + cms.ico(u"img");
    EXPECT_NE(NoBreaks(cms.label_show(u"", u"list", u"t", u"classid=5;tnum=20;review=Re"))
                  .find(u"[2:4|" + cms.code_html(Variant(u"Tables or layers?"), 1, 13, u"...") + u"|" + review + u"|" +
                        spic + u"]"),
              Text::npos);
    // sp sets the text put after a shortened topic; "no" puts nothing there, and the width stays
    // 13.
    EXPECT_NE(NoBreaks(cms.label_show(u"", u"list", u"t", u"classid=5;tnum=20;review=Re;sp=no"))
                  .find(u"|" + cms.code_html(Variant(u"Tables or layers?"), 1, 13, u"") + u"|"),
              Text::npos);
    // without a review item only the record whose isreview is 2 shows the
    // review address alone
    EXPECT_EQ(NoBreaks(cms.label_show(u"article", u"list", u"t", u"cnum=4")),
              u"<[1:6|\u56FD\u5E86\u653E\u5047\u901A\u77E5||][2:5|Style&nbsp;sheets&nbsp;in&nbsp;depth||" + spic +
                  u"][3:4|Tables&nbsp;or&nbsp;layers?| /review/view.asp?id=4|" + spic +
                  u"][4:3|Spring&nbsp;festival&nbsp;notes||]>");
  });
}

TEST_F(LabelsTest, LinksIconsAndCategories) {
  // A record's own address replaces the channel's view link, and 'dir' comes out with a slash
  // added, as "dir/".
  Sql(u"update db_news set a_linkurl='dir' where id=1");
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    const Text blank = u" target=_blank";
    // target=1 reaches both the category link and {$linkstyle}, while style shows up only in
    // {$linkstyle}.
    EXPECT_EQ(NoBreaks(cms.label_show(u"article", u"list", u"c", u"cnum=2;target=1;style=h_s;img=2")),
              u"<a href=\"/article/list.asp?classid=2\"" + blank + u">Announcements</a>|" + blank +
                  u" class=\"h_s\"|" + cms.img(u"h_article") + u";<a href=\"/article/list.asp?classid=6\"" + blank +
                  u">Style sheets</a>|" + blank + u" class=\"h_s\"|" + cms.img(u"h_article") + u";");
    const Text announcements = u"<a href=\"/article/list.asp?classid=2\">Announcements</a>||";
    // classid=1 takes in its subcategories 2 and 3. With img=2 the picture depends on the record,
    // so h_article, h_article_good and h_article_top appear in one list.
    EXPECT_EQ(NoBreaks(cms.label_show(u"article", u"list", u"c", u"classid=1;cnum=4;img=2")),
              announcements + cms.img(u"h_article") + u";" + announcements + cms.img(u"h_article") +
                  u";<a href=\"/article/list.asp?classid=3\">Releases</a>||" + cms.img(u"h_article_good") + u";" +
                  announcements + cms.img(u"h_article_top") + u";");
    // img=1 makes the picture name from the channel and the nsort. A name such as h_x, in the next
    // check, is used as given.
    EXPECT_EQ(NoBreaks(cms.label_show(u"announce", u"list", u"c", u"nsort=forum;img=1")),
              u"||" + cms.img(u"h_announce_forum") + u";");
    EXPECT_EQ(NoBreaks(cms.label_show(u"announce", u"list", u"c", u"img=h_x")),
              u"||" + cms.img(u"h_x") + u";||" + cms.img(u"h_x") + u";");
    EXPECT_EQ(NoBreaks(cms.label_show(u"news", u"list", u"link", u"")), u"http://news.example.org/;dir/;");
    EXPECT_EQ(NoBreaks(cms.label_show(u"article", u"list", u"link", u"cnum=1")), u"/article/view.asp?id=6;");
  });
}

TEST_F(LabelsTest, LinkItemsAndNullColumns) {
  // the article channel's record links take two more flags from the items
  {
    std::string file;
    ASSERT_TRUE(host::ReadFileBytes(dir_.Path(u"common/data/channel/channel.xcml"), file));
    const std::string from = "view=/article/view.asp?id={$id};";
    // The link pattern is changed before the first RunLoaded, so that the channel is loaded with
    // it. {$t} and {$u} get their values from the label's items argument.
    file.replace(file.find(from), from.size(), "view=/article/view.asp?id={$id}&t={$t}&u={$u};");
    dir_.Put("common/data/channel/channel.xcml", file);
  }
  // Article 6 is the first one listed, so cnum=1 selects the row changed here.
  Sql(u"update db_article set a_topic='x;y', a_username=null, a_pic=null, a_summary=null where id=6");
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // "&" separates the items, "{38}" is a literal "&", a ";" of a value survives
    EXPECT_EQ(NoBreaks(cms.label_show(u"article", u"list", u"link", u"cnum=1;items=t={$Topic}&u=a{38}b")),
              u"/article/view.asp?id=6&t=x;y&u=a&b;");
    // Null columns read as ""
    EXPECT_EQ(NoBreaks(cms.label_show(u"article", u"list", u"t", u"cnum=1")), u"<[1:6|x;y||]>");
    // The text starts with "|" because the Null summary is empty, and a Null user name gives what
    // user_view gives for "".
    const Text head = u"|" + cms.time_type(u"2006-10-1 9:0:0", 4) + u"|" + cms.user_view(u"") + u"|";
    EXPECT_EQ(NoBreaks(cms.label_show(u"article", u"list", u"more", u"cnum=1")).substr(0, head.size()), head);
  });
}

TEST_F(LabelsTest, FlagsThatStayAndPriceFlags) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // Flag names in a template keep their case: {$Topic} stays as written, where {$topic} is
    // filled in other templates. {$price_discount} is filled only by the shop labels below.
    EXPECT_EQ(NoBreaks(cms.label_show(u"article.hot", u"list", u"f", u"cnum=1")),
              u"{$Topic}|{$picw}|{$price_discount}|{$x_unknown}|320;");
    EXPECT_EQ(NoBreaks(cms.label_show(u"shop", u"list", u"shop", u"cnum=1;type=cheap")),
              u"12.00|12.00|12.00|12.00|" + cms.fmt_discount(u"100") + u"|Example Press|1|copy;");
    // "&" with nothing after it stands for the channel's own data name, so the result equals the
    // one before.
    EXPECT_EQ(NoBreaks(cms.label_show(u"shop", u"list", u"shop", u"cnum=1;classid=14;type=cheap;dataname=&")),
              u"12.00|12.00|12.00|12.00|" + cms.fmt_discount(u"100") + u"|Example Press|1|copy;");
    // A price of 39.50 at discount 90 gives 39.50 * 0.9 = 35.55 for {$price_now}, and the 3.95
    // taken off for {$price_discount}. At discount 100, as above, both flags read 12.00.
    const Text first = NoBreaks(cms.label_show(u"shop", u"list", u"shop", u"cnum=3"));
    EXPECT_NE(first.find(u"39.50|45.00|35.55|3.95|" + cms.fmt_discount(u"90") + u"|Example Press|1|copy;"),
              Text::npos);
    // special, not brand, outside the shop
    EXPECT_EQ(NoBreaks(cms.label_show(u"down", u"list", u"more", u"cnum=1;snum=8;timetype=999")),
              cms.code_text(u"Writing for the site.", 0, 8, u"...") + u"|" + cms.time_type(u"2006-10-1 9:0:0", 4) +
                  u"|" + cms.user_view(u"mary") + u"|" + cms.fmt_emoney(Variant(10)) + u"|" + cms.pic_url(u"") +
                  u"|120x90|" + cms.pic(u"down", u"", u"picm=0;picw=120;pich=90") + u"|/review/view.asp?id=4;");
  });
}

TEST_F(LabelsTest, Markers) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(cms.label_show(u"", u"list", u"t", u""), u"");
    EXPECT_EQ(cms.label_show(u"article", u"list", u"zzz", u""), u"label.show.list_zzz");
    EXPECT_EQ(cms.label_show(u"gallery", u"pic", u"bad", u""), u"label.show.pic_bad");
    EXPECT_EQ(cms.label_show(u"review", u"list", u"t", u""), u"Channel: review ,  Type: 1 ,  label.show.list.t");
    // The blank in the nsort brings this marker about, which names channel and type besides the
    // template.
    EXPECT_EQ(cms.label_show(u"announce", u"list", u"t", u"nsort=a b"),
              u"Channel: announce ,  Type: 8 ,  label.show.list.t");
    EXPECT_EQ(Statements(cms), 0u);
  });
}

TEST_F(LabelsTest, OutputCache) {
  auto app = site_.application();
  const Text items = u"cnum=2";
  Text first;
  RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
    // The last argument is name=minutes. The entry zr_label_front holds the time of rendering, "="
    // and the HTML.
    first = cms.label_show(u"article", u"list", u"t", items, u"front=10");
    EXPECT_EQ(Statements(cms), 1u);
  });
  EXPECT_EQ(CStr(app->Get(u"zr_label_front")), u"2006-3-5 9:5:7=" + first);
  // Without articles a fresh rendering gives "<>", so getting the first text back shows that it
  // came from the store.
  Sql(u"delete from db_article");
  // within ten minute boundaries (9:05:07 to 9:15:59): the stored HTML, no statement
  clock_->Set(Date(2006, 3, 5, 9, 15, 59));
  RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(cms.label_show(u"article", u"list", u"t", items, u"front=10"), first);
    // This lifetime is beyond a signed 16-bit integer and still finds the entry.
    EXPECT_EQ(cms.label_show(u"article", u"list", u"t", items, u"front=40000"), first);
    EXPECT_EQ(Statements(cms), 0u);
  });
  // the eleventh boundary: expired, rendered and stored again
  clock_->Set(Date(2006, 3, 5, 9, 16, 0));
  // Age counts the minute boundaries crossed, not the time elapsed: 9:16:00 is the eleventh
  // although only 10 minutes 53 seconds have passed since 9:05:07.
  RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(cms.label_show(u"article", u"list", u"t", items, u"front=10"), u"<>");
    EXPECT_EQ(Statements(cms), 1u);
  });
  EXPECT_EQ(CStr(app->Get(u"zr_label_front")), u"2006-3-5 9:16:0=<>");
  // no cache: lifetime 0, no number, no "=", no name; a malformed entry is rendered over
  app->Set(u"zr_label_x", Text(u"junk"));
  RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
    for (const char16_t* cache : {u"front=0", u"front=x", u"front", u"=5", u"front=-3"}) {
      EXPECT_EQ(cms.label_show(u"article", u"list", u"t", items, cache), u"<>");
    }
    // The stored HTML is "<>" as well, so it is the count that shows that these five calls were
    // rendered and not read from the store.
    EXPECT_EQ(Statements(cms), 5u);
    cms.label_show(u"article", u"list", u"t", items, u"x=5");
    EXPECT_EQ(Statements(cms), 6u);
    // markers are never stored
    EXPECT_EQ(cms.label_show(u"article", u"list", u"zzz", items, u"m=5"), u"label.show.list_zzz");
  });
  EXPECT_EQ(CStr(app->Get(u"zr_label_front")), u"2006-3-5 9:16:0=<>");
  EXPECT_EQ(CStr(app->Get(u"zr_label_x")), u"2006-3-5 9:16:0=<>");
  EXPECT_FALSE(app->Has(u"zr_label_m"));
  EXPECT_FALSE(app->Has(u"zr_label_"));
}

TEST_F(LabelsTest, FlagExpressionsAndStatementErrors) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(NoBreaks(cms.flag_dispose(u"{$=label_show(article,list,link,cnum=1)$}")), u"/article/view.asp?id=6;");
    // Without the items argument the expression is not run: its text comes back, with no error
    // note.
    EXPECT_EQ(cms.flag_dispose(u"{$=label_show(article,list,t)$}"), u"label_show(article,list,t)");
  });
  Sql(u"drop table db_article");
  bool raised = false;
  RunLoaded([&raised](CMS_Main& cms, ScriptingContext&) {
    const Text text = cms.flag_dispose(u"{$=label_show(article,list,t,cnum=1)$}");
    // Only the beginning is compared, since the rest is the wording of the error.
    EXPECT_EQ(text.rfind(u"label_show(article,list,t,cnum=1)[Flag Dispose Err: ", 0), 0u) << host::ToUtf8(text);
    // Called directly, label_show lets the error through that flag_dispose turned into text above.
    // The flag is checked after the run, so a call that does not throw fails the test.
    try {
      cms.label_show(u"article", u"list", u"t", u"");
    } catch (const host::ScriptError&) {
      raised = true;
    }
  });
  EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace zelkor
