// The category store: each channel's category table loaded once per
// application, its walks (sub-tables, descendant ids), single values, links
// to category list pages and select options; and the forum boards.
#include "engine/cms_main.h"
#include "render/category_table.h"
#include "render/option_list.h"

namespace zelkor {

using namespace host;

namespace {

using render::kGroup;
using render::kId;
using render::kName;
using render::kStar;
using render::WholeOf;

// True when the cell holds the number id.
bool CellIs(const Variant& cell, int32_t id) {
  // A numeric cell is compared without rounding, so 7.5 is not 7. Text counts when it parses as a
  // number, and an empty cell matches no id, not even 0.
  if (cell.is_number()) return CDbl(cell) == id;
  double d = 0;
  return cell.is_text() && ParseNumber(cell.text(), d) && d == id;
}

// A numeric item name as a column index 0..255 within the table; -1 when
// the name is no number or the column is not there; -2 when it is a name.
int32_t NumericColumn(const Variant& table, const Text& name) {
  double d = 0;
  if (!ParseNumber(name, d)) return -2;
  // Rounding comes before the range test: "2.5" means column 2, while "300" gives -1.
  d = RoundHalfEven(d);
  if (d < 0 || d > 255 || d > table.ubound(2)) return -1;
  return static_cast<int32_t>(d);
}

// The first data row whose column `column` holds id; -1 when none.
int32_t RowWith(const Variant& table, int32_t column, int32_t id) {
  if (column > table.ubound(2)) return -1;
  // Row 0 holds the column names, so data starts at row 1, as in the other walks here.
  const int32_t last = table.ubound(1);
  for (int32_t r = 1; r <= last; ++r) {
    if (CellIs(table(r, column), id)) return r;
  }
  return -1;
}

}  // namespace

// Besides returning the table this leaves it in class_data, and the key "class" returns whatever
// the last call left there. An empty key or "nsort" stands for the current channel.
Variant CMS_Main::class_array(const Text& strer) {
  const Text key = (strer.empty() || strer == u"nsort") ? web_nsort() : strer;
  if (key == u"class") return class_data;
  // Only channels of the registry get an entry, so that a key taken from a
  // request cannot add entries to the application store.
  if (channel_item(key, u"nsort").empty()) {
    class_data = Text(u"null");
    return class_data;
  }
  const Text entry = u"class_" + key;
  class_data = cache_get(entry);
  // A cached text "null" is accepted as an answer and not queried again. Anything else that is no
  // array counts as not cached and leads to a query.
  if (!class_data.is_array() && !(class_data.is_text() && class_data.text() == u"null")) {
    class_data = exec_array(sql_plus(u"class", u"nsort=" + code_sql(key)));
    cache_set(entry, class_data);
  }
  return class_data;
}

// Reads one cell of a category. The item may be a column number or a column name in any case, and
// an empty name means classid. An unknown channel, column or id gives "".
Text CMS_Main::class_item(const Text& strnsort, int32_t strclassid, const Text& stritemname) {
  const Text item = stritemname.empty() ? Text(u"classid") : stritemname;
  const Variant table = class_array(strnsort);
  if (!table.is_array()) return Text();
  int32_t column = NumericColumn(table, item);
  if (column == -1) return Text();
  if (column == -2) {
    bool has_id = false;
    column = -1;
    // The loop runs over the whole header because classid may stand on either side of the wanted
    // column; the test on column keeps the first match.
    for (int32_t c = 0; c <= table.ubound(2); ++c) {
      const Text name = CStr(table(0, c));
      if (EqualsNoCase(name, u"classid")) has_id = true;
      if (column < 0 && EqualsNoCase(name, item)) column = c;
    }
    if (!has_id || column < 0) return Text();
  }
  const int32_t row = RowWith(table, kId, strclassid);
  return row < 0 ? Text() : CStr(table(row, column));
}

Text CMS_Main::class_star(int32_t strclassid, const Text& strnsort) {
  return class_item(strnsort, strclassid, u"star");
}

// Returns the sub-categories of one category as a table of the same shape, strladder levels deep,
// where 0 means 255 levels. It relies on row order: within a group, a category's descendants
// follow it directly, each with a higher star. Id 0 with depth 0 returns the full table.
Variant CMS_Main::class_ary(const Text& strnsort, int32_t strclassid, uint8_t strladder) {
  Variant table = class_array(strnsort);
  if (strclassid == 0 && strladder == 0) return table;
  if (!table.is_array() || table.ubound(2) < kStar) return Variant();
  // An id that is not in the table reads as group 0 and star 0. The walk then takes the second
  // branch, over all groups: id 0 with depth 1 selects the rows of star 1.
  const int32_t group = WholeOf(Variant(class_item(strnsort, strclassid, u"class")));
  const int32_t star = WholeOf(Variant(class_item(strnsort, strclassid, u"star")));
  const int32_t limit = star + (strladder == 0 ? 255 : strladder);
  auto in_range = [&](int32_t r) {
    const int32_t s = WholeOf(table(r, kStar));
    return s > star && s <= limit;
  };

  std::vector<int32_t> rows;
  const int32_t last = table.ubound(1);
  if (group > 0) {
    bool inside = false;
    for (int32_t r = 1; r <= last; ++r) {
      if (WholeOf(table(r, kGroup)) != group) continue;
      if (!inside) {
        inside = CellIs(table(r, kId), strclassid);
        continue;
      }
      // The first row of the group that is no deeper than the start ends its subtree. With ids 10,
      // 11, 12, 13 at stars 1, 2, 3, 2, starting at 11 finds 12 and stops at 13; starting at 10
      // with depth 1 finds 11 and 13, passing over 12.
      if (WholeOf(table(r, kStar)) <= star) break;
      if (in_range(r)) rows.push_back(r);
    }
  } else {
    for (int32_t r = 1; r <= last; ++r) {
      if (in_range(r)) rows.push_back(r);
    }
  }
  // No match gives an empty value rather than a table with just a header, so callers can test
  // is_array.
  if (rows.empty()) return Variant();

  const int32_t columns = table.ubound(2);
  // The bounds are inclusive: row 0 takes the column names and the matches fill rows 1 to n, so
  // the result can be read like a full table.
  Variant out = Variant::Array2(static_cast<int32_t>(rows.size()), columns);
  for (int32_t c = 0; c <= columns; ++c) out(0, c) = table(0, c);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (int32_t c = 0; c <= columns; ++c) out(static_cast<int32_t>(i + 1), c) = table(rows[i], c);
  }
  return out;
}

