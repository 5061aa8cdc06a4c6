// Paged record lists over the example site's "list" definitions, with small
// list templates of the tests and the site's default page bar.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"
#include "render/label_fixture.h"
#include "error_of.h"

namespace zelkor {
namespace {

using host::NumText;
using host::ScriptingContext;

using test::NoBreaks;

size_t Count(const Text& t, const Text& what) {
  size_t n = 0;
  for (size_t i = t.find(what); i != Text::npos; i = t.find(what, i + what.size())) ++n;
  return n;
}

class LabelListTest : public test::SiteTest {
 protected:
  LabelListTest() {
    dir_.Put("common/template/label/list.xcml",
             test::LabelTemplateFile({
                 {"list_t", "[{$id}]", "<{$tpl}>{$pagecute}"},
                 {"list_p", "[{$id}{$pagecute}]", "<{$tpl}>"},
                 {"list_bar", "", "{$pagecute}"},
                 {"pic_t", "({$id})", "H{$pagecute}$$$R$$$W{$tpl}w$$$r$$$T{$pagecute}"},
                 {"pic_bad", "({$id})", "a$$$b"},
             }));
  }

  // n articles with ids 1..n in category 2 (of the tree of category 1).
  void Articles(int n) {
    Sql(u"delete from db_article");
    for (int i = 1; i <= n; ++i) {
      Sql(u"insert into db_article (id, classid, a_topic, a_tim) values (" + NumText(i) +
          u", 2, 't', '2006-1-1 0:0:0')");
    }
  }

  // The ids a list page shows, "[id]" each, in order.
  static Text Ids(int from, int to) {
    Text out;
    for (int i = from; i >= to; --i) out += u"[" + NumText(i) + u"]";
    return out;
  }

  // label_list on page url (posting form when it is not empty).
  Text List(const Text& items, const std::string& url, const std::string& form = "", Text* sql = nullptr,
            const Text& label = u"list", const Text& style = u"t") {
    Text out;
    site_.AddPage(u"/l.asp", [&](ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      cms->Zelkor_CMS_Loader();
      out = cms->label_list(u"article", label, style, items);
      if (sql) *sql = cms->sql_tmp;
      cms->OnEndPage();
    });
    host::Visitor visitor(site_);
    if (form.empty()) {
      visitor.Get(url);
    } else {
      visitor.Post(url, form);
    }
    return NoBreaks(out);
  }

  // A page without its bar.
  static Text Bare(const Text& page) { return page.substr(0, page.find(u"<div class=\"pagecute\">")); }

