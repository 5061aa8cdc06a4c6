// LIB_Search: turns a visitor's search words into an SQL condition for a
// list page's WHERE clause and the URL parameters that repeat the search.
//
// The page names the columns that may be searched (the first is the
// default) and the numeric ones; the visitor picks the words, one of those
// columns, a match rule and optionally a date range through the query
// string:
//
//   auto s = CreatePageObject<LIB_Search>(ctx, u"Zelkor_CMS_3.LIB_Search");
//   s->fields = u"title,content,id";
//   s->fields_num = u"id";
//   s->inc_sql = u"hide=0";
//   s->load();                     // keyword=red+car&sea_term=or
//   s->search();
//   s->inc_sql;  // "(hide=0) and (title like '%red%' or title like '%car%')"
//
// Words and dates reach the SQL only inside quotes with their apostrophes
// doubled, or as checked numbers; the keyword and date columns are always
// columns of fields.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_Search : public host::Object, public host::PageHooks {
 public:
  // ---- public variables ----
  Text fields;         // comma list of the searchable columns; the first is the default
  Text fields_num;     // the numeric columns among them
  Text space;          // separator between the words of the keyword
  Text tpl;            // highlight template of topic, "{$key}" the word
  uint8_t sqlc = 0;    // 1 puts conditions in parentheses
  Text inc_url;        // accumulated URL parameters
  Text inc_sql;        // accumulated SQL condition
  Text old_url;        // inc_url before the last search
  Text old_sql;        // inc_sql before the last search
  Text tim_field;      // date column of the date range
  Text tim_start;      // start of the date range, as typed
  Text tim_end;        // end of the date range, as typed
  Text sea_field;      // column chosen for the keyword
  Text sea_term;       // match rule chosen
  Text chr_keyword;    // request field and URL parameter names
  Text chr_sea_field;
  Text chr_sea_term;

  // Keeps the request, runs init and marks the object as having a page.
  void OnStartPage(host::ScriptingContext& context) override;
  // Runs finish and releases the request.
  void OnEndPage() override;
  // The defaults: blank separator, highlight template, sqlc 1, the field
  // names "keyword", "sea_field" and "sea_term", everything else empty and
  // no word list. The keyword text stays.
  void init();
  void finish();
  // With a page: fills the keyword, sea_field, sea_term, tim_field,
  // tim_start and tim_end that are still empty from the query string
  // (cleaned by code_search). Without a page nothing happens.
  void load();

  // The keyword as last set. Setting trims it, folds runs of separators
  // into one and splits it into the words; a blank text changes nothing.
  Text keyword() const { return keyword_; }
  void keyword(const Text& value);

  // Builds the keyword and date conditions and URL parameters. strt1 1
  // adds them to inc_sql ("and") and inc_url, any other value replaces
  // them; strt2 1 puts " where " in front of inc_sql unless its first ten
  // characters hold "where". old_url and old_sql keep the values before.
  void search(uint8_t strt1 = 1, uint8_t strt2 = 0);
  // strurl directly followed by strplus; with strt 1 ending in "&" unless
  // it ends in "?" or "&". An empty strplus gives strurl.
  Text url_plus(const Text& strurl, const Text& strplus, uint8_t strt = 0) const;
  // strsql, strterm and strplus joined by blanks; either alone when the
  // other is empty.
  Text sql_plus(const Text& strsql, const Text& strplus, const Text& strterm = u"and") const;
  // The date-range condition on tim_field (a column of fields): between
  // both bounds, or from or up to the one bound that is a date; "" when
  // neither is a date.
  Text sql_time() const;
  // The keyword condition; "" without words. Corrects sea_field to a
  // column of fields and lowers sea_term.
  Text sql_keyword();
  // True when every word is a number in range (also without words).
  bool key_isnum() const;
  // strer with every word replaced by the highlight template.
  Text topic(const Text& strer) const;
  // strer, or with a page and strt 1 or 2 the form or query-string field
  // it names, without "'", "%", "*", ";", "=", "&" and double quotes.
  Text code_search(const Text& strer, uint8_t strt = 0) const;
  // value without the characters that code_search removes.
  static Text strip_search(const Text& value);
  // True when the text form of strvar is a number written with "-", digits
  // and "." only (an exponent form is first written out); with strt 1 its
  // whole part must lie in -2147483646..2147483647.
  static bool is_num(const Variant& strvar, uint8_t strt = 1);

 private:
  // True when name is one of the comma-separated columns of list.
  static bool InList(const Text& list, const Text& name, bool ignore_case);

  host::ScriptingContext* context_ = nullptr;
  std::shared_ptr<host::Request> request_;
  bool has_page_ = false;
  Text keyword_;
  std::vector<Text> words_;
  bool has_words_ = false;
};

}  // namespace zelkor
