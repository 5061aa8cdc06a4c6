// Category tables and their lookups on the example site's seed categories
// and on a small fixture of deeper trees.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::CStr;
using host::ScriptingContext;

// Statements this page ran so far.
size_t Statements(const CMS_Main& cms) { return host::Split(cms.sql_tmp, u"<br>").size() - (cms.sql_tmp.empty() ? 0 : 1); }

// The ids of a table's data rows joined by ","; "-" for no table.
Text Ids(const Variant& t) {
  if (!t.is_array()) return host::IsEmpty(t) ? u"-" : CStr(t);
  Text out;
  for (int32_t r = 1; r <= t.ubound(1); ++r) out += (r > 1 ? u"," : u"") + CStr(t(r, 1));
  return out;
}

class CategoriesTest : public test::SiteTest {
 protected:
  // The article channel's categories become a fixture of two groups:
  // group 1: 1 (star 1) > 2 (2) > 3 (3) > 4 (4), then 5 (2) > 6 (3);
  // group 70: 70 (1) > 72 (2), 73 (2).
  void DeepTree() {
    Sql(u"delete from db_sys_class where nsort='article'");
    Sql(u"insert into db_sys_class (classid, nsort, c_class, c_name, c_star, c_order) values "
        u"(1,'article',1,'A',1,1),(2,'article',1,'A1',2,2),(3,'article',1,'A1a',3,3),(4,'article',1,'A1a-i',4,4),"
        u"(5,'article',1,'A2',2,5),(6,'article',1,'A2a',3,6),"
        u"(70,'article',70,'B',1,7),(72,'article',70,'B1',2,8),(73,'article',70,'B2',2,9)");
  }
};

TEST_F(CategoriesTest, TablesAreLoadedOncePerChannel) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"article");
    EXPECT_TRUE(host::IsEmpty(cms.class_array(u"class")));  // nothing loaded yet
    EXPECT_EQ(Ids(cms.class_array(u"")), u"1,2,3,4,5,6");
    EXPECT_EQ(Ids(cms.class_array(u"nsort")), u"1,2,3,4,5,6");
    EXPECT_EQ(Ids(cms.class_array(u"down")), u"9,10,11");
    EXPECT_EQ(Ids(cms.class_array(u"class")), u"9,10,11");  // the one loaded last
    EXPECT_EQ(Statements(cms), 2u);
    // a channel without categories stores "null"
    EXPECT_EQ(Ids(cms.class_array(u"announce")), u"null");
    EXPECT_EQ(Statements(cms), 3u);
    // a key that is no channel is not queried and not stored
    EXPECT_EQ(Ids(cms.class_array(u"no_such'channel")), u"null");
    EXPECT_EQ(Statements(cms), 3u);
    const Variant t = cms.class_array(u"article");
    EXPECT_EQ(CStr(t(0, 0)) + u"," + CStr(t(0, 2)) + u"," + CStr(t(0, 3)) + u"," + CStr(t(0, 9)),
              u"class,name,star,sp_emoney");
  });
  EXPECT_TRUE(site_.application()->Get(u"zr_class_article").is_array());
  EXPECT_EQ(CStr(site_.application()->Get(u"zr_class_announce")), u"null");
  EXPECT_FALSE(site_.application()->Has(u"zr_class_no_such'channel"));
  // later pages read the store, "null" included
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(Ids(cms.class_array(u"announce")), u"null");
    EXPECT_EQ(Ids(cms.class_array(u"article")), u"1,2,3,4,5,6");
    EXPECT_EQ(Statements(cms), 0u);
  });
}

