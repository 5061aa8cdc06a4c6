/*
 * Builds the HTML that surrounds a page's own content. A page sets its title, calls FrameHead,
 * writes its content and ends with FrameFoot; the div opened for the content by the first is
 * closed by the last. FrameHead draws on FieldValue for the search box and on MemberBox, which in
 * turn embeds SignOutButton. MessagePage runs the whole sequence itself, so it takes the place of
 * the other two calls.
 */
#include "examples/pages/frame.h"

#include "engine/member_slots.h"

namespace zelkor::examples {

namespace {
constexpr uint8_t kMailNew = 18;  // member slot: unread site mail
}  // namespace

Text MemberBox(CMS_Main& cms) {
  if (!cms.isuser()) {
    return u"<div class=\"member\">Welcome, guest. <a href=\"/user/login.asp\">Sign in</a></div>";
  }
  // The name is coded once here, before it joins the markup.
  const Text name = cms.code_html(Variant(cms.user(member_slot::kName)));
  Text box = u"<div class=\"member\">Welcome back, <a href=\"/user/index.asp\">" + name + u"</a>. " +
             cms.user(member_slot::kEmoney) + u" " + cms.web_unit() + u" &middot; " +
             cms.user_rank(Variant(cms.user(member_slot::kRank)));
  const Text mail = cms.user(kMailNew);
  // The slot holds text, so both "" and "0" mean no mail; "3" gives the link "3 new mail".
  if (!mail.empty() && mail != u"0") {
    box += u" &middot; <a href=\"/user/index.asp\" class=\"mail\">" + mail + u" new mail</a>";
  }
  box += u" &middot; " + SignOutButton(u"/user/login.asp?action=logout");
  return box + u"</div>";
}

// action and id go into the attributes uncoded, so callers must pass text that is already fit for
// HTML.
Text SignOutButton(const Text& action, const Text& id, bool plain) {
  const Text form_style = plain ? Text(u" style=\"display:inline;margin:0\"") : Text();
  const Text button_style = plain ? Text(u" style=\"background:none;border:0;padding:0;font:inherit;color:inherit;"
                                         u"text-decoration:underline;cursor:pointer\"")
                                  : Text();
  return u"<form class=\"signout\" action=\"" + action + u"\" method=post" + form_style +
         u"><input type=hidden name=_chk value=\"yes\"><button type=submit class=\"link\"" +
         (id.empty() ? Text() : u" id=\"" + id + u"\"") + button_style + u">Sign out</button></form>";
}

Text FieldValue(CMS_Main& cms, const Text& value) {
  // The coder runs first, so the "&" of the entities added here does not pass through it.
  return host::Replace(host::Replace(cms.code_input_text(Variant(value)), u"<", u"&lt;"), u">", u"&gt;");
}

void FrameHead(CMS_Main& cms, host::Response& out) {
  // Title and site name are not coded here; a page whose title comes from stored text codes it
  // beforehand, as DownViewPage does.
  Text head = u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gb2312\">\r\n<title>" + cms.web_tit() +
              u" - " + cms.web_name() +
              u"</title>\r\n<link rel=\"stylesheet\" href=\"/style/site.css\">\r\n"
              u"<link rel=\"icon\" href=\"/favicon.ico\">\r\n</head>\r\n<body>\r\n<div class=\"top\">"
              u"<a href=\"/index.asp\" class=\"home\">" + cms.web_name() + u"</a>\r\n<ul class=\"nav\">";
  for (const char16_t* c : kChannels) {
    head += u"<li><a href=\"/" + Text(c) + u"/list.asp\">" + cms.channel_item(c, u"name") + u"</a></li>";
  }
  // The keyword of the current request is put back into the box, so it stays visible on the
  // results page.
  head += u"</ul>\r\n<form class=\"search\" action=\"/search.asp\" method=get>"
          u"<input type=text name=keyword size=16 value=\"" +
          FieldValue(cms, cms.code_search(u"keyword", 2)) +
          u"\"> <input type=submit value=\"Search\"></form>\r\n" + MemberBox(cms) + u"\r\n</div>\r\n<div class=\"main\">";
  out.Write(head);
}

void FrameFoot(CMS_Main& cms, host::Response& out) {
  out.Write(u"\r\n</div>\r\n<p class=\"footer\"><a href=\"/contact.asp\">" + cms.lang(u"common", u"contact") +
            u"</a> &middot; <a href=\"/demo/flags.asp\">Flag expressions</a> &middot; " + cms.tpl(u"copyright") +
            u"</p>\r\n</body>\r\n</html>");
}

// The caller must not have written the head already and should return afterwards, because the
// document is closed here.
void MessagePage(CMS_Main& cms, host::Response& out, const Text& msg, const Text& url) {
  FrameHead(cms, out);
  cms.page_msg(msg, url, 0);
  FrameFoot(cms, out);
}

}  // namespace zelkor::examples
