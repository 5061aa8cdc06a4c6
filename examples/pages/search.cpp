// The search page: the words of the query string ("keyword") over the
// titles and summaries of a channel ("nsort": article, down or forum),
// the results as a paged list whose page links repeat the search. The
// search interval applies to a new search, not to turning its pages.
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/frame.h"

namespace zelkor::examples {

namespace {

struct Searchable {
  const char16_t* nsort;
  const char16_t* fields;
  const char16_t* style;
};

constexpr Searchable kSearchable[] = {
    {u"article", u"a_topic,a_summary", u"default"},
    {u"down", u"d_topic,d_summary", u"down"},
    {u"forum", u"t_topic,t_remark", u"forum"},
};

}  // namespace

void SearchPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(Variant(Text(u"Search")));
  cms->val_sort(u"search");
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();

  const Text wanted = host::LCase(cms->code_search(u"nsort", 2));
  const Searchable* where = &kSearchable[0];
  for (const Searchable& s : kSearchable) {
    if (wanted == s.nsort) where = &s;
  }
  cms->web_set(11, Variant(Text(u"nsort=") + where->nsort + u"&"));
  cms->web_set(12, Variant(Text()));
  cms->fmt_search(where->fields, Text());
  const Text keyword = host::CStr(cms->web(13));

  FrameHead(*cms, out);
  Text html = u"\r\n<h1>Search</h1>\r\n<form class=\"search\" action=\"/search.asp\" method=get>"
              u"<input type=text name=keyword size=30 value=\"" +
              FieldValue(*cms, keyword) + u"\"> <select name=nsort>";
  for (const Searchable& s : kSearchable) {
    html += u"<option value=\"" + Text(s.nsort) + u"\"" + (s.nsort == where->nsort ? u" selected" : u"") + u">" +
            cms->channel_item(s.nsort, u"name") + u"</option>";
  }
  html += u"</select> <input type=submit value=\"Search\"></form>";
  out.Write(html);
  // The page links repeat the search; the match rule is copied into them
  // as the visitor sent it, so only URL characters are kept.
  Text again;
  for (const char16_t c : host::CStr(cms->web(11))) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
        Text(u"%&=_.-+").find(c) != Text::npos) {
      again += c;
    }
  }
  // The search interval holds back a new search; the pages of the search
  // that passed it last are turned freely.
  const bool turning = !keyword.empty() && host::CStr(cms->session_get(u"search_last")) == again;
  if (keyword.empty()) {
    out.Write(u"\r\n<p>Type a word of a title to search for.</p>");
  } else if (!turning && !cms->put_space(1)) {
    out.Write(u"\r\n<p class=refused>Please wait a moment before the next search.</p>");
  } else {
    if (!turning) cms->session_set(u"search_last", Variant(again));
    // The condition holds the words quoted with their apostrophes doubled;
    // the cleaned words hold no item separators.
    const Text condition = host::CStr(cms->web(12));
    const Text list = cms->label_list(where->nsort, u"list", where->style,
                                      u"tnum=60;p_action=search;p_url=/search.asp?" + again + u";sql_add=" + condition);
    out.Write(u"\r\n<p>Results for <b>" + cms->code_html(Variant(keyword)) + u"</b>:</p>\r\n" +
              (list.empty() ? Text(u"<p class=\"empty\">Nothing found.</p>") : list));
  }
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples
