// LIB_Pagecute: paged SQL and the page bar.
//
// Given a table, its key, a select list, a condition, the total number of
// records and a page number, it builds the one statement that fetches that
// page (SQL Server: TOP with NOT IN over the earlier pages; Access: TOP
// nested over the later pages), the window of page links around the page,
// and the page bar from a page-bar template. It never runs SQL.
//
//   LIB_Pagecute p;
//   p.init();
//   p.table = u"db_article";
//   p.where(u"classid=3");
//   p.tpl(template_tree);          // versiontype comes with the template
//   p.sum(n);                      // from running p.sql_count()
//   p.load(page, u"");             // page number and page-turn word
//   run(p.sql_query());
//   p.cute();
//   Text bar = p.pagecutes();
//
// table, field, id, order, order2, id_dt, order_dt and the condition go into
// the SQL as they are: callers pass only SQL that is already safe.
//
// Request values: load(-1) reads the page number from the query-string
// field "page" and load(.., "_null") the page-turn word from "pt" of the
// request given to set_request; without one both read as "".
#pragma once

#include <cstdint>
#include <memory>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"
#include "support/lib_tree.h"

namespace zelkor {

class LIB_Pagecute : public host::Object, public host::PageHooks {
 public:
  // Page hooks: OnStartPage runs init, OnEndPage runs finish.
  void OnStartPage(host::ScriptingContext& context) override;
  void OnEndPage() override;

  // Key column: default sort column and the column of the page selection.
  Text id = u"id";
  // Select list of the page statement.
  Text field = u"*";
  // The table (the text after "from").
  Text table;
  // Sort order and its reverse; filled by `load` while empty.
  Text order;
  Text order2;
  // 1: the SQL Server form; any other value: the Access form.
  int16_t versiontype = 0;

  // The request whose query string `load` reads when it is not given the
  // page number or the page-turn word.
  void set_request(std::shared_ptr<const host::Request> request);

  // Sets the defaults: id "id", field "*", 20 records per page, limit 5,
  // direction "desc", unit "unit", tit "tit", URL "?", action "list".
  // Every other value stays.
  void init();
  // Releases the template list.
  void finish();

  // The page-link template with "{$page}" filled; "" without a template.
  Text linkurl(int32_t strpage) const;
  // Builds the page-link template from the channel settings, the action
  // and the request items (or the query part of URL).
  void channel_load();
  // The channel settings (a tree_array), stored as given.
  void channel(const Variant& value);

  // Request items "name=value&..." that fill the page-link template; an
  // empty text is ignored.
  Text items() const { return items_; }
  void items(const Text& value);
  // The page action ("list"); an empty text is ignored.
  Text action() const { return action_; }
  void action(const Text& value);

  // "select count(*) from " table and the where clause.
  Text sql_count() const;
  // The page statement built by `load`.
  Text sql_query() const { return sql_query_; }
  // The links text made by `cute`; "tpl error" while it is empty.
  Text pagecute() const;
  // The whole page bar, built at the first read that finds it empty and
  // kept; "tpl error" without a template.
  Text pagecutes();

  // Takes a page-bar template (a tree_array) and its "versiontype" item;
  // a value that is no array changes nothing.
  void tpl(const Variant& value);

  // The words of the bar. While a value is exactly its default ("unit",
  // "tit") and a template is present, the template's item of that name
  // replaces it.
  Text unit();
  void unit(const Text& value);
  Text tit();
  void tit(const Text& value);

  // Records per page: 1 to 200 only (also the last-page size).
  int16_t Num() const { return num_; }
  void Num(int16_t value);
  // Base address of the page links: "?" or "&" is appended as needed.
  Text URL() const { return url_; }
  void URL(const Text& value);
  // Total number of records.
  int32_t sum() const { return sum_; }
  void sum(int32_t value) { sum_ = value; }
  // Width of the window of page links: 1 to 10 only.
  uint8_t limit() const { return limit_; }
  void limit(uint8_t value);
  // Always 0; writing has no effect.
  int32_t pid() const { return 0; }
  void pid(int32_t) {}
  // Key and order of the outer query of the last page (id / order when
  // empty).
  Text id_dt() const;
  void id_dt(const Text& value) { id_dt_ = value; }
  Text order_dt() const;
  void order_dt(const Text& value) { order_dt_ = value; }
  // The condition; a non-empty text also makes the clause " where (...)".
  Text where() const { return where_; }
  void where(const Text& value);
  // Direction of the key order: only "desc" and "asc" are taken.
  Text desc() const { return desc_; }
  void desc(const Text& value);

  // Current page, number of pages, number of records before the page.
  int32_t page() const { return page_; }
  int32_t pages() const { return pages_; }
  int32_t base() const { return base_; }

  // Computes the pages, the window and the page statement for page strpage
  // (-1: the query-string field "page") and the page-turn word strpt
  // ("first" or "last"; "_null": the query-string field "pt").
  void load(int32_t strpage = -1, const Text& strpt = u"_null");
  // Renders the links text from the template; nothing without one.
  void cute();

 private:
  Text query(const Text& name) const;
  Text link(int64_t number) const;
  Text template_item(const Text& name) const;
  bool has_template() const { return template_count_ > 0; }

  std::shared_ptr<const host::Request> request_;
  int16_t num_ = 20;
  int16_t last_size_ = 20;
  uint8_t limit_ = 5;
  Text desc_ = u"desc";
  Text reverse_ = u"asc";
  Text where_;
  Text where_clause_;
  Text url_ = u"?";
  Text items_;
  Text action_ = u"list";
  Variant channel_;
  Text link_template_;
  LIB_Tree template_;
  int16_t template_count_ = 0;
  Text unit_ = u"unit";
  Text tit_ = u"tit";
  int32_t sum_ = 0;
  int32_t page_ = 0;
  int32_t pages_ = 0;
  int32_t base_ = 0;
  int32_t first_window_ = 0;
  int32_t last_window_ = 0;
  Text id_dt_;
  Text order_dt_;
  Text turn_;
  Text sql_query_;
  Text pagecute_;
  Text pagecutes_;
};

}  // namespace zelkor