// Builds a comma list of the category and all its descendants, using the same row order as
// class_ary. With ids 10, 11, 12, 13 at stars 1, 2, 3, 2 in one group, 10 gives "10,11,12,13" and
// 11 gives "11,12".
Text CMS_Main::class_id(const Text& strnsort, int32_t strclassid) {
  const Variant table = class_array(strnsort);
  Text result;
  if (table.is_array() && table.ubound(2) >= kStar) {
    int32_t group = 0;
    int32_t star = 0;
    const int32_t last = table.ubound(1);
    for (int32_t r = 1; r <= last; ++r) {
      // While star is 0 the category has not been found yet; afterwards group and star mark the
      // subtree to collect.
      if (star == 0) {
        if (WholeOf(table(r, kId)) != strclassid) continue;
        group = WholeOf(table(r, kGroup));
        star = WholeOf(table(r, kStar));
        result = CStr(table(r, kId));
        continue;
      }
      if (WholeOf(table(r, kGroup)) != group) continue;
      if (WholeOf(table(r, kStar)) <= star) break;
      result += u',';
      result += CStr(table(r, kId));
    }
    // A category whose star is 0 counts as not found.
    if (star == 0) result.clear();
  }
  // An unknown category still gives its own id, so the list is never empty.
  return result.empty() ? NumText(strclassid) : result;
}

Text CMS_Main::class_linkurl(const Text& strnsort, int32_t strclassid, const Text& stritems) {
  const Text channel = strnsort.empty() ? web_nsort() : strnsort;
  // A title in stritems wins over the stored name. Without either there is no link at all, which
  // is how an unknown id ends.
  Text title = item_value(stritems, u"title");
  if (title.empty()) {
    title = EqualsNoCase(channel, u"forum") ? forum_class_item(strclassid, u"name")
                                            : class_item(channel, strclassid, u"name");
  }
  if (title.empty()) return Text();
  const Text target = linkurl_target(item_value(stritems, u"target"));
  const Text style = linkurl_style(item_value(stritems, u"style"));
  const Text url = linkurl(channel, u"action=list;classid=" + NumText(strclassid));
  return u"<a href=\"" + url + u"\"" + target + style + u">" + title + u"</a>";
}

// Turns a table, or the channel named by a text or number, into a list "id:label|id:label". An
// empty value means the current channel.
Text CMS_Main::class_option_att(const Variant& strer) {
  Variant table;
  if (strer.is_array()) {
    table = strer;
  } else if (strer.is_empty() || strer.is_text() || strer.is_number()) {
    const Text key = strer.is_empty() ? Text() : CStr(strer);
    table = key == u"class" ? class_data : class_array(key);
  }
  if (!table.is_array() || table.dims() != 2 || table.ubound(2) < kStar) return Text();
  Text out;
  const int32_t last = table.ubound(1);
  for (int32_t r = 1; r <= last; ++r) {
    if (r > 1) out += u'|';
    out += CStr(table(r, kId));
    out += u':';
    const int32_t star = WholeOf(table(r, kStar));
    // The depth shows as dashes, one fewer than the star: star 1 has none, star 3 has "--".
    if (star > 1) out += String(star - 1, u'-');
    out += render::OptionText(CStr(table(r, kName)));
  }
  return out;
}

// An empty cache name bypasses the cache for both reading and writing. Only an array counts as
// cached, so unlike in class_array a stored value of another kind is queried again.
Variant CMS_Main::forum_class(const Text& strcachename) {
  Variant boards;
  if (!strcachename.empty()) boards = cache_get(strcachename);
  if (!boards.is_array()) {
    boards = exec_array(sql_plus(u"forum_class.all"));
    if (!strcachename.empty()) cache_set(strcachename, boards);
  }
  return boards;
}

Text CMS_Main::forum_class_item(int32_t strfid, const Text& stritemname) {
  if (stritemname.empty()) return Text();
  const Variant table = forum_class(u"forum_class");
  if (!table.is_array()) return Text();
  int32_t column = NumericColumn(table, stritemname);
  if (column == -1) return Text();
  if (column == -2) {
    bool has_id = false;
    column = -1;
    for (int32_t c = 0; c <= table.ubound(2); ++c) {
      const Text name = CStr(table(0, c));
      // The search stops at the first match, so classid has to stand left of the wanted column.
      // Asked for by name, classid itself gives ""; its column number works.
      if (EqualsNoCase(name, u"classid")) {
        has_id = true;
      } else if (EqualsNoCase(name, stritemname)) {
        column = c;
        break;
      }
    }
    if (!has_id || column < 0) return Text();
  }
  const int32_t row = RowWith(table, 1, strfid);
  return row < 0 ? Text() : CStr(table(row, column));
}

namespace render {

int32_t WholeOf(const Variant& cell) {
  double d = 0;
  if (cell.is_number()) {
    d = CDbl(cell);
  } else if (!cell.is_text() || !ParseNumber(cell.text(), d)) {
    return 0;
  }
  // Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4. The range is tested before the cast,
  // because converting a double outside 32 bits is undefined.
  d = RoundHalfEven(d);
  return d < INT32_MIN || d > INT32_MAX ? 0 : static_cast<int32_t>(d);
}

}  // namespace render

}  // namespace zelkor
