// The front page: a member page whose text is the include template "page"
// of the sort "index" (template/inc_index.xcml). Its flag expressions were
// evaluated when the template store first read the file; the page fills its
// plain flags for this request.
#include "engine/cms_main.h"
#include "engine/library.h"

namespace zelkor::examples {

void IndexPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(cms->lang(u"common", u"index"));
  cms->Zelkor_CMS_Load_Online();

  Text page = cms->tpl(u"index", u"page");
  const Text visitor = cms->isuser() ? u"Welcome back, " + cms->code_html(Variant(cms->user(1))) + u"."
                                     : u"Welcome, guest.";
  page = cms->tpl_disp(page, u"title", cms->web_tit() + u" - " + cms->web_name());
  page = cms->tpl_disp(page, u"visitor", visitor);
  page = cms->tpl_disp(page, u"time_exec", host::SingleText(cms->time_exec()));
  // Every statement the page ran stands in its log behind a "<br>".
  page = cms->tpl_disp(page, u"num_rs", host::NumText(host::Split(cms->sql_tmp, u"<br>").size() - (cms->sql_tmp.empty() ? 0 : 1)));
  page = cms->tpl_disp(page, u"num_cache", host::NumText(cms->cache_count()));
  ctx.Response()->Write(page);
}

}  // namespace zelkor::examples
