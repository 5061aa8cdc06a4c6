// The article channel's list page, /article/list.asp?classid=N&page=M: one
// page of the category's articles with its page bar, the category tree
// beside it and a line of chosen categories above it.
#include "engine/cms_main.h"
#include "engine/library.h"

namespace zelkor::examples {

void ArticleListPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_nsort(Variant(Text(u"article")));

  // A category id from the query string (0: the whole channel); only a
  // category of the channel reaches the labels.
  int32_t classid = cms->code_id(u"classid");
  Text name = classid > 0 ? cms->class_item(u"article", classid, u"name") : Text();
  if (name.empty()) classid = 0;
  const Text title = (name.empty() ? cms->channel_item(u"article", u"page_tit") : name) + u" - " + cms->web_name();
  cms->web_tit(Variant(title));
  const Text id = host::NumText(classid);

  Text page = u"<!DOCTYPE html>\r\n<html><head><meta charset=\"gb2312\"><title>" + cms->code_html(Variant(title)) +
              u"</title></head>\r\n<body class=\"list\">\r\n"
              u"<p class=\"crumbs\"><a href=\"/index.asp\">Home</a> &raquo; <a href=\"/article/list.asp\">" +
              cms->code_html(Variant(cms->channel_item(u"article", u"page_tit"))) + u"</a>";
  if (classid > 0) page += u" &raquo; " + cms->code_html(Variant(name));
  page += u"</p>\r\n";
  // chosen categories
  page += cms->label_class(u"article", u"line", u"bar", u"classid=0;classids=2,3,5,6") + u"\r\n";
  page += u"<div class=\"side\">" + cms->label_class(u"article", u"tree", u"default", u"") + u"</div>\r\n";
  page += u"<div class=\"main\">";
  const Text list = cms->label_list(u"article", u"list", u"class",
                                    u"classid=" + id + u";items=classid=" + id + u";tnum=40;img=2;p_limit=8");
  page += list.empty() ? Text(u"<p>No articles yet.</p>") : list;
  page += u"</div>\r\n</body></html>\r\n";
  ctx.Response()->Write(page);
}

}  // namespace zelkor::examples
