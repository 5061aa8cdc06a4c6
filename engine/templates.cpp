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
  const int32_t rows = table.ubound(1);
  for (int32_t r = 1; r <= rows; ++r) {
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
  // The usual sort's key and cache name, spared building on every call.
  static const Text kCommonKey = u"tplc.inc_common";
  static const Text kCommonCache = u"tpl_inc_common";
  const bool one = strer.empty();
  const Text& name = one ? strsort : strer;
  if (one || strsort.empty() || strsort == u"common") {
    return FindNoCase(data_array(kCommonKey, kCommonCache), 1, 2, name);
  }
  return FindNoCase(data_array(u"tplc.inc_" + strsort), 1, 2, name);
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
  // The shared packs' keys and cache names, spared building on every call;
  // a pack of its own gets them built.
  static const Text kCommon[2] = {u"lang.Zelkor_CMS_common", u"langs_common"};
  static const Text kModule[2] = {u"lang.Zelkor_CMS_module", u"langs_module"};
  const Text* shared = strfile == u"common" ? kCommon : strfile == u"module" ? kModule : nullptr;
  Text own[2];
  if (!shared) {
    own[0] = u"lang." + strfile;
    own[1] = u"lang_" + strfile;
  }
  const Text* names = shared ? shared : own;
  const Variant table = data_array(names[0], strcachename.empty() ? names[1] : strcachename);
  if (!table.is_array()) return Text();
  const int32_t r = FindRow(table, 0, strname, false);
  return r < 0 ? Text() : CStr(table(r, 1));
}

Text CMS_Main::tpl_disp(const Variant& str1, const Text& str2, const Text& str3) const {
  return disp(str1, u"{$" + str2 + u"}", str3);
}

void CMS_Main::fill_flag(Text& str1, const Text& str2, const Text& str3) const {
  ReplaceInPlace(str1, u"{$" + str2 + u"}", str3);
}

Text CMS_Main::disp(const Variant& str1, const Text& str2, const Text& str3) const {
  return str1.is_text() ? Replace(str1.text(), str2, str3) : Replace(CStr(str1), str2, str3);
}

}  // namespace zelkor
