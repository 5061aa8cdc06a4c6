// The administration pages of a channel's list and of the static page
// publisher: /admin/article.asp?mod=KEY lists the channel's newest entries,
// a page at a time, with the batch controls (hide, show, good mark, pins,
// delete), and /admin/template.asp?nsort=article lists the pages of the
// channel's page template file (or of file=sys_index) and publishes the
// ticked ones.
#include <vector>

#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/admin_start.h"

namespace zelkor::examples {

namespace {

constexpr int16_t kListRows = 20;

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

// A channel table's list: its key column and whether it has a good mark.
// Tables not named here have the key "id" and every mark.
struct ListShape {
  const char16_t* table;
  const char16_t* key;
  bool good;
};
constexpr ListShape kShapes[] = {{u"db_bbs_topic", u"t_id", true}, {u"db_announce", u"id", false}};

ListShape ShapeOf(const Text& table) {
  for (const ListShape& s : kShapes) {
    if (host::EqualsNoCase(table, s.table)) return s;
  }
  return {u"", u"id", true};
}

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

  // Table and columns come from the channel file, not from the request.
  const Text table = host::CStr(cms->web(15));
  const Text prefix = cms->channel_item(u"data_prefix");
  const ListShape shape = ShapeOf(table);
  const Text key = shape.key;
  std::vector<Text> marks = {u"hidden", u"isgood", u"istop"};
  if (!shape.good) marks.erase(marks.begin() + 1);
  Text columns = key + u", " + prefix + u"topic";
  for (const Text& word : marks) columns += u", " + prefix + word;

  out.Write(u"\r\n<p><a href=\"Zelkor_CMS.asp\">Main page</a></p>\r\n<h2>" + cms->code_html(cms->web(1)) +
            u": list</h2>" + kBatchScript);
  out.Write(cms->hde_frm());
  out.Write(host::CStr(cms->hde_field(u"id", key)));
  for (const Text& word : marks) out.Write(host::CStr(cms->hde_field(word, prefix + word)));
  out.Write(u"\r\n<table class=\"list\">\r\n<tr><th>" + cms->hde_all() +
            u"</th><th>Id</th><th>Topic</th><th>Hidden</th>" + (shape.good ? u"<th>Good</th>" : u"") +
            u"<th>Pin</th></tr>");
  Text bar;
  const PagedList list{table, key, columns, u"article.asp?mod=" + nsort, kListRows, cms->channel_item(u"page_unit")};
  const Variant rows = PagedRows(*cms, list, bar);
  if (rows.is_array()) {
    for (int32_t r = 1; r <= rows.ubound(1); ++r) {
      const Text id = host::CStr(rows(r, 0));
      Text line = u"\r\n<tr class=\"row\" id=\"row" + id + u"\"><td>" + cms->hde_sel(id) + u"</td><td>" + id +
                  u"</td><td>" + cms->code_html(rows(r, 1)) + u"</td>";
      for (int32_t c = 2; c <= rows.ubound(2); ++c) line += u"<td>" + Mark(rows(r, c)) + u"</td>";
      out.Write(line + u"</tr>");
    }
  } else {
    out.Write(u"\r\n<tr><td colspan=\"" + host::NumText(static_cast<int32_t>(marks.size()) + 3) +
              u"\">No entries yet.</td></tr>");
  }
  Text actions = u"hidden|hidden2|";
  if (shape.good) actions += u"isgood|isgood2|";
  actions += u"istop|istopz|istops|istop2|delete";
  out.Write(u"\r\n</table>\r\n<p>" + cms->hde_ck(actions) + u"</p>\r\n</form>" + bar);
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