TEST_F(CategoriesTest, ItemsAndStars) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"article");
    const struct {
      const char16_t* channel;
      int32_t id;
      const char16_t* item;
      const char16_t* value;
    } cases[] = {
        {u"article", 5, u"", u"5"},          {u"article", 5, u"classid", u"5"}, {u"article", 99, u"", u""},
        {u"article", 5, u"NAME", u"Web design"}, {u"article", 5, u"3", u"2"},   {u"article", 5, u"9", u"5"},
        {u"article", 5, u"10", u""},         {u"article", 5, u"300", u""},      {u"article", 5, u"nothing", u""},
        {u"article", 6, u"star", u"3"},      {u"", 6, u"class", u"4"},          {u"announce", 1, u"", u""},
        {u"gallery", 13, u"name", u"\u4EBA\u7269"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(cms.class_item(c.channel, c.id, c.item), c.value) << c.id << " " << host::ToUtf8(c.item);
    }
    EXPECT_EQ(cms.class_star(6), u"3");
    EXPECT_EQ(cms.class_star(10, u"down"), u"2");
  });
}

TEST_F(CategoriesTest, SubTablesAndIdLists) {
  DeepTree();
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"article");
    const struct {
      int32_t id;
      uint8_t ladder;
      const char16_t* ids;
    } cases[] = {
        {0, 1, u"1,70"},       // top categories of all groups
        {0, 2, u"1,2,5,70,72,73"},
        {2, 1, u"3"},          // children only; the scan ends at 5
        {2, 0, u"3,4"},
        {2, 2, u"3,4"},
        {1, 1, u"2,5"},
        {1, 0, u"2,3,4,5,6"},
        {70, 0, u"72,73"},
        {4, 0, u"-"},          // no descendants
        {99, 1, u"1,70"},      // not in the table: counted from the top
    };
    for (const auto& c : cases) EXPECT_EQ(Ids(cms.class_ary(u"article", c.id, c.ladder)), c.ids) << c.id;
    EXPECT_EQ(Ids(cms.class_ary(u"article", 0, 0)), u"1,2,3,4,5,6,70,72,73");
    EXPECT_EQ(Ids(cms.class_ary(u"announce", 0, 0)), u"null");
    EXPECT_EQ(Ids(cms.class_ary(u"announce", 1, 0)), u"-");
    // the copy keeps row 0 and every column
    const Variant sub = cms.class_ary(u"article", 5, 0);
    EXPECT_EQ(CStr(sub(0, 2)) + u"=" + CStr(sub(1, 2)) + u"," + host::NumText(sub.ubound(2)), u"name=A2a,9");

    EXPECT_EQ(cms.class_id(u"article", 70), u"70,72,73");
    EXPECT_EQ(cms.class_id(u"article", 2), u"2,3,4");
    EXPECT_EQ(cms.class_id(u"", 5), u"5,6");
    EXPECT_EQ(cms.class_id(u"article", 4), u"4");
    EXPECT_EQ(cms.class_id(u"article", 99), u"99");
    EXPECT_EQ(cms.class_id(u"announce", 7), u"7");
  });
}

TEST_F(CategoriesTest, Links) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"article");
    const struct {
      const char16_t* channel;
      int32_t id;
      const char16_t* items;
      const char16_t* link;
    } cases[] = {
        {u"article", 5, u"", u"<a href=\"/article/list.asp?classid=5\">Web design</a>"},
        {u"", 5, u"target=1;style=h_x", u"<a href=\"/article/list.asp?classid=5\" target=_blank class=\"h_x\">Web design</a>"},
        {u"article", 99, u"title=Given", u"<a href=\"/article/list.asp?classid=99\">Given</a>"},
        {u"article", 99, u"", u""},
        {u"FORUM", 2, u"", u"<a href=\"/forum/list.asp?classid=2\">General talk</a>"},
        {u"forum", 4, u"", u""},  // a hidden board
        {u"down", 10, u"style=color:red", u"<a href=\"/down/list.asp?classid=10\" style=\"color:red\">Tools</a>"},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.class_linkurl(c.channel, c.id, c.items), c.link) << c.id;
  });
}

