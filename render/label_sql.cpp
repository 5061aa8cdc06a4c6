// The label query builder: a label's SQL from the channel's query
// definition (data file "channel/sql") and the label's parameters.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

// A name that may stand in a statement as written: ASCII letters, digits
// and "_" only. The empty text passes (it means "none").
bool PlainName(TextView t) {
  for (char16_t c : t) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok) return false;
  }
  return true;
}

// Column of name in row 0 (exact; the later of two equal names); -1 if none.
int32_t ColumnNamed(const Variant& table, const Text& name) {
  int32_t found = -1;
  const int32_t last = table.ubound(2);
  for (int32_t c = 0; c <= last; ++c) {
    const Variant& cell = table(0, c);
    if (cell.is_text() && cell.text() == name) found = c;
  }
  return found;
}

// The -1 of ColumnNamed gives "", so the builder treats a missing column and a blank cell alike.
Text Cell(const Variant& table, int32_t row, int32_t column) {
  return column < 0 ? Text() : CStr(table(row, column));
}

}  // namespace

Text CMS_Main::label_common_sql(const Text& strsort, const Text& strnsort, const Text& strdataname,
                                int32_t strclassid, int32_t strspecialid, const Text& str_nsort,
                                const Text& strsql_add, const Text& strtype, int16_t strtnum, Text& strtplfield) {
  // The marker "_null" tells the full overload to leave the paging text alone, and the local copy
  // is dropped afterwards.
  Text pagecute = u"_null";
  return label_common_sql(strsort, strnsort, strdataname, strclassid, strspecialid, str_nsort, strsql_add, strtype,
                          strtnum, strtplfield, pagecute);
}

