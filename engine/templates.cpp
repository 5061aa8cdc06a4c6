// Templates and language packs: lookups by name over the tables of the
// data-file store, and flag filling.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

// The text of a cell; values of other kinds are converted into scratch.
const Text& CellText(const Variant& cell, Text& scratch) {
  if (cell.is_text()) return cell.text();
  scratch = CStr(cell);
  return scratch;
}

// The first record (from row 1) whose column `match` equals name, without
// letter case or exactly; -1 when there is none.
int32_t FindRow(const Variant& table, int32_t match, const Text& name, bool no_case) {
  Text scratch;
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    const Text& cell = CellText(table(r, match), scratch);
    if (no_case ? EqualsNoCase(cell, name) : cell == name) return r;
  }
  return -1;
}

// Column `result` of the first record whose column `match` equals name
// without letter case; "" when the table has none.
Text FindNoCase(const Variant& table, int32_t match, int32_t result, const Text& name) {
  if (!table.is_array()) return Text();
  const int32_t r = FindRow(table, match, name, true);
  return r < 0 ? Text() : CStr(table(r, result));
}

}  // namespace

Text CMS_Main::tpl(const Text& strsort, const Text& strer) {
  const bool one = strer.empty();
  const Text name = one ? strsort : strer;
  const Text sort = one || strsort.empty() ? Text(u"common") : strsort;
  return FindNoCase(data_array(u"tplc.inc_" + sort), 1, 2, name);
}

Text CMS_Main::tpl_chn(const Text& strsort, const Text& strer) {
  const bool one = strer.empty();
  const Text name = one ? strsort : strer;
  const Text sort = one || strsort.empty() ? Text(u"common") : strsort;
  return FindNoCase(data_array(u"tplc.chn_" + sort), 1, 2, name);
}

Text CMS_Main::tpl_sys(const Text& strsort, const Text& stritem, const Text& strer, uint8_t strt) {
  if (strsort.empty() || strer.empty()) return Text();
  const Text sort = LCase(strsort);
  const Text group = sort == u"web" && stritem.empty() ? web_tpl : stritem;
  const Variant table = data_array(u"tplc.sys_" + sort);
  if (!table.is_array()) return Text();
  const int32_t r = FindRow(table, 2, group + u"_" + strer, true);
  return r < 0 ? Text() : u"\r\n" + CStr(table(r, 3 + strt));
}

Text CMS_Main::lang(const Text& strfile, const Text& strname, const Text& strcachename) {
  const bool shared = strfile == u"module" || strfile == u"common";
  const Text key = shared ? u"lang.Zelkor_CMS_" + strfile : u"lang." + strfile;
  Text cache = shared ? u"langs_" + strfile : u"lang_" + strfile;
  if (!strcachename.empty()) cache = strcachename;
  const Variant table = data_array(key, cache);
  if (!table.is_array()) return Text();
  const int32_t r = FindRow(table, 0, strname, false);
  return r < 0 ? Text() : CStr(table(r, 1));
}

Text CMS_Main::tpl_disp(const Variant& str1, const Text& str2, const Text& str3) const {
  return disp(str1, u"{$" + str2 + u"}", str3);
}

Text CMS_Main::disp(const Variant& str1, const Text& str2, const Text& str3) const {
  return Replace(CStr(str1), str2, str3);
}

}  // namespace zelkor
