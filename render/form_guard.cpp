// The post side of the form engine: the form guard, the genuine-post and
// re-post tests, the values of the special rows and one item of a field of
// the current form definition.
#include <exception>

#include "engine/cms_main.h"
#include "support/lib_xml.h"

namespace zelkor {

using namespace host;

// Keeps one Boolean in the session as a guard: it is raised when a form opens, dropped when it
// ends, and form_chk passes only while it stands and chk(1) holds. The other methods recognise a
// re-post, turn posted special rows into values, and look up one item in the definition that
// form_file selected through web(16).
void CMS_Main::form_first() { session_set(u"page_form", Variant(true)); }

void CMS_Main::form_end() { session_set(u"page_form", Variant(false)); }

Variant CMS_Main::form_chk() {
  const bool ok = chk(1);
  const Variant guard = session_get(u"page_form");
  // The type test comes first, so a missing session value or a text such as "true" counts as not
  // armed and is never converted.
  const bool armed = guard.type() == VarType::Boolean && CBool(guard);
  return Variant(armed && ok);
}

bool CMS_Main::form_isput() const {
  return chk(1) && request_ && Trim(request_->Form(u"_put")) == u"yes";
}

Variant CMS_Main::form_sp(const Text& strt, const Text& strin) {
  if (strt == u"keyes") return Variant(code_sel(u"sp_keyes", 1));
  if (strt == u"power") {
    const Text powers = code_form(u"sp_powers");
    if (!powers.empty()) return Variant(powers);
    return Variant(Replace(code_selid(u"sp_power", 1), u",", u"."));
  }
  if (strt == u"integral") return Variant(code_int(u"sp_integral", 1, -1));
  if (strt == u"emoney") return Variant(code_num(u"sp_emoney", 1, -1));
  if (strt == u"cod") return Variant(int32_t{code_int(u"sp_cod", 1, -1) == 2 ? 2 : 1});
  if (strt == u"serverid") {
    const int32_t length = Len(strin);
    // An empty strin reads sp_serverid, one to five characters are a suffix ("2" reads
    // sp_serverid2), and anything longer is the field name itself.
    const Text field = length == 0 ? Text(u"sp_serverid") : length <= 5 ? u"sp_serverid" + strin : strin;
    return Variant(code_int(field, 1, 0));
  }
  if (strt == u"tim" || strt == u"date") {
    const Text field = strin.empty() ? strt : strin;
    const Text value = code_admin(Variant(field), 20);
    // Text under 8 characters is dropped even if it would parse as a date; the current time or day
    // takes its place.
    if (Len(value) >= 8 && IsDate(Variant(value))) return Variant(value);
    return Variant(strt == u"tim" ? time_now() : time_today());
  }
  return Variant();
}

Text CMS_Main::form_item_get(const Text& strname, const Text& stritem2, const Text& stritem1) {
  if (strname.empty() || stritem1.empty() || stritem2.empty()) return Text();
  LIB_XML reader;
  try {
    const Text text = flag_dispose(file_get(path(CStr(web(16)), u"data")));
    if (text.empty()) return Text();
    reader.init();
    reader.LoadXML(text, u"input");
  } catch (const ScriptError&) {
    return u"(Error1)";
  } catch (const std::exception&) {
    return u"(Error1)";
  }
  // A definition with a parse error counts as having no rows and gives "", while a thrown error
  // gives "(Error1)".
  const int32_t inputs = reader.ErrType() == 0 ? reader.count() : 0;
  for (int32_t i = 0; i < inputs; ++i) {
    const Text name = reader.item(stritem1, i);
    if (!name.empty() && EqualsNoCase(name, strname)) {
      return tpl_disp(reader.item(stritem2, i), u"tit_fir", CStr(web(2)));
    }
  }
  return Text();
}

}  // namespace zelkor