  // The list part of a page: the text between "<" and ">".
  static Text Records(const Text& page) {
    const size_t a = page.find(u'<');
    const size_t b = page.find(u'>');
    return a == Text::npos || b == Text::npos ? page : page.substr(a + 1, b - a - 1);
  }
};

TEST_F(LabelListTest, PagesAndJumps) {
  Articles(45);
  const struct {
    const char* url;
    const char* form;
    Text ids;
  } cases[] = {
      {"/l.asp", "", Ids(45, 26)},
      {"/l.asp?page=2", "", Ids(25, 6)},
      {"/l.asp?page=3", "", Ids(5, 1)},
      {"/l.asp?page=0", "", Ids(45, 26)},
      {"/l.asp?page=-2", "", Ids(45, 26)},
      {"/l.asp?page=4", "", Ids(45, 26)},
      {"/l.asp?page=x", "", Ids(45, 26)},
      {"/l.asp?page=1", "pt=last", Ids(5, 1)},
      {"/l.asp?page=3", "pt=first", Ids(45, 26)},
      {"/l.asp?page=2", "pt=_null", Ids(25, 6)},
      {"/l.asp?page=2", "pt=%20last%20", Ids(5, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Records(List(u"classid=1", c.url, c.form)), c.ids) << c.url << " " << c.form;
  }
}

TEST_F(LabelListTest, CountAndPageStatements) {
  Articles(45);
  const Text where = u" where (a_hidden=0 and classid in (1,2,3))";
  const Text field = u"id,classid,a_topic as topic,a_tim as tim,a_pic as pic,a_summary as summary,"
                     u"a_username as username,a_isreview as isreview,a_istop as istop,a_isgood as isgood,"
                     u"a_linkurl as linkurl,a_emoney as emoney,a_hits as hits";
  const struct {
    const char* page;
    Text query;
  } cases[] = {
      {"1", u"select top 20 " + field + u" from db_article" + where + u" order by id desc"},
      {"2", u"select * from (select top 20 " + field + u" from db_article where (id in (select top 40 id from "
            u"db_article" + where + u" order by id desc)) order by id asc) order by id desc"},
      {"3", u"select * from (select top 5 " + field + u" from db_article" + where +
            u" order by id asc) derivedtbl  order by id desc"},
  };
  for (const auto& c : cases) {
    Text sql;
    List(u"classid=1", std::string("/l.asp?page=") + c.page, "", &sql);
    // the last two statements of the page (the loader's and the category
    // table's come first)
    const std::vector<Text> statements = host::Split(sql, u"\r\n<br>");
    ASSERT_GE(statements.size(), 3u) << c.page;
    const size_t n = statements.size();
    EXPECT_EQ(statements[n - 2], u"select count(*) from db_article" + where) << c.page;
    EXPECT_EQ(statements[n - 1], c.query) << c.page;
  }
}

TEST_F(LabelListTest, SqlServerPageStatements) {
  Articles(45);
  // the first page of the application keeps the definitions and the
  // category table in the store; then the site names the SQL Server kind
  // and the page statements, of that form, run on the SQLite file
  RunLoaded([](CMS_Main& cms, ScriptingContext&) { cms.class_array(u"article"); });
  ini_.key(u"Database", u"type", u"mssql");
  const Text where = u" where (a_hidden=0 and classid in (1,2,3))";
  const struct {
    const char* page;
    const char16_t* tail;
    int first;
    int last;
  } cases[] = {
      {"1", u" from db_article where (a_hidden=0 and classid in (1,2,3)) order by id desc", 45, 26},
      {"2", u" from db_article where (a_hidden=0 and classid in (1,2,3)) and (id not in (select top 20 id from "
            u"db_article where (a_hidden=0 and classid in (1,2,3)) order by id desc)) order by id desc", 25, 6},
      {"3", u" from db_article where (a_hidden=0 and classid in (1,2,3)) order by id asc) derivedtbl  order by id desc",
       5, 1},
  };
  for (const auto& c : cases) {
    Text out;
    Text sql;
    Run(
        [&](CMS_Main& cms, ScriptingContext&) {
          auto conn = OpenDatabase();
          cms.conn_set(conn);
          cms.Zelkor_CMS_Loader();
          out = NoBreaks(cms.label_list(u"article", u"list", u"t", u"classid=1"));
          sql = cms.sql_tmp;
        },
        std::string("/l.asp?page=") + c.page);
    EXPECT_EQ(Records(out), Ids(c.first, c.last)) << c.page;
    EXPECT_NE(sql.find(u"select count(*) from db_article" + where), Text::npos) << c.page;
    EXPECT_NE(sql.find(c.tail), Text::npos) << c.page << "\n" << host::ToUtf8(sql);
  }
}

TEST_F(LabelListTest, PageSizes) {
  Articles(45);
  // the article channel's page_list is 20
  const struct {
    const char16_t* label;
    const char16_t* items;
    int records;
  } cases[] = {
      {u"list", u"", 20},
      {u"list", u"cnum=7", 7},
      {u"list", u"cnum=101", 10},
      {u"pic", u"rnum=4", 20},          // 5 columns of 4 rows
      {u"pic", u"cnum=2;rnum=3", 6},
      {u"pic", u"cnum=15;rnum=20", 20},  // 300 cells: the bar keeps 20 a page
  };
  for (const auto& c : cases) {
    const Text out = Bare(List(c.items, "/l.asp", "", nullptr, c.label));
    EXPECT_EQ(static_cast<int>(Count(out, c.label == Text(u"pic") ? u"(" : u"[")), c.records) << host::ToUtf8(c.items);
  }
  // rows of five; 15 columns: one full row and one open row closed by part 3
  EXPECT_EQ(Count(Bare(List(u"rnum=4", "/l.asp", "", nullptr, u"pic")), u"R"), 4u);
  const Text wide = Bare(List(u"cnum=15;rnum=20", "/l.asp", "", nullptr, u"pic"));
  EXPECT_EQ(Count(wide, u"R"), 2u);
  EXPECT_EQ(Count(wide, u"r"), 2u);
}

TEST_F(LabelListTest, PageBarPlacesAndLinks) {
  Articles(45);
  const Text list = List(u"cnum=1;p_limit=8;items=classid=2", "/l.asp?page=1");
  // the bar follows the wrapper's list; links use the channel's list_page pattern
  const Text bar = list.substr(list.find(u'>') + 1);
  EXPECT_EQ(bar.substr(0, 22), u"<div class=\"pagecute\">");
  EXPECT_NE(bar.find(u"45 articles Articles | 1/45 |"), Text::npos) << host::ToUtf8(bar);
  for (int p = 2; p <= 8; ++p) {
    EXPECT_NE(bar.find(u"/article/list.asp?classid=2&page=" + NumText(p) + u"\">" + NumText(p) + u"</a>"),
              Text::npos)
        << p;
  }
  EXPECT_EQ(bar.find(u"page=9\">9</a>"), Text::npos);
  // p_limit 50 is passed on and the bar keeps its window of 5
  const Text five = List(u"cnum=1;p_limit=50;items=classid=2", "/l.asp?page=1");
  EXPECT_NE(five.find(u"page=5\">5</a>"), Text::npos);
  EXPECT_EQ(five.find(u"page=6\">6</a>"), Text::npos);
  // p_items serves when items is empty; p_url without a pattern of the action
  EXPECT_NE(List(u"cnum=1;p_items=classid=3", "/l.asp").find(u"classid=3&page=2"), Text::npos);
  EXPECT_NE(List(u"cnum=1;p_action=none;p_url=/x.asp", "/l.asp").find(u"/x.asp?page=2"), Text::npos);

  // {$pagecute} is filled in the wrapper and the grid tail only
  const Text in_record = List(u"cnum=2", "/l.asp", "", nullptr, u"list", u"p");
  EXPECT_EQ(in_record, u"<[45{$pagecute}][44{$pagecute}]>");
  const Text grid = List(u"cnum=2;rnum=1", "/l.asp", "", nullptr, u"pic");
  EXPECT_EQ(grid.substr(0, 20), u"WH{$pagecute}R(45)(4");
  EXPECT_NE(grid.find(u"wT<div class=\"pagecute\">"), Text::npos);
}

TEST_F(LabelListTest, EmptyPagesMarkersAndErrors) {
  Articles(0);
  EXPECT_EQ(List(u"", "/l.asp"), u"");
  EXPECT_EQ(List(u"", "/l.asp", "", nullptr, u"list", u"bar"), u"");
  Articles(3);
  EXPECT_EQ(List(u"", "/l.asp", "", nullptr, u"list", u"none"), u"label.list.list_none");
  EXPECT_EQ(List(u"", "/l.asp", "", nullptr, u"pic", u"bad"), u"label.list.pic_bad");
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(cms.label_list(u"", u"list", u"t", u""), u"");  // no channel
    // the review channel has no list definition
    EXPECT_EQ(cms.label_list(u"review", u"list", u"t", u""),
              u"Channel: review ,  Type: 1 ,  label.list.list.t");
    cms.web_nsort(u"article");
    EXPECT_EQ(NoBreaks(cms.label_list(u"", u"list", u"t", u"")).substr(0, 10), u"<[3][2][1]");
  });
  // statement errors reach the page
  Sql(u"drop table db_article");
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_NE(test::ErrorOf([&] { cms.label_list(u"article", u"list", u"t", u"classid=1"); }), 0);
  });
}

TEST_F(LabelListTest, EmptyConditionGivesTheMarker) {
  Articles(3);
  {
    std::string file;
    ASSERT_TRUE(host::ReadFileBytes(dir_.Path(u"common/data/channel/sql.xcml"), file));
    const std::string from = "<list_sql><![CDATA[{$prefix}hidden=0 {$query}]]></list_sql>";
    file.replace(file.find(from), from.size(), "<list_sql><![CDATA[{$query}]]></list_sql>");
    dir_.Put("common/data/channel/sql.xcml", file);
  }
  EXPECT_EQ(List(u"", "/l.asp"), u"Channel: article ,  Type: 2 ,  label.list.list.t");
}

}  // namespace
}  // namespace zelkor
