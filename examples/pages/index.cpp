// The front page: a member page whose text is the template
// "template/index.tpl", its flag expressions evaluated for this request and
// its plain flags filled by the page.
#include "engine/cms_main.h"
#include "engine/library.h"

namespace zelkor::examples {

void IndexPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(cms->lang(u"common", u"index"));
  cms->Zelkor_CMS_Load_Online();

  Text page = cms->flag_dispose(cms->file_get(cms->path(u"index", u"tpl", 1)));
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
