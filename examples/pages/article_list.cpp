// The article channel's list page, /article/list.asp?classid=N&page=M: one
// page of the category's articles with its page bar, the category tree
// beside it and a line of chosen categories above it.
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/frame.h"

namespace zelkor::examples {

void ArticleListPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_nsort(Variant(Text(u"article")));

  // A category id from the query string (0: the whole channel); a category
  // the channel does not hold answers with the message page.
  const int32_t classid = cms->code_id(u"classid");
  const Text name = classid > 0 ? cms->class_item(u"article", classid, u"name") : Text();
  const Text channel = cms->channel_item(u"article", u"page_tit");
  cms->web_tit(Variant(cms->code_html(Variant(name.empty() ? channel : name))));
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();
  if (classid > 0 && name.empty()) {
    MessagePage(*cms, out, u"There is no such category.", u"/article/list.asp");
    return;
  }
  const Text id = host::NumText(classid);
  FrameHead(*cms, out);
  Text page = u"\r\n<p class=\"crumbs\"><a href=\"/index.asp\">Home</a> &raquo; <a href=\"/article/list.asp\">" +
              cms->code_html(Variant(channel)) + u"</a>";
  if (classid > 0) page += u" &raquo; " + cms->code_html(Variant(name));
  page += u"</p>\r\n";
  // chosen categories
  page += cms->label_class(u"article", u"line", u"bar", u"classid=0;classids=2,3,5,6") + u"\r\n";
  page += u"<div class=\"side\">" + cms->label_class(u"article", u"tree", u"default", u"") + u"</div>\r\n";
  page += u"<div class=\"list\">";
  const Text list = cms->label_list(u"article", u"list", u"class",
                                    u"classid=" + id + u";items=classid=" + id + u";tnum=40;img=2;p_limit=8");
  page += list.empty() ? Text(u"<p>No articles yet.</p>") : list;
  page += u"</div>";
  out.Write(page);
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples
