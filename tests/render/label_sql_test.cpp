// The label query builder on a small definition table (put straight into
// the application store) and the example site's channels, with clone
// channels added.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

// Runs label_common_sql against a definition table whose texts are short enough to compare whole.
// The constructor adds the clones to the channel file and stores the table under
// zr_data_channel_sql, so both are in place before a test calls RunLoaded. A call picks its
// columns by kind (show_sql, list_where) and its row by the channel's key; the tests compare the
// returned SQL, and the field map and paging text handed back through reference arguments. An
// empty result means that the request was refused or has no usable definition.
class LabelSqlTest : public test::SiteTest {
 protected:
  LabelSqlTest() {
    // Clones of the article channel: news (in the site), news_2 and t.
    std::ifstream in(dir_.Native("common/data/channel/channel.xcml"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string file = text.str();
    // news_2 takes its SQL from the row article_2 but fills in its own data name, db_news2. The
    // type of odd is not a number, and asking for that channel gives no SQL.
    const std::string clones =
        "<channel><nsort>news_2</nsort><type>5</type><data_name>db_news2</data_name><data_prefix>b_</data_prefix></channel>"
        "<channel><nsort>t</nsort><type>5</type><data_name>db_t</data_name><data_prefix>t_</data_prefix></channel>"
        "<channel><nsort>odd</nsort><type>x</type><data_name>db_odd</data_name></channel>\r\n</xcml>";
    // The clones end with a new closing tag, so replacing the last one (7 characters) puts them
    // inside the root element.
    file.replace(file.rfind("</xcml>"), 7, clones);
    dir_.Put("common/data/channel/channel.xcml", file);

    const std::vector<std::vector<Text>> rows = {
        {u"key", u"show_sql", u"show_where", u"show_order", u"show_field", u"list_sql", u"list_where", u"list_field",
         u"list_pagecute", u"dup", u"dup"},
        {u"article", u"[{$query}][{$order}] {$num} {$data_name}{$data_name_add} {$prefix}",
         u"t1=where;t2=and;classid=c in ({$classids});specialid=s={$specialid} or s in ({$specialids});nsort=n='{$nsort}'",
         u"t1=where;t2=and;t3=good;new=order by id desc;good=g=1 order by id", u"id=id;topic=t",
         u"[{$query}][{$order}] {$data_name}", u"t1=and;classid=c={$classid}", u"id=id",
         u"id=id;table={$data_name};field={$prefix}topic", u"first", u"second"},
        {u"article_not1", u"[{$query}]", u"classid=c={$classid}", u"", u"id=id"},
        {u"article_case", u"[{$query}]", u"t1=where;classid=c={$ClassID} or c={$classid}", u"", u"id=id"},
        {u"ARTICLE_HOT", u"hot [{$query}] {$data_name} {$prefix}", u"", u"", u"id=id;hits=h"},
        {u"article_2", u"two {$data_name}", u"", u"", u"id=id"},
        {u"article_nosql", u"", u"", u"", u"id=id"},
        {u"article_nofield", u"x", u"", u"", u""},
    };
    // Array2 takes upper bounds, not sizes: eight rows and eleven columns give 7 and 10. Row 0
    // holds the column names, and the cells beyond a shorter row are left as they were created.
    Variant table = Variant::Array2(static_cast<int32_t>(rows.size()) - 1, 10);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) table(static_cast<int32_t>(r), static_cast<int32_t>(c)) = rows[r][c];
    }
    site_.application()->Set(u"zr_data_channel_sql", table);
  }

  // A case names only the arguments it changes, in the order of declaration, as designated
  // initializers require.
  struct Call {
    const char16_t* sort = u"show";
    const char16_t* key = u"article";
    const char16_t* dataname = u"";
    int32_t classid = 0;
    int32_t specialid = 0;
    const char16_t* nsort = u"";
    const char16_t* sql_add = u"";
    const char16_t* type = u"";
    int16_t num = 10;
  };
};

