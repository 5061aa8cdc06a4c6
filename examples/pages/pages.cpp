#include "examples/pages/pages.h"

#include "engine/library.h"

namespace zelkor::examples {

void IndexPage(host::ScriptingContext& ctx);
void VerifyCodePicture(host::ScriptingContext& ctx);
void VerifyCodePage(host::ScriptingContext& ctx);

void RegisterPages(host::PageHost& site) {
  RegisterLibraryClasses();
  site.AddPage(u"/index.asp", IndexPage);
  site.AddPage(u"/verifycode/index.asp", VerifyCodePicture);
  site.AddPage(u"/support/valcode.asp", VerifyCodePage);
}

}  // namespace zelkor::examples
