/*
 * Tests LIB_Pagecute, which builds the select statement for one page of records and the bar of
 * page links. The usual order is init, settings and record count, then load to choose the page and
 * make the statement, then cute to make the links. pagecute returns those links, and pagecutes
 * sets them into the full bar text. Templates and channel settings come in as trees. Some values
 * are fixed at their first use, so several tests call load again to see what stays.
 */
#include "support/lib_pagecute.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/lib_tree.h"

namespace zelkor {
namespace {

// Packs name and value pairs into a LIB_Tree and returns its Variant, the form that tpl and
// channel take.
Variant Tree(const std::vector<std::pair<Text, Text>>& entries) {
  LIB_Tree t;
  t.init();
  for (const auto& [name, value] : entries) t.add(name, value);
  return t.tree();
}

// The page-bar template as the data-file store builds it.
Variant BarTemplate(const Text& versiontype = u"1") {
  // Names with a final "s" are the linked forms, the others the plain ones for the current page or
  // for a missing target. In page_prevs, page_nexts and page_lasts the inner placeholder receives
  // the target page number, not the plain text such as "[prev]".
  return Tree({
      {u"page_first", u"[first]"},
      {u"page_firsts", u"<a href=\"{$urls}\">first</a>"},
      {u"page_prev", u"[prev]"},
      {u"page_prevs", u"<a href=\"{$urls}\">{$page_prev}</a>"},
      {u"page_item", u"<b>{$page_item}</b>"},
      {u"page_items", u"<a href=\"{$urls}\">{$page_item}</a>"},
      {u"page_next", u"[next]"},
      {u"page_nexts", u"<a href=\"{$urls}\">{$page_next}</a>"},
      {u"page_last", u"[last]"},
      {u"page_lasts", u"<a href=\"{$urls}\">{$page_last}</a>"},
      {u"table", u"{$tit}: {$sum} {$unit}, {$page}/{$pages} {$pagecute} ({$url} {$page_url})"},
      {u"unit", u"records"},
      {u"tit", u"Articles"},
      {u"versiontype", versiontype},
  });
}

// Only the numbered links, to read the window.
Variant WindowTemplate() { return Tree({{u"page_item", u"[{$page_item}]"}, {u"page_items", u" {$page_item} "}}); }

// Returns a loaded pager with the default of 20 records a page. The count goes in before load,
// which needs it to check the page number and to recognise the last page.
LIB_Pagecute Paged(int16_t versiontype, const Text& where, int32_t sum, int32_t page) {
  LIB_Pagecute p;
  p.init();
  p.table = u"db_article";
  p.where(where);
  p.versiontype = versiontype;
  p.sum(sum);
  p.load(page, u"");
  return p;
}

TEST(LibPagecute, PageStatements) {
  // 95 records make five pages. For page 3 the SQL Server form skips the first 40 ids, while the
  // Access form takes the first 60, reads 20 from their far end and turns them round. The last
  // page reads its remaining 15 rows in reverse order, and an outer select restores the order.
  struct Case {
    int16_t versiontype;
    const char16_t* where;
    int32_t sum;
    int32_t page;
    const char16_t* sql;
  } cases[] = {
      // SQL Server form.
      {1, u"classid=3", 95, 1, u"select top 20 * from db_article where (classid=3) order by id desc"},
      {1, u"classid=3", 95, 3,
       u"select top 20 * from db_article where (classid=3) and (id not in (select top 40 id from db_article where "
       u"(classid=3) order by id desc)) order by id desc"},
      {1, u"", 95, 3,
       u"select top 20 * from db_article where (id not in (select top 40 id from db_article order by id desc)) order "
       u"by id desc"},
      {1, u"classid=3", 95, 5,
       u"select * from (select top 15 * from db_article where (classid=3) order by id asc) derivedtbl  order by id "
       u"desc"},
      // Access form.
      {0, u"classid=3", 95, 1, u"select top 20 * from db_article where (classid=3) order by id desc"},
      {0, u"classid=3", 95, 3,
       u"select * from (select top 20 * from db_article where (id in (select top 60 id from db_article where "
       u"(classid=3) order by id desc)) order by id asc) order by id desc"},
      {0, u"", 100, 5,
       u"select * from (select top 20 * from db_article order by id asc) derivedtbl  order by id desc"},
      // No records, or a page out of range: the first page.
      {1, u"", 0, 1, u"select top 20 * from db_article order by id desc"},
      {0, u"", 95, 9, u"select top 20 * from db_article order by id desc"},
      {0, u"", 95, -3, u"select top 20 * from db_article order by id desc"},
  };
  for (const Case& c : cases) {
    LIB_Pagecute p = Paged(c.versiontype, c.where, c.sum, c.page);
    EXPECT_EQ(p.sql_query(), c.sql) << c.versiontype << " page " << c.page;
  }
  LIB_Pagecute p = Paged(1, u"classid=3", 95, 3);
  EXPECT_EQ(p.sql_count(), u"select count(*) from db_article where (classid=3)");
  EXPECT_EQ(p.page(), 3);
  EXPECT_EQ(p.pages(), 5);
  // The number of records before the page: two pages of 20.
  EXPECT_EQ(p.base(), 40);
}

TEST(LibPagecute, OwnOrderAndOuterKey) {
  LIB_Pagecute p;
  p.init();
  p.table = u"db_down";
  p.field = u"id,title";
  p.id = u"d.id";
  p.desc(u"asc");
  // order2 must be the reverse of order, because the last page is read from the end.
  p.order = u"hits desc, d.id asc";
  p.order2 = u"hits asc, d.id desc";
  // The outer select sees the columns of the derived table, where the key is "id" and the prefix
  // "d." is unknown.
  p.id_dt(u"id");
  p.Num(10);
  p.sum(30);
  p.load(3, u"");
  EXPECT_EQ(p.sql_query(),
            u"select * from (select top 10 id,title from db_down order by hits asc, d.id desc) derivedtbl  order by id "
            u"asc");
  EXPECT_EQ(p.order_dt(), u"id asc");
  // The values filled by the first load stay for the next one.
  p.desc(u"desc");
  p.load(1, u"");
  EXPECT_EQ(p.sql_query(), u"select top 10 id,title from db_down order by hits desc, d.id asc");
  // The outer order was filled by the first load, so the later change to "desc" does not reach it.
  EXPECT_EQ(p.order_dt(), u"id asc");
}

TEST(LibPagecute, ConditionTextIsNotReadAsAPlaceholder) {
  // The condition stands in the statement twice, and both copies must keep the placeholder-like
  // text unchanged.
  LIB_Pagecute p = Paged(1, u"title like '%{$table_id}%'", 95, 2);
  EXPECT_EQ(p.sql_query(),
            u"select top 20 * from db_article where (title like '%{$table_id}%') and (id not in (select top 20 id from "
            u"db_article where (title like '%{$table_id}%') order by id desc)) order by id desc");
}

TEST(LibPagecute, PagesAndLastPageSize) {
  // The last page holds what the full pages leave: 45 records leave 5 and 21 leave 1, but 40 leave
  // a full 20, not 0. With one record the last page is also the first and uses the plain
  // statement, hence the null.
  struct Case {
    int32_t sum;
    int32_t pages;
    const char16_t* last_top;
  } cases[] = {{45, 3, u"select * from (select top 5 "}, {40, 2, u"select * from (select top 20 "},
               {1, 1, nullptr}, {21, 2, u"select * from (select top 1 "}};
  for (const Case& c : cases) {
    LIB_Pagecute p = Paged(1, u"", c.sum, c.pages);
    EXPECT_EQ(p.pages(), c.pages) << c.sum;
    if (c.last_top != nullptr) {
      EXPECT_EQ(p.sql_query().rfind(c.last_top, 0), 0u) << c.sum;
    }
  }
}

TEST(LibPagecute, WindowAroundThePage) {
  // The window has limit pages, with (limit - 1) / 2 of them before the current one: limit 4 at
  // page 5 gives 4 to 7. Near either end it is shifted to keep its size, and with fewer pages than
  // limit it shows them all. Zero records still give page 1.
  struct Case {
    uint8_t limit;
    int32_t sum;  // 10 per page
    int32_t page;
    const char16_t* links;
  } cases[] = {
      {5, 100, 1, u"[1] 2  3  4  5 "},
      {5, 100, 5, u" 3  4 [5] 6  7 "},
      {5, 100, 10, u" 6  7  8  9 [10]"},
      {4, 100, 5, u" 4 [5] 6  7 "},
      {5, 30, 2, u" 1 [2] 3 "},
      {1, 100, 4, u"[4]"},
      {5, 0, 1, u"[1]"},
  };
  for (const Case& c : cases) {
    LIB_Pagecute p;
    p.init();
    p.Num(10);
    p.limit(c.limit);
    p.tpl(WindowTemplate());
    p.sum(c.sum);
    p.load(c.page, u"");
    p.cute();
    // The cast makes the limit print as a number, since a uint8_t would print as a character.
    EXPECT_EQ(p.pagecute(), c.links) << int(c.limit) << " " << c.page;
  }
}

TEST(LibPagecute, PageTurnWords) {
  LIB_Pagecute p;
  p.init();
  p.Num(10);
  p.tpl(WindowTemplate());
  p.sum(100);
  // The word outranks the number, so page 2 is given but 100 records at 10 a page lead to page 10.
  p.load(2, u"last");
  EXPECT_EQ(p.page(), 10);
  p.cute();
  EXPECT_EQ(p.pagecute(), u" 1  2  3  4  5  6  7  8  9 [10]");  // the window stays around page 2 (1 to 5)
  // "last" without records stays on page 1.
  LIB_Pagecute q = Paged(1, u"", 0, 1);
  q.load(1, u"last");
  EXPECT_EQ(q.page(), 1);
  EXPECT_EQ(q.sql_query(), u"select top 20 * from db_article order by id desc");
  q.sum(50);
  q.load(3, u"first");
  EXPECT_EQ(q.page(), 1);
  q.load(3, u"LAST");  // exact words only
  EXPECT_EQ(q.page(), 3);
}

TEST(LibPagecute, ReadsPageAndWordFromTheRequest) {
  // Halves round to the even number, so 2.5 gives 2 and 3.5 gives 4. Text and numbers too large
  // for 32 bits fall back to page 1. The word in pt is trimmed and outranks page.
  struct Case {
    const char16_t* query;
    int32_t page;
  } cases[] = {{u"page=3", 3},           {u"page=2.5", 2},       {u"page=3.5", 4}, {u"page=abc", 1},
               {u"page=99999999999", 1}, {u"pt=%20last%20", 10}, {u"", 1},         {u"page=4&pt=first", 1}};
  for (const Case& c : cases) {
    host::Request::Data data;
    data.query_string = c.query;
    LIB_Pagecute p;
    p.init();
    p.set_request(std::make_shared<host::Request>(data));
    p.Num(10);
    p.sum(100);
    p.load();
    EXPECT_EQ(p.page(), c.page) << host::ToUtf8(c.query);
  }
  LIB_Pagecute none;  // no request: both read as ""
  none.init();
  none.sum(100);
  none.load();
  EXPECT_EQ(none.page(), 1);
}

TEST(LibPagecute, PageBarFromTheTemplate) {
  LIB_Pagecute p;
  p.init();
  // "exec=yes" selects the rewritten pattern over url_base. Its {$ClassID} is filled from the
  // classid in items, matched without case.
  p.channel(Tree({{u"url_base", u"list_page=list.asp?classid={$classid}&page={$page};view_page=view.asp"},
                  {u"url_rewrite", u"exec=yes;list_page=list_{$ClassID}_{$page}.html"}}));
  p.items(u"classid=3&x=1");
  p.URL(u"list.asp?classid=3");
  p.tpl(BarTemplate());
  EXPECT_EQ(p.versiontype, 1);
  p.Num(10);
  p.sum(95);
  p.load(2, u"");
  EXPECT_EQ(p.linkurl(7), u"list_3_7.html");
  p.cute();
  const Text links =
      u"<a href=\"list_3_1.html\">first</a><a href=\"list_3_1.html\">1</a>"
      u"<a href=\"list_3_1.html\">1</a><b>2</b><a href=\"list_3_3.html\">3</a><a href=\"list_3_4.html\">4</a>"
      u"<a href=\"list_3_5.html\">5</a>"
      u"<a href=\"list_3_3.html\">3</a><a href=\"list_3_10.html\">10</a>";
  EXPECT_EQ(p.pagecute(), links);
  // The two addresses at the end are the plain URL, made ready for a further parameter, and the
  // link pattern with {$page} still open.
  EXPECT_EQ(p.pagecutes(), u"Articles: 95 records, 2/10 " + links + u" (list.asp?classid=3& list_3_{$page}.html)");
  // Built once: a later load and cute do not change it.
  p.load(10, u"");
  p.cute();
  EXPECT_NE(p.pagecute(), links);
  // These 27 characters end just after "2/10 ", so they show the old page number although page 10
  // is loaded.
  EXPECT_EQ(p.pagecutes().substr(0, 27), u"Articles: 95 records, 2/10 ");

  // On the last page the plain items close the bar.
  LIB_Pagecute last;
  last.init();
  last.tpl(BarTemplate());
  // A unit set by the caller holds against the "records" of the template, while tit, which is not
  // set, comes from the template.
  last.unit(u"files");
  last.Num(10);
  last.sum(20);
  last.load(2, u"");
  last.cute();
  EXPECT_EQ(last.pagecute(),
            u"<a href=\"?page=1\">first</a><a href=\"?page=1\">1</a><a href=\"?page=1\">1</a><b>2</b>[next][last]");
  EXPECT_EQ(last.unit(), u"files");
  EXPECT_EQ(last.tit(), u"Articles");
}

TEST(LibPagecute, LinkTemplateSources) {
  const Variant channel = Tree({{u"url_base", u"list_page=list.asp?classid={$classid}&page={$page}"},
                                {u"url_rewrite", u"exec=Yes;list_page=r_{$classid}_{$page}.html"}});
  LIB_Pagecute p;
  p.init();
  p.channel(channel);
  // Makes the pattern that linkurl fills, so the test calls it again after each change of URL,
  // action or channel.
  p.channel_load();
  // "exec" must be exactly "yes"; without items or a query part in URL the
  // flags are empty.
  EXPECT_EQ(p.linkurl(2), u"list.asp?classid=&page=2");
  p.URL(u"list.asp?classid=5&k=v");
  p.channel_load();
  // The pattern takes classid from the query part of URL, and k is left out because the pattern
  // has no place for it.
  EXPECT_EQ(p.linkurl(2), u"list.asp?classid=5&page=2");
  p.action(u"view");  // no pattern: URL and page={$page}
  p.action(u"");      // ignored
  EXPECT_EQ(p.action(), u"view");
  p.channel_load();
  EXPECT_EQ(p.linkurl(4), u"list.asp?classid=5&k=v&page=4");
  // A value that is no tree gives no pattern, so links are again made from URL and the page
  // number.
  p.channel(Variant(u"not a tree"));
  p.URL(u"");
  p.channel_load();
  EXPECT_EQ(p.linkurl(1), u"?page=1");
}

TEST(LibPagecute, SettersIgnoreBadValues) {
  // The kept address is ready to have a parameter appended: "?" is added when there is no query
  // part, "&" when one is open, and nothing when either already ends it.
  struct Url {
    const char16_t* given;
    const char16_t* kept;
  } urls[] = {{u"list.asp", u"list.asp?"},
              {u"list.asp?a=1", u"list.asp?a=1&"},
              {u"list.asp?", u"list.asp?"},
              {u"list.asp?a=1&", u"list.asp?a=1&"},
              {u"", u"?"}};
  LIB_Pagecute p;
  p.init();
  for (const Url& u : urls) {
    p.URL(u.given);
    EXPECT_EQ(p.URL(), u.kept);
  }
  // Page sizes run from 1 to 200 and window sizes from 1 to 10; a value outside is ignored and the
  // earlier one stays.
  p.Num(0);
  p.Num(201);
  EXPECT_EQ(p.Num(), 20);
  p.Num(200);
  EXPECT_EQ(p.Num(), 200);
  p.limit(0);
  p.limit(11);
  EXPECT_EQ(p.limit(), 5);
  // The direction is compared with case, so "ASC" is ignored.
  p.desc(u"ASC");
  EXPECT_EQ(p.desc(), u"desc");
  p.where(u"");
  // An empty condition adds no where clause, and the text ends after "from " because no table is
  // set.
  EXPECT_EQ(p.sql_count(), u"select count(*) from ");
  p.items(u"");
  EXPECT_EQ(p.items(), u"");
  p.pid(9);
  EXPECT_EQ(p.pid(), 0);
  EXPECT_EQ(p.id_dt(), u"id");
  EXPECT_EQ(p.order_dt(), u"");
}

TEST(LibPagecute, WithoutATemplate) {
  LIB_Pagecute p;
  p.init();
  p.tpl(Variant(u"no tree"));
  p.sum(50);
  p.load(1, u"");
  p.cute();
  EXPECT_EQ(p.pagecute(), u"tpl error");
  EXPECT_EQ(p.pagecute(), u"tpl error");
  EXPECT_EQ(p.pagecutes(), u"tpl error");
  EXPECT_EQ(p.unit(), u"unit");
  // The bar text is kept once made, even when a template comes later.
  p.tpl(BarTemplate(u"0"));
  EXPECT_EQ(p.versiontype, 0);
  EXPECT_EQ(p.pagecutes(), u"tpl error");
  // Before cute the bar shows "tpl error" in place of the links.
  LIB_Pagecute q;
  q.init();
  q.tpl(BarTemplate(u"x"));
  // "x" is no number, so the version type becomes 0.
  EXPECT_EQ(q.versiontype, 0);
  q.sum(5);
  q.load(1, u"");
  // Five records fit on one page, and with no URL set both addresses start from a bare "?".
  EXPECT_EQ(q.pagecutes(), u"Articles: 5 records, 1/1 tpl error (? ?page={$page})");
  // After finish the template is gone, so cute has nothing to build links from.
  q.finish();
  q.cute();
  EXPECT_EQ(q.pagecute(), u"tpl error");
}

}  // namespace
}  // namespace zelkor
