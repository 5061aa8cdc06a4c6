/*
 * Stateless text helpers that work only on their arguments. Both replacing functions meet in one
 * local helper, which takes text forms and does the substitution, while the two list functions
 * split at a delimiter and walk the parts from left to right. Matching of a list key ignores case,
 * but replacement does not.
 */
#include "support/mod_common.h"

#include <cmath>

#include "support/lib_coder.h"

namespace zelkor::MOD_Common {
namespace {

Text ReplaceAll(TextView t, TextView find, TextView with) {
  // Returns before host::Replace, so an empty search drops the text instead of handing it back as
  // it was.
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
    // The separator belongs to the compared head, so key b does not match the item bc=1.
    if (host::StartsWith(item, head, host::TextCompare)) return item.substr(head.size());
  }
  return Text();
}

Text url_encode(const Text& strer) { return LIB_Coder().EnCode(strer); }

bool is_whole(const Variant& strvar, uint8_t strt) {
  if (strvar.is_array() || strvar.is_object() || !host::IsNumeric(strvar)) return false;
  const Text t = host::CStr(strvar);
  // IsNumeric lets 1.5 through; the dot fails here.
  if (t.empty() || t.find_first_not_of(u"-0123456789") != Text::npos) return false;
  if (strt == 1) {
    const double whole = std::floor(host::CDbl(strvar));
    if (whole < -2147483646.0 || whole > 2147483647.0) return false;
  }
  return true;
}

Text list_append(const Text& strlist, const Text& stradd) {
  Text out = strlist;
  for (const Text& part : host::Split(stradd, u",")) {
    if (part.empty()) continue;
    // No leading comma arises: "" with "a,,b" gives "a,b".
    if (!out.empty()) out += u',';
    out += part;
  }
  return out;
}

}  // namespace zelkor::MOD_Common
