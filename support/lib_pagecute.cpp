/*
 * Works out where a page lies in a result, builds the SQL statement that fetches it and renders
 * the page links. load does the arithmetic from values set beforehand, so the record total, page
 * size, condition and direction must be in place when it runs; it also calls channel_load to
 * prepare the link template. cute then turns the page and window left by load into links, and
 * pagecutes sets those links into the bar. tpl supplies both the item texts for rendering and the
 * versiontype that chooses the SQL form.
 */
#include "support/lib_pagecute.h"

#include <climits>
#include <vector>

#include "support/mod_common.h"

namespace zelkor {

using host::NumText;

namespace {

// A text read as a whole number (halves to even); fallback when it is no
// number or lies outside [lo, hi].
int64_t WholeOr(const Text& t, int64_t lo, int64_t hi, int64_t fallback) {
  double d = 0;
  if (!host::ParseNumber(t, d)) return fallback;
  d = host::RoundHalfEven(d);
  // Written as a negated test so that NaN, which fails both comparisons, also ends in the
  // fallback.
  if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) return fallback;
  return static_cast<int64_t>(d);
}

// The names of the flags "{$name}" in t, in order, where name holds no
// "{", "$" or "}" (the pattern {\$[^{\$}]*\}).
std::vector<Text> FlagNames(const Text& t) {
  std::vector<Text> names;
  size_t at = 0;
  while ((at = t.find(u"{$", at)) != Text::npos) {
    size_t end = at + 2;
    while (end < t.size() && t[end] != u'{' && t[end] != u'$' && t[end] != u'}') ++end;
    if (end < t.size() && t[end] == u'}') {
      names.push_back(t.substr(at + 2, end - at - 2));
      at = end + 1;
    } else {
      // Steps on by one character only, so a flag that starts inside a broken one is still found:
      // "{${$id}" yields id.
      at += 1;
    }
  }
  return names;
}

}  // namespace

void LIB_Pagecute::set_request(std::shared_ptr<const host::Request> request) { request_ = std::move(request); }

void LIB_Pagecute::init() {
  id = u"id";
  field = u"*";
  num_ = 20;
  last_size_ = 20;
  limit_ = 5;
  desc_ = u"desc";
  reverse_ = u"asc";
  unit_ = u"unit";
  tit_ = u"tit";
  url_ = u"?";
  action_ = u"list";
}

void LIB_Pagecute::finish() {
  // Emptying the list and zeroing the count belong together, since has_template looks at the count
  // alone.
  template_.init();
  template_count_ = 0;
}

Text LIB_Pagecute::query(const Text& name) const {
  if (request_ == nullptr) return Text();
  return request_->QueryString(name);
}

Text LIB_Pagecute::template_item(const Text& name) const {
  if (!has_template()) return Text();
  return template_.item(name);
}

Text LIB_Pagecute::linkurl(int32_t strpage) const { return link(strpage); }

Text LIB_Pagecute::link(int64_t number) const {
  if (link_template_.empty()) return Text();
  return MOD_Common::tag_replace(link_template_, u"page", NumText(number));
}

void LIB_Pagecute::channel_load() {
  link_template_.clear();
  if (channel_.is_array()) {
    LIB_Tree settings;
    settings.init();
    settings.tree(channel_);
    const Text rewrite = settings.item(u"url_rewrite");
    // The url_rewrite patterns count only when their own exec entry is yes; otherwise url_base is
    // used. Within the chosen list the entry is named after the action, list_page for the default
    // action.
    const Text patterns =
        MOD_Common::list_value(rewrite, u"exec", u";", u"=") == u"yes" ? rewrite : settings.item(u"url_base");
    link_template_ = MOD_Common::list_value(patterns, action_ + u"_page", u";", u"=");
  }
  Text values = items_;
  // Without request items the query part of url_ fills the flags: for list?id=3& the values are
  // id=3&.
  if (values.empty()) {
    const int32_t q = host::InStr(url_, u"?");
    if (q > 0) values = host::Mid(url_, q + 1);
  }
  // The names are gathered once, before the loop changes the text. {$page} has to stay, because
  // link fills it anew for each page number.
  for (const Text& name : FlagNames(link_template_)) {
    if (name == u"page") continue;
    link_template_ = host::Replace(link_template_, u"{$" + name + u"}", MOD_Common::list_value(values, name, u"&", u"="));
  }
  // url_ ends in "?" or "&" in every case, so the field can be appended directly: the default URL
  // gives ?page={$page}.
  if (link_template_.empty()) link_template_ = url_ + u"page={$page}";
}

void LIB_Pagecute::channel(const Variant& value) { channel_ = value; }

void LIB_Pagecute::items(const Text& value) {
  if (!value.empty()) items_ = value;
}

void LIB_Pagecute::action(const Text& value) {
  if (!value.empty()) action_ = value;
}

// Shares the where clause with load, so the total counts the same rows that the page statement
// selects from.
Text LIB_Pagecute::sql_count() const { return u"select count(*) from " + table + where_clause_; }

