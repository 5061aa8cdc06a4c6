// The administration pages of the example site: the sign-in page
// (/admin/index.asp, also "./" of the folder), the main page with the menu,
// the notes of refused pages and the last events (/admin/Zelkor_CMS.asp),
// and a channel's category view (/admin/class.asp?nsort=).
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/admin_start.h"
#include "examples/pages/frame.h"

namespace zelkor::examples {

namespace {

constexpr int32_t kLastEvents = 10;

// The last events, every cell coded: remarks, topics and agents come from
// visitors' requests.
void WriteEvents(CMS_Main& cms, host::Response& out) {
  const Variant rows = cms.exec_array(u"select top " + host::NumText(kLastEvents) +
                                      u" e_tim, username, e_topic, e_remark, e_ip, e_sys from db_sys_event order by e_id desc");
  out.Write(u"\r\n<h2 id=\"events\">Last events</h2>\r\n<table class=\"events\">"
            u"\r\n<tr><th>Time</th><th>Account</th><th>Topic</th><th>Remark</th><th>Address</th><th>Agent</th></tr>");
  if (rows.is_array()) {
    for (int32_t r = 1; r <= rows.ubound(1); ++r) {
      out.Write(u"\r\n<tr class=\"event\">");
      for (int32_t c = 0; c <= rows.ubound(2); ++c) out.Write(u"<td>" + cms.code_html(rows(r, c)) + u"</td>");
      out.Write(u"</tr>");
    }
  }
  out.Write(u"\r\n</table>");
}

}  // namespace

void AdminLoginPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->no_cache();
  cms->Zelkor_CMS_Manage_login();
}

void AdminMainPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Manage_load();
  cms->no_cache();
  cms->web_tit(cms->lang(u"common", u"tit_manage"));
  cms->web_tit_fir(cms->web_name());
  cms->Manage_head();
  host::Response& out = *ctx.Response();

  out.Write(u"\r\n<p class=\"manager\">Signed in as " + cms->code_html(Variant(cms->Manage_info(u"username"))) +
            u" (" + cms->code_html(Variant(cms->Manage_info())) + u"). " +
            SignOutButton(u"index.asp?action=logout", u"logout", true) + u"</p>");
  const Text error = cms->code_query(u"error");
  if (error == u"channel") {
    out.Write(u"\r\n<p class=\"note\">The channel \"" + cms->code_html(Variant(cms->code_query(u"nsort"))) +
              u"\" is not set up yet.</p>");
  } else if (error == u"popedom") {
    out.Write(u"\r\n<p class=\"note\">Your account has no permission for that page.</p>");
  }
  cms->Manage_menu(1, u"Zelkor CMS");
  WriteEvents(*cms, out);
  cms->Manage_end();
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
  cms->manage_class(Variant(nsort), u"url=class.asp?nsort=" + nsort + u"&classid=");
  cms->Manage_end();
}

}  // namespace zelkor::examples
