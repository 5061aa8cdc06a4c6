// Templates and language packs: lookups by name over the tables of the
// data-file store, and flag filling.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

// Column `result` of the first record whose column `match` equals name
// without letter case; "" when the table has none.
Text FindNoCase(const Variant& table, int32_t match, int32_t result, const Text& name) {
  if (!table.is_array()) return Text();
  const Text wanted = LCase(name);
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    if (LCase(CStr(table(r, match))) == wanted) return CStr(table(r, result));
  }
  return Text();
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
  const Text key = LCase(group + u"_" + strer);
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    if (LCase(CStr(table(r, 2))) == key) return u"\r\n" + CStr(table(r, 3 + strt));
  }
  return Text();
}

Text CMS_Main::lang(const Text& strfile, const Text& strname, const Text& strcachename) {
  const bool shared = strfile == u"module" || strfile == u"common";
  const Text key = shared ? u"lang.Zelkor_CMS_" + strfile : u"lang." + strfile;
  Text cache = shared ? u"langs_" + strfile : u"lang_" + strfile;
  if (!strcachename.empty()) cache = strcachename;
  const Variant table = data_array(key, cache);
  if (!table.is_array()) return Text();
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    if (CStr(table(r, 0)) == strname) return CStr(table(r, 1));
  }
  return Text();
}

Text CMS_Main::tpl_disp(const Variant& str1, const Text& str2, const Text& str3) const {
  return disp(str1, u"{$" + str2 + u"}", str3);
}

Text CMS_Main::disp(const Variant& str1, const Text& str2, const Text& str3) const {
  return Replace(CStr(str1), str2, str3);
}

}  // namespace zelkor