// Returns "" when a name, the channel type or the definition does not fit. strtplfield and
// strtplpagecute are written only after those tests, so on such an exit they keep what the caller
// had in them.
Text CMS_Main::label_common_sql(const Text& strsort, const Text& strnsort, const Text& strdataname,
                                int32_t strclassid, int32_t strspecialid, const Text& str_nsort,
                                const Text& strsql_add, const Text& strtype, int16_t strtnum, Text& strtplfield,
                                Text& strtplpagecute) {
  const Text key = strnsort.empty() ? web_nsort() : strnsort;
  Text channel = key;
  Text lookup = key;
  const size_t dot = key.find(u'.');
  // "news.hot" gives channel "news" and lookup "news_hot": settings are read by the channel, the
  // query row by the whole key.
  if (dot != Text::npos) {
    channel = key.substr(0, dot);
    lookup = Replace(key, u".", u"_");
  }

  // The sub-sort, a data name and a data-name suffix go into the statement
  // as written: only plain names are taken.
  const bool suffix = !strdataname.empty() && strdataname[0] == u'&';
  // "&_old" is a suffix: it is tested without its "&" and later fills {$data_name_add}. "news2"
  // has no "&" and replaces the channel's data_name instead.
  if (!PlainName(str_nsort) || !PlainName(suffix ? TextView(strdataname).substr(1) : TextView(strdataname))) {
    return Text();
  }

  const Text type = channel.empty() ? Text() : channel_item(channel, u"type");
  if (!is_int(Variant(type), 1)) return Text();
  const Variant table = data_array(u"data.channel/sql");
  if (!table.is_array() || table.dims() != 2) return Text();

  Text data_name = channel_item(channel, u"data_name");
  if (!strdataname.empty() && !suffix) data_name = strdataname;
  const Text prefix = channel_item(channel, u"data_prefix");

  // A clone takes the definitions of its base channel: the leading channel
  // part of the lookup key becomes the base key.
  const int32_t type_number = CLng(Variant(type));
  // The range test comes before the cast because a uint8_t would wrap: 257 would become 1 and
  // could be taken for another type.
  if (type_number >= 0 && type_number <= 255 && isCloneType(static_cast<uint8_t>(type_number))) {
    // The dot became one "_", so the channel part keeps its length. With channel "shop2", lookup
    // "shop2_hot" and base key "shop", the tail "_hot" is kept and the result is "shop_hot".
    lookup = getCloneNsort(static_cast<uint8_t>(type_number), channel) + lookup.substr(channel.size());
  }

  int32_t row = -1;
  // Row 0 holds the column names, so the search starts at 1; the first row that matches wins.
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    if (EqualsNoCase(CStr(table(r, 0)), lookup)) {
      row = r;
      break;
    }
  }
  if (row < 0) return Text();

  const Text kind = LCase(strsort);
  const bool list = kind == u"list";
  const Text sql_template = Cell(table, row, ColumnNamed(table, kind + u"_sql"));
  const Text where = Cell(table, row, ColumnNamed(table, kind + u"_where"));
  const Text field = Cell(table, row, ColumnNamed(table, kind + u"_field"));
  Text order_cell;
  Text paging;
  // A list needs its paging text and field map but may lack list_sql. The return value is then
  // empty although both output texts are set.
  if (list) {
    paging = Cell(table, row, ColumnNamed(table, kind + u"_pagecute"));
    if (paging.empty() || field.empty()) return Text();
  } else {
    order_cell = Cell(table, row, ColumnNamed(table, kind + u"_order"));
    if (sql_template.empty() || field.empty()) return Text();
  }

  // The optional conditions.
  bool added = false;
  Text connector;
  Text conditions;
  // t1 introduces the first condition and t2 the following ones, such as "where" and "and".
  // Without t1 the three conditions below are skipped; without t2 the connector stays t1.
  if (!where.empty()) connector = item_value(where, u"t1");
  if (!connector.empty()) {
    const Text t2 = item_value(where, u"t2");
    auto next = [&]() {
      added = true;
      if (!t2.empty()) connector = t2;
    };
    Text condition = item_value(where, u"classid");
    if (!condition.empty() && strclassid >= 1) {
      if (InStr(condition, u"{$classid}", TextCompare) > 0) {
        ReplaceInPlace(condition, u"{$classid}", NumText(strclassid));
      }
      // class_id is called only when the condition has {$classids}, so a condition on the single
      // class does without that lookup.
      if (InStr(condition, u"{$classids}", TextCompare) > 0) {
        ReplaceInPlace(condition, u"{$classids}", class_id(channel, strclassid));
      }
      conditions += connector + u" " + condition;
      next();
    }
    condition = item_value(where, u"specialid");
    if (!condition.empty() && strspecialid > 0) {
      for (const char16_t* flag : {u"{$specialid}", u"{$specialids}"}) {
        if (InStr(condition, flag, TextCompare) > 0) condition = Replace(condition, flag, NumText(strspecialid));
      }
      conditions += u" " + connector + u" " + condition;
      next();
    }
    condition = item_value(where, u"nsort");
    if (!condition.empty() && !str_nsort.empty()) {
      conditions += u" " + connector + u" " + Replace(condition, u"{$nsort}", str_nsort);
      next();
    }
  }
  // The label's own condition comes last and takes the current connector: t1 when nothing was
  // added before it, otherwise t2. It is added even when the definition has no connector.
  if (!strsql_add.empty()) {
    conditions += u" " + connector + u" " + strsql_add;
    added = true;
  }
  Text sql = Replace(sql_template, u"{$query}", conditions);

  // The ordering.
  Text order;
  if (!order_cell.empty()) {
    const Text order_type = strtype.empty() ? Text(u"new") : strtype;
    order = item_value(order_cell, order_type);
    // t3 lists the order types whose text begins with a condition. The commas on both sides make
    // the match whole: "top" is found in "good,top" but not in "good,topz".
    if (!order.empty() &&
        InStr(u"," + item_value(order_cell, u"t3") + u",", u"," + order_type + u",", TextCompare) > 0) {
      // The ordering's condition must join what is already there: t2 after an added condition, t1
      // when it is the first.
      order = (added ? u" " + item_value(order_cell, u"t2") : item_value(order_cell, u"t1")) + u" " + order;
    }
  }

  // Conditions and ordering go in before the names, so a {$data_name} or {$prefix} inside them is
  // filled by the replacements below.
  ReplaceInPlace(sql, u"{$order}", order);
  ReplaceInPlace(sql, u"{$num}", NumText(strtnum));
  ReplaceInPlace(sql, u"{$data_name}", data_name);
  ReplaceInPlace(sql, u"{$data_name_add}", suffix ? strdataname.substr(1) : Text());
  ReplaceInPlace(sql, u"{$prefix}", prefix);

  strtplfield = field;
  if (strtplpagecute != u"_null" && !paging.empty()) {
    strtplpagecute = Replace(Replace(paging, u"{$data_name}", data_name), u"{$prefix}", prefix);
  }
  return Trim(sql);
}

}  // namespace zelkor
