// The frame of an admin page: the head with the channel and permission
// checks, the footer with the page's figures and the help link.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

// Writes the top and the bottom of an admin page around what the caller puts between them.
// Manage_head loads the channel's values into the page slots when they are missing, stops the
// request for a channel that is not set up, tests the permission and writes the head. Manage_end
// fills the footer with the run time and the counters, while sys_help returns its link as text for
// the caller to place.
const char16_t kMain[] = u"Zelkor_CMS.asp";

}  // namespace

void CMS_Main::Manage_head(uint8_t strt) {
  const Text nsort = web_nsort();
  // One empty slot of these two reloads all six; a page that filled both beforehand keeps its own
  // values.
  if (code_str(web(1)).empty() || code_str(web(2)).empty()) {
    web_set(1, channel_item(u"name"));
    web_set(2, channel_item(u"tit_fir"));
    web_set(15, channel_item(u"data_name"));
    web_set(23, channel_item(u"popedom"));
    web_set(26, channel_item(u"is_nsort"));
    web_set(27, channel_item(u"is_review"));
    const bool set_up = is_int(web(23)) && !code_str(web(1)).empty() && !code_str(web(2)).empty();
    // A nonzero slot 26 lets the page through even when the name, tit_fir or the permission number
    // is missing.
    if (code_int(code_str(web(26))) == 0 && !set_up) {
      const Text text = tpl_disp(lang(u"common", u"msg_no_initialize"), u"sort", nsort);
      page_msg(text, Text(kMain) + u"?action=main&error=channel&nsort=" + nsort, 1);
      OnEndPage();
      throw RequestEnded{};
    }
  }
  // Comes after the slots are filled, because Manage_popedom reads slot 23 when nsort is empty.
  if (!Manage_popedom(nsort)) sys_error(Text(kMain) + u"?action=main&error=popedom", 1);
  if (code_str(web(16)).empty()) form_file(nsort);
  Text head = tpl_sys(u"common", u"manage", u"head");
  head = tpl_disp(head, u"web_name", code_str(common_data(1)));
  head = tpl_disp(head, u"web_url", code_str(common_data(2)));
  head = tpl_disp(head, u"tit", code_str(web(1)));
  if (response_) response_->Write(head);
}

void CMS_Main::Manage_end(const Text& strcopyright) {
  Text copyright = strcopyright;
  if (copyright.empty()) {
    copyright = u"<font style=\"font-family:Verdana,Arial; font-size:9px;\">Copyright &copy; <a href=\"" + web_url() +
                u"\" target=_blank color=#CC3300>" + web_name() + u"</a>";
  }
  // Added to a caller's text as well, so that text has to open the font element closed here.
  copyright += u" All Rights Reserved.</font>";
  Text footer = tpl_sys(u"common", u"manage", u"end");
  if (InStr(footer, u"{$copyright}", TextCompare) == 0) {
    footer = u"\r\n<table border=0>\r\n<tr><td align=center height=30 class=tims style=\"font-family:Verdana, Arial; "
             u"font-size:9px;\">Processed in {$time_exec} s, {$num_rs} queries, {$num_cache} cache. "
             u"{$copyright}</td></tr>\r\n</table>\r\n</center>\r\n</body></html>";
  }
  footer = tpl_disp(footer, u"time_exec", CStr(Variant(time_exec())));
  footer = tpl_disp(footer, u"num_rs", NumText(query_count));
  footer = tpl_disp(footer, u"num_cache", NumText(cache_count()));
  footer = tpl_disp(footer, u"copyright", copyright);
  if (response_) response_->Write(footer);
}

Text CMS_Main::sys_help(const Text& strkey, const Text& strtitle) {
  Text help = tpl_sys(u"common", u"manage", u"sys_help");
  if (InStr(help, u"{$title}", TextCompare) == 0 || InStr(help, u"{$key}", TextCompare) == 0) {
    return u"[System Help Error]";
  }
  Text title = strtitle;
  if (title.empty()) title = lang(u"module", u"sys_help", u"no");
  if (title.empty()) title = u"System Help";
  help = tpl_disp(help, u"key", strkey);
  return tpl_disp(help, u"title", title);
}

}  // namespace zelkor
