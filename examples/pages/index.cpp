// The front page: the site frame around the include template "page" of the
// sort "index" (template/inc_index.xcml). Its flag expressions were
// evaluated when the template store first read the file; the page fills its
// plain flags, the record labels and the online figures among them, for
// this request.
#include <utility>

#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/frame.h"

namespace zelkor::examples {

void IndexPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(cms->lang(u"common", u"index"));
  cms->Zelkor_CMS_Load_Online();

  Text page = cms->tpl(u"index", u"page");
  // The record labels are built for this request; the most-read list is
  // kept for ten minutes.
  const struct {
    const char16_t* flag;
    const char16_t* channel;
    const char16_t* label;
    const char16_t* style;
    const char16_t* items;
    const char16_t* cache;
  } labels[] = {
      {u"label_article", u"article", u"list", u"class", u"cnum=5;tnum=32;review=Review;img=2", u"index_article=1"},
      {u"label_hot", u"article.hot", u"list", u"hot", u"cnum=3;tnum=32", u"index_hot=10"},
      {u"label_news", u"news", u"list", u"default", u"cnum=5;target=1", u"index_news=1"},
      {u"label_down", u"down", u"list", u"down", u"cnum=4;snum=24;img=2", u"index_down=1"},
      {u"label_gallery", u"gallery", u"pic", u"default", u"cnum=2;rnum=2;picw=80;pich=60", u"index_gallery=1"},
      {u"label_shop", u"shop", u"list", u"shop", u"cnum=3", u"index_shop=1"},
      {u"label_announce", u"announce", u"list", u"announce", u"cnum=5", u"index_announce=1"},
      {u"label_announce_forum", u"announce", u"list", u"announce", u"nsort=forum;img=1", u"index_announce_forum=1"},
  };
  for (const auto& l : labels) {
    page = cms->tpl_disp(std::move(page), l.flag, cms->label_show(l.channel, l.label, l.style, l.items, l.cache));
  }
  page = cms->tpl_disp(std::move(page), u"num_online", host::CStr(cms->web_config(u"num_online")));
  page = cms->tpl_disp(std::move(page), u"num_online_user", host::CStr(cms->web_config(u"num_online_user")));
  page = cms->tpl_disp(std::move(page), u"num_reg", host::CStr(cms->web_config(u"num_reg")));
  page = cms->tpl_disp(std::move(page), u"new_user", cms->user_view(host::CStr(cms->web_config(u"new_username"))));
  page = cms->tpl_disp(std::move(page), u"time_exec", host::SingleText(cms->time_exec()));
  // Every statement the page ran stands in its log behind a "<br>".
  page = cms->tpl_disp(std::move(page), u"num_rs", host::NumText(host::Split(cms->sql_tmp, u"<br>").size() - (cms->sql_tmp.empty() ? 0 : 1)));
  page = cms->tpl_disp(std::move(page), u"num_cache", host::NumText(cms->cache_count()));
  host::Response& out = *ctx.Response();
  FrameHead(*cms, out);
  out.Write(page);
  FrameFoot(*cms, out);
}

// The template that shows flag expressions of every group, in the frame.
void FlagsDemoPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(Variant(Text(u"Flag expressions")));
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();
  FrameHead(*cms, out);
  out.Write(cms->tpl(u"index", u"flags"));
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples
