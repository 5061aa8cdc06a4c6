// Text coders for form fields and the HTML editor.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

// Escapes text for form fields and for script strings, replacing just the characters that matter
// in each place: quotes in input values, angle brackets in text areas. Null, Empty and "" come out
// as "". In the field coders strt 1 also turns each tab, CR and LF into a "&nbsp;", so a CR LF
// pair gives two. Ampersands stay as they are, so entities already in the text are kept.
Text BreaksAsSpaces(Text t) {
  ReplaceInPlace(t, u"\t", u"&nbsp;");
  ReplaceInPlace(t, u"\n", u"&nbsp;");
  return Replace(t, u"\r", u"&nbsp;");
}

// A number is text enough: 0 passes this test and is written as "0".
bool NoText(const Variant& v) { return v.is_null() || v.is_empty() || (v.is_text() && v.text().empty()); }

}  // namespace

Text CMS_Main::code_input_txt(const Text& strer, uint8_t strt) const {
  if (strer.empty()) return Text();
  Text t = Replace(strer, u"\"", u"&quot;");
  return strt == 1 ? BreaksAsSpaces(std::move(t)) : t;
}

Text CMS_Main::code_input_text(const Variant& strer, uint8_t strt) const {
  if (NoText(strer)) return Text();
  Text t = Replace(CStr(strer), u"'", u"&#39;");
  ReplaceInPlace(t, u"\"", u"&quot;");
  return strt == 1 ? BreaksAsSpaces(std::move(t)) : t;
}

Text CMS_Main::code_input_textarea(const Variant& strer, uint8_t strt) const {
  if (NoText(strer)) return Text();
  Text t = Replace(CStr(strer), u"<", u"&lt;");
  ReplaceInPlace(t, u">", u"&gt;");
  return strt == 1 ? BreaksAsSpaces(std::move(t)) : t;
}

Text CMS_Main::code_input_space(const Text& strer) const {
  if (strer.empty()) return Text();
  return BreaksAsSpaces(strer);
}

Text CMS_Main::code_input_editor(const Variant& strer, uint8_t strcod, uint8_t strt) const {
  if (NoText(strer)) return Text();
  if (strcod == 1) return code_input_textarea(strer, strt);
  Text t = CStr(strer);
  if (strcod != 2) return t;
  // Backslashes go first; later they would double the ones that the next replacements add.
  ReplaceInPlace(t, u"\\", u"\\\\");
  ReplaceInPlace(t, u"\n", u"\\n");
  ReplaceInPlace(t, u"\r", u"");
  // Turns "</script>" into "<\/script>", which does not close a surrounding script element.
  ReplaceInPlace(t, u"/", u"\\/");
  ReplaceInPlace(t, u"'", u"\\'");
  ReplaceInPlace(t, u"\"", u"\\\"");
  if (strt == 1) ReplaceInPlace(t, u"\t", u"&nbsp;");
  return t;
}

Text CMS_Main::code_word(const Text& strer) {
  if (strer.empty()) return Text();
  const Text t = RTrim(strer);
  if (t.empty()) return Text();
  return code_input_textarea(code_input_text(t, 0), 1);
}

}  // namespace zelkor
