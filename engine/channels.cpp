// The channel registry: the channel file read once per application into the
// channel table, its lookups, the record page helpers and the clone types.
#include "engine/cms_main.h"
#include "support/lib_tree.h"
#include "support/lib_xml.h"

namespace zelkor {

using namespace host;

namespace {

// True when the cell's text equals name without regard to letter case.
bool CellIs(const Variant& cell, TextView name) {
  return cell.is_text() ? EqualsNoCase(cell.text(), name) : EqualsNoCase(CStr(cell), name);
}

// Position of the first row-0 name equal to name (any letter case), -1 if none.
int32_t ColumnOf(const Variant& table, TextView name) {
  // Row 0 holds the column names. ubound is inclusive, hence the "<=".
  const int32_t last = table.ubound(2);
  for (int32_t c = 0; c <= last; ++c) {
    if (CellIs(table(0, c), name)) return c;
  }
  return -1;
}

int32_t KeyColumn(const Variant& table) {
  // A table without an "nsort" column is keyed by its first column.
  const int32_t c = ColumnOf(table, u"nsort");
  return c < 0 ? 0 : c;
}

// Row of the channel key (without letter case), -1 if none.
int32_t RowOf(const Variant& table, TextView nsort) {
  // Starts at row 1, so a key that happens to equal a column name does not match the header.
  const int32_t key = KeyColumn(table);
  const int32_t last = table.ubound(1);
  for (int32_t r = 1; r <= last; ++r) {
    if (CellIs(table(r, key), nsort)) return r;
  }
  return -1;
}

}  // namespace

// The file's configure entry names the record node and the field list; the records are then copied
// into a table whose row 0 holds the field names. Every lookup below relies on that layout.
void CMS_Main::channel_load() {
  bool bound = false;
  const Text text = flag_dispose_file(file_get(path(u"channel/channel", u"data", 1)), bound);
  LIB_XML reader;
  reader.init();
  reader.LoadXML(text, u"configure");
  const Text node = reader.ErrType() == 0 ? reader.item(u"node") : Text();
  const Text field = reader.ErrType() == 0 ? reader.item(u"field") : Text();
  if (reader.ErrType() != 0 || node.empty() || field.empty()) {
    sys_error(lang(u"module", u"err_channel", u"no"));
  }
  // Lower-cased here because find and the header row use these names as they are, and find
  // compares exactly.
  const std::vector<Text> fields = Split(LCase(field), u",");
  reader.Load_Node(node);
  const int32_t records = reader.count();
  // channel_data is left as it was. While it is no array, channel() and channel_item() answer with
  // empty values.
  if (records < 1 || fields.empty()) return;

  const auto columns = static_cast<int32_t>(fields.size());
  // The arguments are upper bounds: 3 records with 5 fields give rows 0 to 3 and columns 0 to 4.
  Variant table = Variant::Array2(records, columns - 1);
  for (int32_t c = 0; c < columns; ++c) table(0, c) = fields[static_cast<size_t>(c)];
  auto find = [&](TextView name) {
    for (int32_t c = 0; c < columns; ++c) {
      if (fields[static_cast<size_t>(c)] == name) return c;
    }
    return -1;
  };
  const int32_t c_nsort = find(u"nsort");
  const int32_t c_dir = find(u"dir");
  const int32_t c_width = find(u"pic_width");
  const int32_t c_height = find(u"pic_height");
  const int32_t c_popedom = find(u"popedom");
  // Columns stored as whole numbers. An absent one is -1, which equals no column index and so has
  // no effect.
  const int32_t whole[] = {c_popedom, find(u"page_list"), find(u"page_hot"), find(u"page_num")};

  reader.begin(0);
  for (int32_t r = 1; r <= records; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const Text cell = reader.rs(fields[static_cast<size_t>(c)]);
      table(r, c) = cell;
      // An empty dir takes the channel key, but only when nsort stands to its left: cells are
      // filled from left to right, so a later nsort cell would still be empty.
      if (c == c_dir && cell.empty() && c_nsort >= 0 && c_nsort < c) {
        table(r, c) = table(r, c_nsort);
      } else if (c == c_width && code_int(cell) == 0) {
        table(r, c) = nums(17);
      } else if (c == c_height && code_int(cell) == 0) {
        table(r, c) = nums(18);
      } else if (c == c_popedom && Trim(cell) == u"-1") {
        // -1 refuses the channel to managers below grade 10; read as 0 it
        // would open the channel to every manager.
        table(r, c) = int32_t{-1};
      } else {
        for (int32_t w : whole) {
          if (c == w) table(r, c) = code_int(cell);
        }
      }
    }
    reader.move();
  }
  // When flag_dispose_file has set bound, the table serves this object alone and is not put under
  // "cfg_channel".
  if (!bound) cache_set(u"cfg_channel", table);
  channel_data = table;
}

