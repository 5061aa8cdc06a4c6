// The front page.
#include "engine/cms_main.h"
#include "engine/library.h"

namespace zelkor::examples {

void IndexPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  auto& out = *ctx.Response();
  out.Write(u"<html><head><title>" + cms->web_name() + u"</title></head><body>\r\n");
  out.Write(u"<h1>" + cms->web_name() + u"</h1>\r\n");
  out.Write(u"<p>" + cms->time_now() + u"</p>\r\n");
  out.Write(u"</body></html>\r\n");
}

}  // namespace zelkor::examples
