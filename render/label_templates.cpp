// Label templates (data files "template/label/<kind>") and flag labels: a
// template whose flags are filled from an items_string, a flag with a
// sub-template of its own showing only when one of its values is given.
#include "engine/cms_main.h"
#include "render/label_flags.h"

namespace zelkor {

using namespace host;

// The outputs change only when a row matches, so callers pass empty texts and test the first one
// afterwards. The line break put before each value makes even a blank cell count as found.
void CMS_Main::label_common_tpl(const Text& strlabel, const Text& strstyle, Text& strf_value, Text& strf_tpl,
                                Text& strf_flag) {
  if (strlabel.empty() || strstyle.empty()) return;
  const Variant table = data_array(u"tplc.label/" + strlabel);
  if (!table.is_array() || table.dims() != 2 || table.ubound(2) < 2) return;
  const int32_t columns = table.ubound(2);
  const int32_t last = table.ubound(1);
  for (int32_t r = 1; r <= last; ++r) {
    const Variant& cell = table(r, 1);
    if (cell.is_text() ? EqualsNoCase(cell.text(), strstyle) : EqualsNoCase(CStr(cell), strstyle)) {
      strf_value = u"\r\n" + CStr(table(r, 2));
      strf_tpl = u"\r\n" + (columns >= 3 ? CStr(table(r, 3)) : Text());
      strf_flag = u"\r\n" + (columns >= 4 ? CStr(table(r, 4)) : Text());
      return;
    }
  }
}

Text CMS_Main::label_flag(const Text& strstyle, const Text& stritems) {
  Text value;
  Text tpl;
  Text flag;
  label_common_tpl(u"flag", strstyle, value, tpl, flag);
  if (value.empty()) return u"label.flag." + strstyle;
  // The flags are views into value, so the replacing is done on a copy and value must stay
  // unchanged during the loop.
  Text result = value;
  for (const TextView f : render::LabelFlags(value)) {
    const Text name = render::LabelFlagName(f);
    const Text sub = item_value(flag, name);
    Text replacement;
    if (!sub.empty()) {
      replacement = label_common_flag(sub, stritems);
    } else {
      replacement = item_value(stritems, name);
      // A flag with neither a sub-template nor an item is replaced by itself and stays visible in
      // the output.
      if (replacement.empty()) replacement = Text(f);
    }
    ReplaceInPlace(result, f, replacement);
  }
  return result;
}

// One given value is enough to show the whole sub-template, with the missing ones blank: with name
// given and url not, {$url} becomes "". If none is given, or strer has no flags, the result is
// empty.
Text CMS_Main::label_common_flag(const Text& strer, const Text& stritems) {
  if (strer.empty()) return Text();
  bool filled = false;
  Text result = strer;
  for (const TextView f : render::LabelFlags(strer)) {
    const Text value = item_value(stritems, render::LabelFlagName(f));
    ReplaceInPlace(result, f, value);
    if (!value.empty()) filled = true;
  }
  return filled ? result : Text();
}

}  // namespace zelkor