TEST_F(CategoriesTest, Options) {
  Sql(u"update db_sys_class set c_name='Rock|Pop: live' where classid=15");
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"article");
    const Text article = u"1:Site news|2:-Announcements|3:-Releases|4:Technique|5:-Web design|6:--Style sheets";
    EXPECT_EQ(cms.class_option_att(Variant()), article);
    EXPECT_EQ(cms.class_option_att(Variant(u"nsort")), article);
    EXPECT_EQ(cms.class_option_att(Variant(u"shop")), u"14:Books|15:RockPop live");
    EXPECT_EQ(cms.class_option_att(Variant(u"class")), u"14:Books|15:RockPop live");
    EXPECT_EQ(cms.class_option_att(cms.class_array(u"down")), u"9:Software|10:-Tools|11:Documents");
    EXPECT_EQ(cms.class_option_att(Variant(u"announce")), u"");
    EXPECT_EQ(cms.class_option_att(Variant(u"nothing")), u"");
  });
}

TEST_F(CategoriesTest, ForumBoards) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(cms.forum_class_item(2, u"name"), u"General talk");
    EXPECT_EQ(cms.forum_class_item(2, u"NAME"), u"General talk");
    EXPECT_EQ(cms.forum_class_item(2, u"classid"), u"");
    EXPECT_EQ(cms.forum_class_item(2, u"0"), u"1");
    EXPECT_EQ(cms.forum_class_item(3, u"f_user"), u"admin");
    EXPECT_EQ(cms.forum_class_item(4, u"name"), u"");  // hidden
    EXPECT_EQ(cms.forum_class_item(2, u""), u"");
    EXPECT_EQ(cms.forum_class_item(2, u"99"), u"");
    const size_t before = Statements(cms);
    cms.forum_class_item(3, u"name");
    EXPECT_EQ(Statements(cms), before);  // read from the store
    EXPECT_EQ(Ids(cms.forum_class(u"")), u"1,2,3");
    EXPECT_EQ(Ids(cms.forum_class(u"")), u"1,2,3");
    EXPECT_EQ(Statements(cms), before + 2);  // no cache name: a query every call
  });
  EXPECT_TRUE(site_.application()->Get(u"zr_forum_class").is_array());

  // with no boards "null" is stored and queried again every time
  Sql(u"update db_bbs_class set f_hidden=1");
  site_.application()->Remove(u"zr_forum_class");
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(CStr(cms.forum_class()), u"null");
    EXPECT_EQ(CStr(cms.forum_class()), u"null");
    EXPECT_EQ(Statements(cms), 2u);
  });
  EXPECT_EQ(CStr(site_.application()->Get(u"zr_forum_class")), u"null");
}

TEST_F(CategoriesTest, FlagExpressions) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"down");
    EXPECT_EQ(cms.flag_dispose(u"{$=class_option_att$}"), u"9:Software|10:-Tools|11:Documents");
    EXPECT_EQ(cms.flag_dispose(u"{$=class_option_att(shop)$}"), u"14:Books|15:Music");
    EXPECT_EQ(cms.flag_dispose(u"{$=class_linkurl(article,2,target=1)$}"),
              u"<a href=\"/article/list.asp?classid=2\" target=_blank>Announcements</a>");
    EXPECT_EQ(cms.flag_dispose(u"{$=class_linkurl(article,x,y)$}"),
              u"class_linkurl(article,x,y)[Flag Dispose Err: Type mismatch]");
  });
}

TEST_F(CategoriesTest, StatementErrorsReachThePageOrTheErrorText) {
  Sql(u"drop table db_sys_class");
  bool raised = false;
  RunLoaded([&raised](CMS_Main& cms, ScriptingContext&) {
    const Text text = cms.flag_dispose(u"{$=class_option_att(article)$}");
    EXPECT_EQ(text.rfind(u"class_option_att(article)[Flag Dispose Err: ", 0), 0u) << host::ToUtf8(text);
    try {
      cms.class_array(u"article");
    } catch (const host::ScriptError&) {
      raised = true;
    }
  });
  EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace zelkor
