// Script output: short client-side script blocks written into the
// response (an alert with what follows it, a script include).
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

const char16_t kBlockLabel[] = u"Zelkor CMS";

// text as the inside of a double-quoted script string that cannot end the
// string or the script block: backslash and quotes escaped, line ends
// dropped, "<" as a character escape.
Text ScriptString(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
      case u'"':
      case u'\'':
        out.push_back(u'\\');
        out.push_back(c);
        break;
      case u'\r':
      case u'\n':
        break;
      case u'<':
        out += u"\\x3C";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void CMS_Main::js_put(const Text& strer, const Text& strurl, const Text& strt) {
  Text code = strer;
  // A strt that is no number is the caller's error (type mismatch).
  if (CDbl(Variant(strt)) == 0 && !strer.empty()) code = u"alert(\"" + code_js(strer, 1, 0) + u"\");";
  Text out = u"\r\n<script language=JavaScript>\r\n<!-- ";
  out += kBlockLabel;
  out += u"\r\n" + code;
  if (strurl == u"close") {
    out += u"\r\nwindow.close();";
  } else if (strurl == u"back") {
    out += u"\r\nhistory.back(1);";
  } else if (!strurl.empty()) {
    out += u"\r\nlocation.href=\"" + ScriptString(strurl) + u"\";";
  }
  out += u"\r\n-->\r\n</script>";
  if (response_) response_->Write(out);
}

void CMS_Main::js_src(const Text& strer, uint8_t strt) {
  const Text src = strt == 1 ? dirs(u"style", 1) + strer : strer;
  if (response_) response_->Write(u"\r\n<script language=JavaScript src=\"" + src + u"\"></script>");
}

}  // namespace zelkor