Variant CMS_Main::channel(const Text& strnsort) const {
  // An empty key gives the whole table, header row included; a known key gives a tree of name and
  // value for that one row, and an unknown key an empty Variant.
  if (strnsort.empty()) return channel_data;
  if (!channel_data.is_array()) return Variant();
  const int32_t row = RowOf(channel_data, strnsort);
  if (row < 0) return Variant();
  LIB_Tree tree;
  tree.init();
  const int32_t last = channel_data.ubound(2);
  for (int32_t c = 0; c <= last; ++c) tree.add(CStr(channel_data(0, c)), CStr(channel_data(row, c)));
  return tree.tree();
}

// The parameters change roles with the call. One argument is an item of the current channel, as in
// channel_item(u"data_name"); with two, the first is the channel and the second the item, as in
// channel_item(nsort, u"url_base"). An empty second argument therefore turns the first into an
// item name.
Text CMS_Main::channel_item(const Text& stritemname, const Text& strnsort) const {
  const bool named = !strnsort.empty();
  const Text current = named ? Text() : web_nsort();
  const Text& nsort = named ? stritemname : current;
  TextView item = named ? TextView(strnsort) : TextView(stritemname);
  if (item.empty() || nsort.empty() || !channel_data.is_array()) return Text();
  // "dirs" is no column of its own: it reads "dir" and returns it between the site's root path and
  // a closing slash.
  const bool dirs_item = EqualsNoCase(item, u"dirs");
  if (dirs_item) item = u"dir";
  int32_t column = -1;
  double number = 0;
  // A numeric item picks the column by position from 0, so "2" is the third column.
  if (ParseNumber(item, number)) {
    column = CLng(Variant(Text(item)));
    if (column < 0 || column > channel_data.ubound(2)) return Text();
  } else {
    column = ColumnOf(channel_data, item);
  }
  if (column < 0) return Text();
  const int32_t row = RowOf(channel_data, nsort);
  if (row < 0) return Text();
  const Text value = CStr(channel_data(row, column));
  return dirs_item ? dirs(u"/", 0) + value + u"/" : value;
}

// Loads one record into view_data for channel_view_item. strfield is "condition;fields":
// "art_id=;topic" with table "article" and id 7 gives "select top 1 topic from article where
// art_id=7". With strdataname "_null", strfield is a whole statement instead.
bool CMS_Main::channel_view(const Text& strfield, const Text& strdataname, int32_t strid) {
  const int32_t id = strid <= 0 ? code_id(u"id", 2) : strid;
  const Text id_text = NumText(id);
  Text sql;
  if (strdataname != u"_null") {
    const Text table = strdataname.empty() ? channel_item(u"data_name") : strdataname;
    const int32_t semi = InStr(strfield, u";");
    // Without the semicolon there is no field list, and the call raises an error before any query
    // runs.
    if (semi == 0) throw ScriptError(kSubscriptOutOfRange);
    Text condition = Left(strfield, semi - 1);
    const Text fields = Mid(strfield, semi + 1);
    // "{$id}" marks where the id goes; otherwise it is appended, so the condition must then end
    // just before the value.
    if (InStr(condition, u"{$id}", TextCompare) > 0) {
      condition = tpl_disp(condition, u"id", id_text);
    } else {
      condition += id_text;
    }
    sql = u"select top 1 " + fields + u" from " + table + u" where " + condition;
  } else if (InStr(strfield, u"{$id}", TextCompare) > 0) {
    sql = tpl_disp(strfield, u"id", id_text);
  } else {
    sql = strfield + id_text;
  }
  view_data = exec_array(sql);
  // Row 0 holds the names, so an upper bound of 1 means exactly one record. With more, the result
  // is false but view_data stays filled.
  return view_data.is_array() && view_data.ubound(1) == 1;
}

Variant CMS_Main::channel_view_item(const Text& strer) const {
  if (!view_data.is_array() || view_data.ubound(1) < 1) return Variant();
  const Text wanted = LCase(strer);
  const int32_t last = view_data.ubound(2);
  for (int32_t c = 0; c <= last; ++c) {
    const Text name = LCase(CStr(view_data(0, c)));
    // A column is found by its full name or by the name without its first two characters:
    // "c_title" answers to "title". The leftmost match wins.
    if (name == wanted || (Len(name) > 1 && Mid(name, 3) == wanted)) return view_data(1, c);
  }
  return Variant();
}

bool CMS_Main::isCloneType(uint8_t strtype) const { return strtype >= 4 && strtype <= 6; }

uint8_t CMS_Main::getCloneType(const Text& strnsort) const {
  // Only the bare key counts, in any letter case: "Down" gives 4, "down_cn" gives 0.
  const Text key = LCase(strnsort);
  if (key == u"down") return 4;
  if (key == u"article") return 5;
  if (key == u"gallery") return 6;
  return 0;
}

Text CMS_Main::getCloneNsort(uint8_t strtype, const Text& strnsort) const {
  Text base;
  if (strtype == 4) {
    base = u"down";
  } else if (strtype == 5) {
    base = u"article";
  } else if (strtype == 6) {
    base = u"gallery";
  }
  const int32_t underscore = InStr(strnsort, u"_");
  // The suffix is kept with its underscore: type 5 and "news_cn" give "article_cn". A type outside
  // 4 to 6 returns an empty text, suffix or not.
  if (!base.empty() && underscore > 0) return base + Mid(strnsort, underscore);
  return base;
}

}  // namespace zelkor