// In a where definition t1 is the word before the first condition and t2 the one before those that
// follow: classid=4, specialid=5 and nsort=x_1 give "where c in (4,5,6) and s=5 or s in (5) and
// n='x_1'". Ids of zero or below add no condition. An empty type takes the ordering named new, an
// undefined one gives no ordering.
TEST_F(LabelSqlTest, ConditionsOrderingsAndNames) {
  const struct {
    Call call;
    const char16_t* sql;
  } cases[] = {
      {{.classid = 1}, u"[where c in (1,2,3)][order by id desc] 10 db_article a_"},
      {{.specialid = 5}, u"[ where s=5 or s in (5)][order by id desc] 10 db_article a_"},
      {{.classid = 4, .specialid = 5, .nsort = u"x_1"},
       u"[where c in (4,5,6) and s=5 or s in (5) and n='x_1'][order by id desc] 10 db_article a_"},
      {{.classid = -3, .specialid = 0}, u"[][order by id desc] 10 db_article a_"},
      {{.sql_add = u"extra"}, u"[ where extra][order by id desc] 10 db_article a_"},
      {{.classid = 1, .sql_add = u"extra"}, u"[where c in (1,2,3) and extra][order by id desc] 10 db_article a_"},
      // no t1: the conditions are ignored, sql_add follows two blanks
      {{.key = u"article.not1", .classid = 5, .sql_add = u"extra"}, u"[  extra]"},
      {{.key = u"article.case", .classid = 5}, u"[where c={$ClassID} or c=5]"},
      // orderings that begin with a condition
      {{.sql_add = u"x", .type = u"GOOD"}, u"[ where x][ and g=1 order by id] 10 db_article a_"},
      {{.type = u"good"}, u"[][where g=1 order by id] 10 db_article a_"},
      {{.type = u"nothing"}, u"[][] 10 db_article a_"},
      {{.num = 300}, u"[][order by id desc] 300 db_article a_"},
      // data names
      {{.dataname = u"&_2006"}, u"[][order by id desc] 10 db_article_2006 a_"},
      {{.dataname = u"db_other"}, u"[][order by id desc] 10 db_other a_"},
      // sub-keys and clones: news keeps its own data name and prefix
      {{.key = u"article.hot"}, u"hot [] db_article a_"},
      {{.key = u"news.hot", .classid = 7}, u"hot [] db_news a_"},
      {{.key = u"news_2"}, u"two db_news2"},
      {{.key = u"t.hot"}, u"hot [] db_t t_"},
      // kind list: the condition only, no ordering
      {{.sort = u"LIST", .classid = 5}, u"[and c=5][] db_article"},
      // refused or missing
      {{.dataname = u"db x"}, u""},
      {{.dataname = u"&a-b"}, u""},
      {{.nsort = u"x' or '1'='1"}, u""},
      {{.key = u"nochannel"}, u""},
      {{.key = u"odd"}, u""},
      {{.key = u"article.none"}, u""},
      {{.key = u"article.nosql"}, u""},
      {{.key = u"article.nofield"}, u""},
      {{.sort = u"other"}, u""},
  };
  RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
    for (const auto& c : cases) {
      // Set anew for each case, so that a refused call can be seen to leave the caller's field map
      // alone.
      Text field = u"kept";
      const Text sql = cms.label_common_sql(c.call.sort, c.call.key, c.call.dataname, c.call.classid,
                                            c.call.specialid, c.call.nsort, c.call.sql_add, c.call.type, c.call.num,
                                            field);
      EXPECT_EQ(sql, c.sql) << host::ToUtf8(c.sql);
      if (Text(c.sql).empty()) {
        EXPECT_EQ(field, u"kept") << host::ToUtf8(c.call.key);
      }
    }
  });
}

TEST_F(LabelSqlTest, FieldMapAndPagingDefinition) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // The calls below pass an empty key, which stands for the channel set here.
    cms.web_nsort(u"article");
    Text field;
    // The show call hands "_null" back unchanged. The list call, given an empty text, returns the
    // list_pagecute cell with {$data_name} and {$prefix} filled in as db_x and a_.
    Text paging = u"_null";
    EXPECT_EQ(cms.label_common_sql(u"show", u"", u"", 0, 0, u"", u"", u"", 5, field, paging),
              u"[][order by id desc] 5 db_article a_");
    EXPECT_EQ(field, u"id=id;topic=t");
    EXPECT_EQ(paging, u"_null");
    paging = u"";
    cms.label_common_sql(u"list", u"", u"db_x", 0, 0, u"", u"", u"", 5, field, paging);
    EXPECT_EQ(field, u"id=id");
    EXPECT_EQ(paging, u"id=id;table=db_x;field=a_topic");
  });
}

TEST_F(LabelSqlTest, DuplicateColumnNamesTakeTheLater) {
  Variant table = site_.application()->Get(u"zr_data_channel_sql");
  table(0, 9) = u"more_sql";
  table(0, 10) = u"more_sql";
  // The kind "more" reads more_sql and more_field. A definition without a field map gives no SQL,
  // as article.nofield shows, so this column is renamed along with the two dup columns.
  table(0, 4) = u"more_field";
  site_.application()->Set(u"zr_data_channel_sql", table);
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    Text field;
    EXPECT_EQ(cms.label_common_sql(u"more", u"article", u"", 0, 0, u"", u"", u"", 5, field), u"second");
    EXPECT_EQ(field, u"id=id;topic=t");
  });
}

}  // namespace
}  // namespace zelkor
