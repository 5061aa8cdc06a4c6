// The administration pages of the article channel's list and of the static
// page publisher: /admin/article.asp?mod=article lists the newest articles
// with the batch controls (hide, show, good mark, pins, delete), and
// /admin/template.asp?nsort=article lists the pages of the channel's page
// template file (or of file=sys_index) and publishes the ticked ones.
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/admin_start.h"

namespace zelkor::examples {

namespace {

constexpr int32_t kListRows = 50;

// The select_all() and select_click() functions the batch controls call.
// They walk the form's elements, not its descendants: a form opened inside
// a table holds its controls only as form owner.
constexpr char16_t kBatchScript[] =
    u"\r\n<script>"
    u"function select_rows(){var e=document.frm_select.elements;var r=[];"
    u"for(var i=0;i<e.length;i++){if(e[i].name=='sel_id'&&e[i].type=='checkbox')r.push(e[i]);}return r;}"
    u"function select_all(){var on=document.frm_select.elements['sel_all'].checked;var b=select_rows();"
    u"for(var i=0;i<b.length;i++){if(!b[i].disabled)b[i].checked=on;}}"
    u"function select_click(){var b=select_rows();for(var i=0;i<b.length;i++){if(b[i].checked)return true;}"
    u"return false;}"
    u"</script>";

Text Mark(const Variant& v) { return host::CStr(v) == u"0" ? Text(u"-") : host::CStr(v); }

}  // namespace

void AdminArticlePage(host::ScriptingContext& ctx) {
  Text nsort;
  auto cms = ChannelAdminStart(ctx, u"mod", nsort);
  host::Response& out = *ctx.Response();
  if (cms->hde_chk()) {
    cms->hde_load();
    cms->Manage_end();
    return;
  }

  const Text table = host::CStr(cms->web(15));
  const Text prefix = cms->channel_item(u"data_prefix");
  out.Write(u"\r\n<p><a href=\"Zelkor_CMS.asp\">Main page</a></p>\r\n<h2>" + cms->code_html(cms->web(1)) +
            u": list</h2>" + kBatchScript);
  out.Write(cms->hde_frm());
  out.Write(host::CStr(cms->hde_field(u"id", u"id")));
  for (const Text& word : {Text(u"hidden"), Text(u"isgood"), Text(u"istop")}) {
    out.Write(host::CStr(cms->hde_field(word, prefix + word)));
  }
  out.Write(u"\r\n<table class=\"list\">\r\n<tr><th>" + cms->hde_all() +
            u"</th><th>Id</th><th>Topic</th><th>Hidden</th><th>Good</th><th>Pin</th></tr>");
  // Table and columns come from the channel file, not from the request.
  const Variant rows = cms->exec_array(u"select top " + host::NumText(kListRows) + u" id, " + prefix + u"topic, " +
                                       prefix + u"hidden, " + prefix + u"isgood, " + prefix + u"istop from " +
                                       table + u" order by id desc");
  if (rows.is_array()) {
    for (int32_t r = 1; r <= rows.ubound(1); ++r) {
      const Text id = host::CStr(rows(r, 0));
      out.Write(u"\r\n<tr class=\"row\" id=\"row" + id + u"\"><td>" + cms->hde_sel(id) + u"</td><td>" + id +
                u"</td><td>" + cms->code_html(rows(r, 1)) + u"</td><td>" + Mark(rows(r, 2)) + u"</td><td>" +
                Mark(rows(r, 3)) + u"</td><td>" + Mark(rows(r, 4)) + u"</td></tr>");
    }
  }
  out.Write(u"\r\n</table>\r\n<p>" +
            cms->hde_ck(u"hidden|hidden2|isgood|isgood2|istop|istopz|istops|istop2|delete") + u"</p>\r\n</form>");
  cms->Manage_end();
}

void AdminTemplatePage(host::ScriptingContext& ctx) {
  Text nsort;
  auto cms = ChannelAdminStart(ctx, u"nsort", nsort);
  host::Response& out = *ctx.Response();
  out.Write(u"\r\n<p><a href=\"Zelkor_CMS.asp\">Main page</a> | <a href=\"template.asp?nsort=" + nsort +
            u"\">Channel pages</a> | <a href=\"template.asp?nsort=" + nsort +
            u"&amp;file=sys_index\">Static front page</a></p>" + kBatchScript);
  // The publisher refuses names other than letters, digits, "_" and "-".
  const Text file = cms->code_query(u"file");
  cms->Manage_template(file == u"sys_index" ? file : Text(), 1);
  cms->Manage_end();
}

}  // namespace zelkor::examples
