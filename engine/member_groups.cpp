// Member groups, ranks and powers: the group table and its settings matrix,
// cached per application; group look-ups, the power check, member flags,
// and ranks and honours as pictures.
#include <algorithm>
#include <cmath>

#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

constexpr int32_t kSettings = 100;

// A cell read as a whole number; false for a cell that is no number.
bool WholeNumber(const Variant& cell, double& out) {
  // Empty and Null are turned away before the numeric test, so a blank cell can't pass for group
  // id 0.
  if (cell.is_empty() || cell.is_null() || cell.is_array() || cell.is_object() || !IsNumeric(cell)) return false;
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  out = RoundHalfEven(CDbl(cell));
  return true;
}

bool HasId(const Variant& cell, int32_t id) {
  double n = 0;
  return WholeNumber(cell, n) && n == id;
}

// The first row from 1 to last whose column 0 is the group id; 0 when none.
int32_t GroupRow(const Variant& table, int32_t last, int32_t id) {
  if (!table.is_array()) return 0;
  last = std::min(last, table.ubound(1));
  // Row 0 holds the column headings, which is why 0 is free to mean "none".
  for (int32_t r = 1; r <= last; ++r) {
    if (HasId(table(r, 0), id)) return r;
  }
  return 0;
}

// Cell (row, column) of a table; Empty outside it.
Variant CellOf(const Variant& table, int32_t row, int32_t column) {
  if (!table.is_array() || table.dims() != 2 || row < 0 || column < 0 || row > table.ubound(1) ||
      column > table.ubound(2)) {
    return Variant();
  }
  return table(row, column);
}

Text TextOf(const Variant& v) { return v.is_empty() || v.is_null() ? Text() : CStr(v); }

}  // namespace

// Sets the group table, the power table and the settings matrix from the cache or the data source.
// The last table row is left out of user_group_num: an upper bound of 5 gives 4 groups, in rows 1
// to 4.
void CMS_Main::user_group_load() {
  user_group_data = cache_get(u"user_group");
  user_power_data = data_array(u"data.user_power");
  user_group_matrix = cache_get(u"user_group_config");
  // Both entries are built together, and rebuilt together when either is
  // missing.
  if (user_group_data.is_array() && user_group_matrix.is_array()) {
    user_group_num = user_group_data.ubound(1) - 1;
    return;
  }

  const Variant table = data_array(u"data.user_group", u"no");
  const bool bound = request_bound_;
  // An upper bound of 2 is the least that leaves one group after the heading row and the uncounted
  // last row.
  if (!table.is_array() || table.dims() != 2 || table.ubound(1) < 2) {
    sys_error(lang(u"module", u"err_usergroup", u"no"));
  }
  const int32_t count = table.ubound(1) - 1;
  // Column 3 serves when no heading reads "config".
  int32_t settings = 3;
  for (int32_t c = 0; c <= table.ubound(2); ++c) {
    if (TextOf(table(0, c)) == u"config") {
      settings = c;
      break;
    }
  }

  // Matrix rows keep the numbering of the table rows, so a row found in user_group_data also
  // indexes the matrix. Row 0 holds the column numbers.
  Variant matrix = Variant::Array2(count, kSettings);
  for (int32_t c = 0; c <= kSettings; ++c) matrix(0, c) = c;
  for (int32_t g = 1; g <= count; ++g) {
    matrix(g, 0) = table(g, 0);
    const std::vector<Text> values = Split(TextOf(CellOf(table, g, settings)), u",");
    // Settings are numbered from 1: "1,0,5" fills columns 1, 2 and 3. Values after the hundredth
    // are dropped.
    const int32_t kept = std::min(static_cast<int32_t>(values.size()), kSettings);
    for (int32_t c = 1; c <= kept; ++c) matrix(g, c) = values[static_cast<size_t>(c - 1)];
  }

  user_group_data = table;
  user_group_matrix = matrix;
  user_group_num = count;
  // With the flag set, the tables stay in this object and the shared cache is not written.
  if (bound) return;
  cache_set(u"user_group", user_group_data);
  cache_set(u"user_group_config", user_group_matrix);
}

void CMS_Main::user_group_member(const Variant& groupid) {
  double id = 0;
  // The range is tested before the cast, since casting a double outside int32 is undefined.
  // Anything unusable becomes group 0.
  user_group_id = WholeNumber(groupid, id) && id >= INT32_MIN && id <= INT32_MAX ? static_cast<int32_t>(id) : 0;
  if (const int32_t row = GroupRow(user_group_data, user_group_num, user_group_id); row > 0) {
    user_group_index = row;
  }
}

// The first argument is a row, not a group id.
Variant CMS_Main::user_groups(uint8_t strn, uint8_t strt) const { return CellOf(user_group_data, strn, strt); }

// The column may be given by number or by heading; "1.9" is cut to 1. An unknown heading or a
// number out of range falls back to column 0, the id.
Variant CMS_Main::user_group(const Text& strcol, uint8_t strgid) const {
  if (!user_group_data.is_array()) return Variant();
  const int32_t last_column = user_group_data.ubound(2);
  int32_t column = 0;
  if (IsNumeric(Variant(strcol))) {
    const double whole = std::trunc(CDbl(Variant(strcol)));
    if (whole >= 0 && whole <= last_column) column = static_cast<int32_t>(whole);
  } else {
    for (int32_t c = 0; c <= last_column; ++c) {
      if (TextOf(user_group_data(0, c)) == strcol) {
        column = c;
        break;
      }
    }
  }
  if (strgid == 99) request_read();
  // 99 picks the current member's row, so it can't be used as a group id here. The search goes one
  // row past user_group_num to take in the table's last row.
  const int32_t row = strgid == 99 ? user_group_index : GroupRow(user_group_data, user_group_num + 1, strgid);
  return CellOf(user_group_data, row, column);
}

// Group 0 means the current member's group, and a column above 100 reads column 1. At row 0, as
// for a guest, the answer is the column number itself: setting 31 reads "31".
Text CMS_Main::user_group_config(uint8_t strcol, uint8_t strgid) const {
  const int32_t column = strcol > kSettings ? 1 : strcol;
  if (strgid == 0) request_read();
  const int32_t row = strgid == 0 ? user_group_index : GroupRow(user_group_data, user_group_num, strgid);
  return TextOf(CellOf(user_group_matrix, row, column));
}

// A key found in the power table is replaced by its group list; one that isn't found is taken as
// the list itself, so "1.3" can be passed directly. An empty list admits every group, and 255
// stands for the current member's group.
bool CMS_Main::user_power_check(const Text& strpower, uint8_t strgroupid) const {
  Text list = strpower;
  if (!strpower.empty() && user_power_data.is_array() && user_power_data.dims() == 2) {
    for (int32_t r = 1; r <= user_power_data.ubound(1); ++r) {
      if (TextOf(user_power_data(r, 0)) == strpower) {
        // A row without a group column keeps the key as the list.
        if (user_power_data.ubound(2) >= 2) list = TextOf(user_power_data(r, 2));
        break;
      }
    }
  }
  if (list.empty()) return true;
  const int32_t group = strgroupid == 255 ? user_group_id : strgroupid;
  // The dots on both sides make ids match whole: in ".1.12." group 12 is found but group 2 is not.
  return InStr(u"." + list + u".", u"." + NumText(group) + u".", TextCompare) > 0;
}

// Flags are counted from 1 in a string of exactly 50 characters. A wrong length, a position out of
// range or a character that is no digit gives 0, the same as a flag of 0.
uint8_t CMS_Main::user_p(uint8_t strn, const Text& strer) const {
  const Text flags = strer.empty() ? TextOf(web(25)) : strer;
  if (Len(flags) != 50 || strn == 0 || strn > 50) return 0;
  const char16_t digit = flags[strn - 1u];
  return digit >= u'0' && digit <= u'9' ? static_cast<uint8_t>(digit - u'0') : 0;
}

Text CMS_Main::user_rank(const Variant& strrank) const {
  double rank = 0;
  if (strrank.is_empty() || strrank.is_null() || strrank.is_array() || strrank.is_object() || !IsNumeric(strrank)) {
    return Text();
  }
  rank = CDbl(strrank);
  if (rank < 1) return Text();
  // The cap also bounds how many pictures the loops below can write.
  if (rank > rank_max) rank = rank_max;
  const auto whole = static_cast<int32_t>(RoundHalfEven(rank));
  const int32_t base = rank_base;
  // The rank is split like digits in rank_base. With a base of 4, rank 23 would give 1 sun (16), 1
  // moon (4) and 3 stars.
  const int32_t suns = whole / (base * base);
  const int32_t moons = whole % (base * base) / base;
  const int32_t stars = whole % base;
  const Text head = u"<img border=0 src=\"" + dirs(u"img", 1);
  const Text tail = u"\" title=\"Rank: " + NumberText(rank) + u"\">";
  Text html;
  for (int32_t i = 0; i < suns; ++i) html += head + u"rank/sun.gif" + tail;
  for (int32_t i = 0; i < moons; ++i) html += head + u"rank/moon.gif" + tail;
  for (int32_t i = 0; i < stars; ++i) html += head + u"rank/star.gif" + tail;
  return html;
}

Text CMS_Main::user_honor(const Variant& strhonor) {
  const Text keys = TextOf(strhonor);
  if (keys.empty()) return Text();
  if (user_honor_num == 0) web_load(u"user_honor");
  // Column 4 holds the picture template used below, so a narrower table gives no pictures.
  if (!user_honor_data.is_array() || user_honor_data.dims() != 2 || user_honor_data.ubound(2) < 4) return Text();
  const Text dir = dirs(u"img", 1);
  Text html;
  // Pictures follow the order of the keys; a repeated key shows twice and an unknown one adds
  // nothing.
  for (const Text& key : Split(keys, u",")) {
    for (int32_t r = 1; r <= user_honor_num; ++r) {
      if (TextOf(user_honor_data(r, 0)) == key) {
        html += tpl_disp(user_honor_data(r, 4), u"dir", dir);
        break;
      }
    }
  }
  return html;
}

}  // namespace zelkor
