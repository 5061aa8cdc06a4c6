#include "support/mod_common.h"

#include "support/lib_coder.h"

namespace zelkor::MOD_Common {
namespace {

Text ReplaceAll(TextView t, TextView find, TextView with) {
  if (t.empty() || find.empty()) return Text();
  return host::Replace(t, find, with);
}

}  // namespace

Text text_replace(const Variant& strer, const Text& strfind, const Text& strreplace) {
  if (strer.is_text()) return ReplaceAll(strer.text(), strfind, strreplace);
  return ReplaceAll(host::CStr(strer), strfind, strreplace);
}

Text tag_replace(const Text& strer, const Text& strname, const Variant& strvalue) {
  return ReplaceAll(strer, u"{$" + strname + u"}", host::CStr(strvalue));
}

Text list_value(const Text& strlist, const Text& strkey, const Text& strp1, const Text& strp2) {
  if (strkey.empty() || strlist.empty()) return Text();
  const Text head = strkey + strp2;
  for (const Text& item : host::Split(strlist, strp1)) {
    if (host::StartsWith(item, head, host::TextCompare)) return item.substr(head.size());
  }
  return Text();
}

Text url_encode(const Text& strer) { return LIB_Coder().EnCode(strer); }

}  // namespace zelkor::MOD_Common
