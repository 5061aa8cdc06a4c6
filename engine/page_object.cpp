// The page object's lifecycle and its simple properties.
#include <cstdio>
#include <cstdlib>

#include "engine/cms_main.h"
#include "host/clock.h"
#include "host/datetime.h"

namespace zelkor {

using namespace host;

namespace {

// Ties the host's request, response, server, session and application objects to one page and lets
// them go when it ends. OnStartPage has to run first: it stores the references and sets the date
// and time texts that the page reuses. In between, the getters answer from plain fields, from
// slots of common_data, or from server variables through web_server, on which the address builders
// rest. OnEndPage finishes the cookies, closes the database connection, ends the response and
// drops the references.
const char16_t kEdition[] = u"Zelkor CMS 3";
const char16_t kSupport[] = u"Powered by Zelkor CMS";

}  // namespace

CMS_Main::CMS_Main() = default;
CMS_Main::~CMS_Main() = default;

void CMS_Main::OnStartPage(ScriptingContext& context) {
  context_ = &context;
  request_ = context.Request();
  response_ = context.Response();
  server_ = context.Server();
  session_ = context.Session();
  application_ = context.Application();
  released_ = false;

  // The public variables and page fields start at their defaults, given
  // where engine/cms_main.h declares them: one object serves one page.
  time_start = Timer();
  // The clock is read once and split, so the date and time texts can't straddle midnight. No zero
  // padding is added here: 7 March 2024, 09:05:02 is joined as 2024-3-7 9:5:2, so these texts must
  // not be compared as strings to order them.
  const DateParts p = SplitDate(Now());
  time_today_ = NumText(p.year) + u"-" + NumText(p.month) + u"-" + NumText(p.day);
  time_now_ = time_today_ + u" " + NumText(p.hour) + u":" + NumText(p.minute) + u":" + NumText(p.second);
  script_name = request_->ServerVariables(u"script_name");
}

void CMS_Main::OnEndPage() {
  // A second call, or a call without a preceding OnStartPage, does nothing. Past this point
  // response_ is known to be set.
  if (released_ || !response_) return;
  if (cookies_written) {
    // The response's expiry word: the one this page wrote, else the one the
    // browser sent (the response cookie starts from the request's subkeys),
    // so that a sign-in's word holds from its own response on.
    cookies_expires(Trim(response_->Cookies(site_prefix).Key(u"iscookies")));
    cookies_path(Text());
  }
  // The cookie work above needs response_, so it comes before End and before the references are
  // reset.
  conn_close();
  response_->End();
  request_.reset();
  response_.reset();
  server_.reset();
  session_.reset();
  application_.reset();
  context_ = nullptr;
  released_ = true;
}

// An empty value leaves the setting as it was, and an unknown target name is ignored. Target names
// match in any letter case.
void CMS_Main::set_web(const Text& strt, const Text& strvalue) {
  if (strvalue.empty()) return;
  const Text target = LCase(strt);
  if (target == u"cookies") {
    site_prefix = strvalue;
  } else if (target == u"common") {
    common_dir = EndsWith(strvalue, u"/") ? strvalue : strvalue + u"/";
  } else if (target == u"." || target == u"/") {
    // One value sets both the site prefix and the root directory. For example, "shop" gives the
    // prefix "shop" and the root "/shop/", while "a/b" gives "ab" and "/a/b/". A value made of
    // slashes alone changes neither.
    const Text p = Replace(strvalue, u"/", u"");
    if (p.empty()) return;
    site_prefix = p;
    Text root = strvalue;
    if (!StartsWith(root, u"/")) root = u"/" + root;
    if (!EndsWith(root, u"/")) root += u"/";
    root_dir = root;
  }
}

namespace {

// Gives empty text while the array is not loaded, so the site getters can be called early. The
// slot is not compared with the array's bounds here.
Text SlotText(const Variant& data, int32_t slot) {
  if (!data.is_array()) return Text();
  return CStr(data(slot));
}

}  // namespace

Text CMS_Main::web_name() const { return SlotText(common_data, 1); }
Text CMS_Main::web_url() const { return SlotText(common_data, 2); }
Text CMS_Main::web_email() const { return SlotText(common_data, 3); }
Text CMS_Main::web_cookies() const { return site_prefix; }
Text CMS_Main::web_tit() const { return SlotText(common_data, 100); }
// The three setters pass 1, 2 and 3 to web_set, whereas their getters read slots 100, 101 and 102;
// the two numberings must not be mixed.
void CMS_Main::web_tit(const Variant& value) { web_set(1, value); }
Text CMS_Main::web_tit_fir() const { return SlotText(common_data, 101); }
void CMS_Main::web_tit_fir(const Variant& value) { web_set(2, value); }
Text CMS_Main::web_nsort() const { return SlotText(common_data, 102); }
void CMS_Main::web_nsort(const Variant& value) { web_set(3, value); }
void CMS_Main::page_power(const Text& value) { page_power_ = value; }
bool CMS_Main::page_check() const { return page_check_; }
void CMS_Main::num_space(uint8_t value) { num_space_ = value; }
// CByte raises an error for a width outside 0 to 255 instead of cutting it down.
void CMS_Main::len_width(int16_t value) { len_width_ = CByte(Variant(value)); }

void CMS_Main::len_user_ary(uint8_t value) {
  // A length outside 31 to 200 is ignored and the earlier one stays in force; lens reports it
  // under "user".
  if (value >= 31 && value <= 200) len_user_ary_ = value;
}

Text CMS_Main::redx() { return tpl(u"common", u"redx"); }
Text CMS_Main::ukong() { return tpl(u"common", u"ukong"); }

Text CMS_Main::time_today() const { return time_today_; }
Text CMS_Main::time_now() const { return time_now_; }

float CMS_Main::time_exec() const {
  char buf[64];
  // The elapsed time is rounded to six decimals by printing it and reading the text back.
  std::snprintf(buf, sizeof buf, "%.6f", Timer() - time_start);
  return static_cast<float>(std::strtod(buf, nullptr));
}

Text CMS_Main::web_edition() const { return kEdition; }
Text CMS_Main::web_support() const { return kSupport; }
Text CMS_Main::web_script_name() const { return web_script_name_; }
Text CMS_Main::web_file() const { return web_server(u"url"); }

Text CMS_Main::web_http() const {
  // Just the value "off", in any letter case, selects http; any other answer, even an empty one,
  // selects https.
  return EqualsNoCase(web_server(u"HTTPS"), u"off") ? u"http://" : u"https://";
}

namespace {

Text HostAndPort(const CMS_Main& cms) {
  Text out = cms.web_server(u"server_name");
  const Text port = cms.web_server(u"server_port");
  // Only port 80 is left out, so an https page on port 443 carries ":443" in its address.
  if (port != u"80") out += u":" + port;
  return out;
}

}  // namespace

// A text kept for the application (a data file being evaluated) gets the
// configured site address instead of the request's host.
Text CMS_Main::web_urls() const {
  if (file_evaluation_ > 0) return web_url();
  return web_http() + HostAndPort(*this) + root_dir;
}

Text CMS_Main::web_browse() const { return web_http() + HostAndPort(*this) + web_browse_file(); }

Text CMS_Main::web_browse_file() const {
  request_read();
  Text out = web_server(u"url");
  const Text query = request_ ? request_->QueryStringRaw() : Text();
  if (!query.empty()) out += u"?" + query;
  return out;
}

Text CMS_Main::web_browse_url() const { return server_ ? server_->URLEncode(web_browse_file()) : Text(); }

Text CMS_Main::web_server(const Text& strer) const {
  request_read();
  // Once OnEndPage has dropped the request this yields empty text, which the address methods then
  // build on.
  return request_ ? request_->ServerVariables(strer) : Text();
}

uint8_t CMS_Main::user_space() const { return user_space_; }
uint8_t CMS_Main::user_read() const { return user_read_; }
void CMS_Main::user_read(uint8_t value) { user_read_ = value; }

}  // namespace zelkor