Text LIB_Pagecute::pagecute() const { return pagecute_.empty() ? Text(u"tpl error") : pagecute_; }

Text LIB_Pagecute::pagecutes() {
  // The first result is kept, "tpl error" included, so tpl, load and cute must have run before the
  // first call.
  if (!pagecutes_.empty()) return pagecutes_;
  if (!has_template()) {
    pagecutes_ = u"tpl error";
    return pagecutes_;
  }
  Text bar = template_item(u"table");
  bar = MOD_Common::tag_replace(bar, u"unit", unit());
  bar = MOD_Common::tag_replace(bar, u"tit", tit());
  bar = MOD_Common::tag_replace(bar, u"sum", NumText(sum_));
  bar = MOD_Common::tag_replace(bar, u"page", NumText(page_));
  bar = MOD_Common::tag_replace(bar, u"pages", NumText(pages_));
  bar = MOD_Common::tag_replace(bar, u"pagecute", pagecute());
  bar = MOD_Common::tag_replace(bar, u"url", url_);
  bar = MOD_Common::tag_replace(bar, u"page_url", link_template_);
  pagecutes_ = bar;
  return pagecutes_;
}

void LIB_Pagecute::tpl(const Variant& value) {
  if (!value.is_array()) return;
  template_.init();
  template_.tree(value);
  template_count_ = template_.count();
  // A versiontype that is no number or does not fit 16 bits becomes 0, which selects the Access
  // form.
  versiontype = static_cast<int16_t>(WholeOr(template_.item(u"versiontype"), INT16_MIN, INT16_MAX, 0));
}

Text LIB_Pagecute::unit() {
  if (unit_ == u"unit" && has_template()) unit_ = template_item(u"unit");
  return unit_;
}

void LIB_Pagecute::unit(const Text& value) { unit_ = value; }

Text LIB_Pagecute::tit() {
  if (tit_ == u"tit" && has_template()) tit_ = template_item(u"tit");
  return tit_;
}

void LIB_Pagecute::tit(const Text& value) { tit_ = value; }

void LIB_Pagecute::Num(int16_t value) {
  if (value < 1 || value > 200) return;
  num_ = value;
  last_size_ = value;
}

void LIB_Pagecute::URL(const Text& value) {
  // The stored address can take a further field as it stands: list becomes list?, and list?id=3
  // becomes list?id=3&.
  if (host::InStr(value, u"?") > 0) {
    url_ = value;
    if (!host::EndsWith(value, u"?") && !host::EndsWith(value, u"&")) url_ += u"&";
  } else {
    url_ = value + u"?";
  }
}

void LIB_Pagecute::limit(uint8_t value) {
  if (value >= 1 && value <= 10) limit_ = value;
}

Text LIB_Pagecute::id_dt() const { return id_dt_.empty() ? id : id_dt_; }

Text LIB_Pagecute::order_dt() const { return order_dt_.empty() ? order : order_dt_; }

void LIB_Pagecute::where(const Text& value) {
  if (value.empty()) return;
  where_ = value;
  // The parentheses hold a condition with "or" together when load adds its own "and" after it.
  where_clause_ = u" where (" + value + u")";
}

void LIB_Pagecute::desc(const Text& value) {
  if (value == u"desc") {
    desc_ = u"desc";
    reverse_ = u"asc";
  } else if (value == u"asc") {
    desc_ = u"asc";
    reverse_ = u"desc";
  }
}

