#include "examples/pages/pages.h"

#include "engine/library.h"

namespace zelkor::examples {

void IndexPage(host::ScriptingContext& ctx);
void UploadPage(host::ScriptingContext& ctx);

void RegisterPages(host::PageHost& site) {
  RegisterLibraryClasses();
  site.AddPage(u"/index.asp", IndexPage);
  site.AddPage(u"/support/upload.asp", UploadPage);
}

}  // namespace zelkor::examples
