// The administration pages of the example site: the sign-in page
// (/admin/index.asp, also "./" of the folder), the main page with the menu,
// the notes of refused pages and the last events (/admin/Zelkor_CMS.asp),
// the event log a page at a time (/admin/event.asp) and a channel's
// category view (/admin/class.asp?nsort=; the forum's boards for the forum).
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/admin_start.h"
#include "examples/pages/frame.h"
#include "support/lib_pagecute.h"

namespace zelkor::examples {

namespace {

constexpr int32_t kLastEvents = 10;
constexpr int16_t kEventRows = 20;
constexpr char16_t kEventColumns[] = u"e_id, e_tim, username, e_topic, e_remark, e_ip, e_sys";

// The event table, every cell coded: remarks, topics and agents come from
// visitors' requests. Column 0 of rows, the key, is not shown.
void WriteEvents(CMS_Main& cms, host::Response& out, const Variant& rows) {
  out.Write(u"\r\n<table class=\"events\">"
            u"\r\n<tr><th>Time</th><th>Account</th><th>Topic</th><th>Remark</th><th>Address</th><th>Agent</th></tr>");
  if (rows.is_array()) {
    for (int32_t r = 1; r <= rows.ubound(1); ++r) {
      out.Write(u"\r\n<tr class=\"event\">");
      for (int32_t c = 1; c <= rows.ubound(2); ++c) out.Write(u"<td>" + cms.code_html(rows(r, c)) + u"</td>");
      out.Write(u"</tr>");
    }
  }
  out.Write(u"\r\n</table>");
}

// Loader, admin start and head of a page that belongs to no channel; an
// empty title gives the console's own.
std::shared_ptr<CMS_Main> ConsoleStart(host::ScriptingContext& ctx, const Text& title) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Manage_load();
  cms->no_cache();
  cms->web_tit(title.empty() ? cms->lang(u"common", u"tit_manage") : title);
  cms->web_tit_fir(cms->web_name());
  cms->Manage_head();
  return cms;
}

}  // namespace

void AdminLoginPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->no_cache();
  cms->Zelkor_CMS_Manage_login();
}

void AdminMainPage(host::ScriptingContext& ctx) {
  auto cms = ConsoleStart(ctx, Text());
  host::Response& out = *ctx.Response();

  out.Write(u"\r\n<div class=\"manager\">Signed in as " + cms->code_html(Variant(cms->Manage_info(u"username"))) +
            u" (" + cms->code_html(Variant(cms->Manage_info())) + u"). " +
            SignOutButton(u"index.asp?action=logout", u"logout", true) + u"</div>");
  const Text error = cms->code_query(u"error");
  if (error == u"channel") {
    out.Write(u"\r\n<p class=\"note\">The channel \"" + cms->code_html(Variant(cms->code_query(u"nsort"))) +
              u"\" is not set up yet.</p>");
  } else if (error == u"popedom") {
    out.Write(u"\r\n<p class=\"note\">Your account has no permission for that page.</p>");
  }
  out.Write(u"\r\n<div class=\"console\">\r\n<div class=\"menus\">");
  cms->Manage_menu(1, u"Zelkor CMS");
  out.Write(u"\r\n</div>\r\n<div class=\"work\">\r\n<h2 id=\"events\">Last events</h2>");
  WriteEvents(*cms, out, cms->exec_array(u"select top " + host::NumText(kLastEvents) + u" " + kEventColumns +
                                         u" from db_sys_event order by e_id desc"));
  out.Write(u"\r\n<p><a href=\"event.asp\">All events</a></p>\r\n</div>\r\n</div>");
  cms->Manage_end();
}

void AdminEventPage(host::ScriptingContext& ctx) {
  auto cms = ConsoleStart(ctx, u"Last events");
  host::Response& out = *ctx.Response();
  out.Write(u"\r\n<p><a href=\"Zelkor_CMS.asp\">Main page</a></p>\r\n<h2>Last events</h2>");
  Text bar;
  const Variant rows =
      PagedRows(*cms, {u"db_sys_event", u"e_id", kEventColumns, u"event.asp", kEventRows, u"events"}, bar);
  WriteEvents(*cms, out, rows);
  out.Write(bar);
  cms->Manage_end();
}

Variant PagedRows(CMS_Main& cms, const PagedList& list, Text& bar) {
  LIB_Pagecute pager;
  pager.init();
  pager.Num(list.rows);
  pager.URL(list.url);
  pager.id = list.key;
  pager.field = list.columns;
  pager.table = list.table;
  pager.tpl(cms.data_pagecute());
  pager.unit(list.unit);
  pager.sum(host::CLng(Variant(cms.exec_num(pager.sql_count()))));
  pager.load(cms.code_id(u"page"), Text());
  Variant rows = cms.exec_array(pager.sql_query());
  pager.cute();
  bar = pager.pages() > 1 ? pager.pagecutes() : Text();
  pager.finish();
  return rows;
}

std::shared_ptr<CMS_Main> ChannelAdminStart(host::ScriptingContext& ctx, const char16_t* field, Text& nsort) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Manage_load();
  cms->no_cache();
  nsort = cms->code_html(Variant(cms->code_query(field)));
  cms->web_nsort(nsort);
  cms->Manage_head();
  return cms;
}

void AdminClassPage(host::ScriptingContext& ctx) {
  Text nsort;
  auto cms = ChannelAdminStart(ctx, u"nsort", nsort);
  host::Response& out = *ctx.Response();
  out.Write(u"\r\n<p><a href=\"Zelkor_CMS.asp\">Main page</a></p>\r\n<h2>" + cms->code_html(cms->web(1)) +
            u": categories</h2>");
  // The forum's categories are its boards, with the columns of a category
  // table in their first four places; every board shows, a top board only
  // heads its group.
  const bool forum = nsort == u"forum";
  cms->manage_class(forum ? cms->forum_class() : Variant(nsort),
                    Text(forum ? u"tp=1;" : u"") + u"url=class.asp?nsort=" + nsort + u"&classid=");
  cms->Manage_end();
}

}  // namespace zelkor::examples