void LIB_Pagecute::load(int32_t strpage, const Text& strpt) {
  channel_load();
  // A page field that is missing or no number reads as 0, which the range check below turns into
  // page 1.
  page_ = strpage == -1 ? static_cast<int32_t>(WholeOr(query(u"page"), INT32_MIN, INT32_MAX, 0)) : strpage;
  turn_ = strpt == u"_null" ? host::Trim(query(u"pt")) : strpt;

  const int32_t n = num_;
  // num_ is never 0, as Num takes 1 to 200 only. With 45 records at 20 a page the quotient is 2
  // and the rest 5, so there are 3 pages and the last one holds 5.
  pages_ = sum_ / n;
  const int32_t rest = sum_ % n;
  if (rest > 0) {
    ++pages_;
    last_size_ = static_cast<int16_t>(rest);
  } else {
    last_size_ = num_;
  }
  if (page_ > pages_ || page_ < 1) page_ = 1;

  // The window, worked in 64 bits so that a page near the top of the range
  // cannot overflow.
  int64_t half = limit_ / 2;
  // An even width has no middle, so the extra link goes after the page: width 4 at page 10 spans 9
  // to 12, width 5 spans 8 to 12.
  if (limit_ % 2 == 0) --half;
  int64_t first = int64_t{page_} - half;
  int64_t last = first + limit_ - 1;
  if (first < 1) {
    first = 1;
    last = pages_ < limit_ ? pages_ : limit_;
  }
  // Shifts the window back by its overhang to keep its width: page 12 of 12 with width 5 starts as
  // 10 to 14 and becomes 8 to 12.
  if (last > pages_) {
    first -= last - pages_;
    last = pages_;
    if (first < 1) first = 1;
  }
  first_window_ = static_cast<int32_t>(first);
  last_window_ = static_cast<int32_t>(last);

  if (turn_ == u"last") {
    page_ = pages_;
  } else if (turn_ == u"first") {
    page_ = 1;
  }
  if (page_ < 1) page_ = 1;  // "last" with no records

  // Orders already present are kept, including those filled by an earlier load, so desc has to be
  // set before the first one. A caller who sets order must make order2 its exact reverse, because
  // the last page is read from the far end.
  if (order.empty()) order = id + u" " + desc_;
  if (order2.empty()) order2 = id + u" " + reverse_;
  const Text outer_key = id_dt();
  if (!outer_key.empty() && order_dt_.empty()) order_dt_ = outer_key + u" " + desc_;

  const Text& w = where_clause_;
  if (page_ == 1) {
    sql_query_ = u"select top " + NumText(n) + u" " + field + u" from " + table + w + u" order by " + order;
  } else if (page_ == pages_) {
    // With 45 records the inner query takes the 5 rows at the far end in reverse order, and the
    // outer one puts them back in reading order.
    sql_query_ = u"select * from (select top " + NumText(last_size_) + u" " + field + u" from " + table + w +
                 u" order by " + order2 + u") derivedtbl  order by " + order_dt();
  } else {
    // The id list of the pages before (SQL Server) or up to (Access) this
    // one. It is put in place directly, so that no text of the caller is
    // read as the list's placeholder.
    const int64_t k = static_cast<int64_t>(n) * (versiontype == 1 ? page_ - 1 : page_);
    const Text ids = u"select top " + NumText(k) + u" " + id + u" from " + table + w + u" order by " + order;
    if (versiontype == 1) {
      // Page 3 at 20 a page leaves out the first 40 ids and takes the next 20 rows.
      const Text c = w.empty() ? u" where (" + id + u" not in (" + ids + u"))"
                               : w + u" and (" + id + u" not in (" + ids + u"))";
      sql_query_ = u"select top " + NumText(n) + u" " + field + u" from " + table + c + u" order by " + order;
    } else {
      // Page 3 at 20 a page lists the first 60 ids; the reverse order picks rows 60 down to 41 of
      // them, and the outer order turns these round. The condition stands in the id list only,
      // which relies on id being unique.
      sql_query_ = u"select * from (select top " + NumText(n) + u" " + field + u" from " + table + u" where (" + id +
                   u" in (" + ids + u")) order by " + order2 + u") order by " + order;
    }
  }
  // For a page past the first this stays below sum_, so the cast loses nothing: page 3 at 20 a
  // page gives 40.
  base_ = static_cast<int32_t>(static_cast<int64_t>(n) * (page_ - 1));
}

void LIB_Pagecute::cute() {
  if (!has_template()) return;
  using MOD_Common::tag_replace;
  // Held in 64 bits so that page + 1 cannot overflow.
  const int64_t page = page_;
  Text out;
  // First, previous, next and last each have two template items: the name ending in "s" is used
  // when there is a page to go to in that direction, the other at the end of the range.
  out += tag_replace(template_item(page < 2 ? u"page_first" : u"page_firsts"), u"urls", link(1));
  const Text prev = tag_replace(template_item(page < 2 ? u"page_prev" : u"page_prevs"), u"urls", link(page - 1));
  out += tag_replace(prev, u"page_prev", NumText(page - 1));
  auto page_link = [&](const Text& item_name, int64_t number) {
    const Text t = tag_replace(template_item(item_name), u"urls", link(number));
    out += tag_replace(t, u"page_item", NumText(number));
  };
  // Here the roles differ: page_items serves the neighbours in the window and page_item the
  // current page, which stands between the two loops.
  for (int64_t i = first_window_; i <= page - 1; ++i) page_link(u"page_items", i);
  page_link(u"page_item", page);
  for (int64_t i = page + 1; i <= last_window_; ++i) page_link(u"page_items", i);
  const bool before_last = page < pages_;
  const Text next = tag_replace(template_item(before_last ? u"page_nexts" : u"page_next"), u"urls", link(page + 1));
  out += tag_replace(next, u"page_next", NumText(page + 1));
  const Text last = tag_replace(template_item(before_last ? u"page_lasts" : u"page_last"), u"urls", link(pages_));
  out += tag_replace(last, u"page_last", NumText(pages_));
  pagecute_ = out;
}

void LIB_Pagecute::OnStartPage(host::ScriptingContext& context) {
  set_request(context.Request());
  init();
}

// Gives up this object's share of the request; query returns "" afterwards.
void LIB_Pagecute::OnEndPage() {
  finish();
  set_request(nullptr);
}

}  // namespace zelkor
