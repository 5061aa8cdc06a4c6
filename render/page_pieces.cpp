// Page frame pieces written into the response: the framed table, the title
// cell, the navigation bar, the answer to an action and the error blocks.
#include "engine/cms_main.h"
#include "engine/site_origin.h"

namespace zelkor {

using namespace host;

namespace {

// Upper bound on bar_entries; once it is reached, page_bar drops further entries without any sign
// to the caller.
constexpr size_t kBarEntries = 200;

// Characters of a return address that could end the script string or the
// attribute it is written into, percent-encoded.
Text EncodeReturnAddress(const Text& url) {
  // "%" is left as it is, so escapes already in the address survive and a second run changes
  // nothing: a'b becomes a%27b and then stays so.
  Text out;
  out.reserve(url.size());
  for (char16_t c : url) {
    switch (c) {
      case u'"': out += u"%22"; break;
      case u'\'': out += u"%27"; break;
      case u'\\': out += u"%5C"; break;
      case u'<': out += u"%3C"; break;
      case u'>': out += u"%3E"; break;
      case u'\r': out += u"%0D"; break;
      case u'\n': out += u"%0A"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void CMS_Main::page_table(const Text& strt, uint8_t strn) {
  if (!response_) return;
  // "0" closes the table; any other strt opens one and fills the template's "n". strn changes its
  // role with it: the "c" value when opening, and when closing a switch where 1 adds the "ukong"
  // piece.
  if (strt != u"0") {
    Text piece = tpl_sys(u"common", u"page", u"table");
    piece = tpl_disp(piece, u"n", strt);
    piece = tpl_disp(piece, u"c", NumText(strn));
    response_->Write(piece);
    return;
  }
  response_->Write(u"\r\n</table>");
  if (strn == 1) response_->Write(tpl(u"common", u"ukong"));
}

void CMS_Main::page_td(const Text& strer, uint8_t strcol) {
  if (!response_) return;
  Text topic = strer;
  // An empty strer falls back to the page's own values: web(1) while web(18) is empty, otherwise
  // web(17) followed by web(2).
  if (topic.empty()) topic = CStr(web(18)).empty() ? CStr(web(1)) : CStr(web(17)) + CStr(web(2));
  Text piece = tpl_sys(u"common", u"page", u"td");
  piece = tpl_disp(piece, u"col", NumText(strcol));
  piece = tpl_disp(piece, u"topic", topic);
  response_->Write(piece);
}

// Reserved names act as commands and any other name queues an entry, so "pic" and the entries must
// come before the "_null" call that writes the whole bar. Writing does not empty bar_entries; a
// second "_null" writes them again.
void CMS_Main::page_bar(const Text& strname, const Text& strurl) {
  if (!response_) return;
  auto write_top = [this] {
    Text top = tpl_sys(u"common", u"bar", u"top");
    top = tpl_disp(top, u"tit", CStr(web(1)));
    top = tpl_disp(top, u"pic", bar_pic);
    response_->Write(top);
  };
  auto write_end = [this] { response_->Write(tpl_sys(u"common", u"bar", u"end") + tpl(u"common", u"ukong")); };

  if (strname == u"_null") {
    Text cur = u"?" + (request_ ? request_->QueryStringRaw() : Text());
    if (cur == u"?") cur = u"?mod=&action=&";
    // The closing "&" makes the match below end at a parameter boundary: "?mod=a&" is found in
    // "?mod=a&id=1&" but not in "?mod=ab&".
    if (!EndsWith(cur, u"&")) cur += u"&";
    write_top();
    const Text item = tpl_sys(u"common", u"bar", u"item");
    for (const auto& [name, url] : bar_entries) {
      Text mark;
      // Only query-style addresses can be marked as current. Case is ignored, and more than one
      // entry may get the mark, since "?mod=a&" and "?mod=a&id=1&" both match the latter query.
      if (StartsWith(url, u"?")) {
        const Text u = EndsWith(url, u"&") ? url : url + u"&";
        if (InStr(cur, u, TextCompare) > 0) mark = u"s";
      }
      Text piece = tpl_disp(item, u"name", name);
      piece = tpl_disp(piece, u"url", url);
      piece = tpl_disp(piece, u"s", mark);
      response_->Write(piece);
    }
    write_end();
  } else if (strname == u"top") {
    write_top();
  } else if (strname == u"end") {
    write_end();
  } else if (strname == u"pic") {
    bar_pic = strurl.empty() ? web_nsort() : strurl;
  } else {
    if (bar_entries.size() >= kBarEntries) return;
    Text name = strname;
    // An empty name is stored as "(null)", while "tit" stands for web(1) as it is at the time of
    // this call.
    if (name.empty()) name = u"(null)";
    if (name == u"tit") name = CStr(web(1));
    bar_entries.emplace_back(name, strurl.empty() ? Text(u"?mod=&") : strurl);
  }
}

void CMS_Main::page_msg(const Text& strer, const Text& strurl, uint8_t strt) {
  // Disarmed before anything is written: the same post sent again is
  // refused by form_chk.
  form_end();

  // Known result codes are replaced by language texts, "ok_add" through the key "msg_ok_add"; any
  // other strer is shown as given.
  Text message = strer;
  if (strer == u"ok_handle") {
    message = lang(u"common", u"msg_ok_handle");
    message = tpl_disp(message, u"num1", CStr(web(7)));
    message = tpl_disp(message, u"num2", CStr(web(8)));
  } else if (strer == u"no_id") {
    message = tpl_disp(lang(u"common", u"msg_no_id"), u"id", CStr(web(6)));
  } else if (strer == u"no_term" || strer == u"ok_add" || strer == u"ok_edit" || strer == u"ok_update" ||
             strer == u"ok_order" || strer == u"ok_delete") {
    message = lang(u"common", u"msg_" + strer);
  }

  // The caller's address may lead anywhere on the web but runs no script;
  // the visitor's old_url must stay on this site.
  const Text module_address = CStr(web(11));
  const SiteOrigin site = request_ ? RequestOrigin(*request_) : SiteOrigin();
  Text address;
  if (!strurl.empty()) {
    address = ReturnAddress(site, strurl, ReturnCheck::kNoScript, module_address);
  } else {
    const Text old_url = code_query(u"old_url");
    address = old_url.empty() ? module_address : ReturnAddress(site, old_url, ReturnCheck::kOwnSite, module_address);
  }
  // Encoding comes after the choice, so the module address is covered too and both outputs below
  // receive the same form.
  address = EncodeReturnAddress(address);

  if (strt != 0) {
    js_put(message, address, u"0");
    return;
  }
  // Tested only here because the js_put branch does not use response_ in this method; form_end has
  // run in either case.
  if (!response_) return;
  Text piece = tpl_sys(u"common", u"page", u"msg");
  piece = tpl_disp(piece, u"msg", message);
  piece = tpl_disp(piece, u"url", address);
  piece = tpl_disp(piece, u"check_back", lang(u"common", u"msg_check_back"));
  response_->Write(piece);
}

void CMS_Main::page_error(const Text& strer, uint8_t strt) {
  if (!response_) return;
  // strer is itself a template: its marks are filled first, and the finished message then goes
  // into the page block, or into the form block when strt is 0.
  Text message = tpl_disp(strer, u"no_kong", lang(u"common", u"error_no_kong"));
  message = tpl_disp(message, u"is_exist", lang(u"common", u"error_is_exist"));
  message = tpl_disp(message, u"ands", lang(u"common", u"error_ands"));
  Text piece = strt != 0 ? tpl_sys(u"common", u"page", u"error") : tpl_sys(u"common", u"form", u"error");
  piece = tpl_disp(piece, u"msg", message);
  piece = tpl_disp(piece, u"tit", CStr(web(1)));
  piece = tpl_disp(piece, u"tit_fir", CStr(web(2)));
  response_->Write(piece);
}

}  // namespace zelkor
