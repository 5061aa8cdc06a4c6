// The collected error block: messages joined by "$$$", rendered as a table.
#include "components/lib_error.h"

namespace zelkor {

using namespace host;

void LIB_Error::OnStartPage(host::ScriptingContext& context) {
  context_ = &context;
  response_ = context.Response();
  init(1);
}

// Once the response is let go, echo writes nothing, though msg and info still return text.
void LIB_Error::OnEndPage() {
  finish();
  response_.reset();
  context_ = nullptr;
}

// Any value but 1 keeps title, prefix and caption, so a page can start a new round of checks
// without setting its own texts again.
void LIB_Error::init(uint8_t strt) {
  messages_.clear();
  chk_ = false;
  back_ = true;
  if (strt == 1) {
    tit_ = u"Error Info";
    head_ = u"-";
    goback_ = u"Go to Back";
  }
}

void LIB_Error::finish() {}

// The messages share one text: adding "a" and then "b" stores "a$$$b", which msg splits into the
// rows "-a" and "-b" under the default prefix.
void LIB_Error::add(const Text& strer) {
  if (strer.empty()) return;
  messages_ = messages_.empty() ? strer : messages_ + u"$$$" + strer;
  chk_ = true;
}

Text LIB_Error::msg() const {
  Text out = u"\r\n  <table border=0>";
  if (!messages_.empty()) {
    for (const Text& part : Split(messages_, u"$$$")) out += u"\r\n  <tr><td>" + head_ + part + u"</td></tr>";
  }
  out += u"\r\n  </table>";
  return out;
}

// Reads the state without clearing it, so a second echo writes the same block again.
Text LIB_Error::info() const {
  Text out = u"\r\n<!--------------- Error Start --------------->\r\n<table border=0 cellspacing=0 cellpadding=0>";
  out += u"\r\n<tr><td align=center height=30><font class=t>" + tit_ + u"</font></td></tr>";
  out += u"\r\n<tr><td>" + msg() + u"</td></tr>";
  if (back_) {
    out += u"\r\n<tr><td align=center height=30><input type=button class=btn value=\"" + goback_ +
           u"\" onclick=\"javascript:history.go(-1);\"></td></tr>";
  }
  out += u"\r\n</table>\r\n<!---------------  Error End  --------------->";
  return out;
}

void LIB_Error::echo() {
  if (response_) response_->Write(info());
}

}  // namespace zelkor
