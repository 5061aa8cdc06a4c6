// Member mail, avatar and member links: whether a member can receive site
// mail, storing one, the avatar tag and the links to a member's profile
// page.
#include <cmath>

#include "engine/cms_main.h"
#include "engine/site_origin.h"
#include "host/database.h"

namespace zelkor {

using namespace host;

namespace {

constexpr uint8_t kMailCapacitySetting = 36;  // group setting: mails a mailbox holds
constexpr uint8_t kDefaultCut = 8;            // display columns of a cut name (strn 1)

// A value read as a whole number (halves to even); 0 for one that is none.
double WholeOf(const Variant& v) {
  if (v.is_empty() || v.is_null() || v.is_array() || v.is_object() || !IsNumeric(v)) return 0;
  return RoundHalfEven(CDbl(v));
}

}  // namespace

void CMS_Main::exec_named(const Text& strkey, const Text& strquery) {
  const Text sql = sql_plus(strkey, strquery);
  if (!sql.empty()) exec(sql);
}

// ---- site mail ----

int32_t CMS_Main::user_mail_check(const Text& strusername, uint8_t strt) {
  if (!chk_name(strusername, 1)) return 0;
  const Text name = code_sql(strusername, 1);
  const Text sql = sql_plus(u"user_info.username", u"username=" + name);
  if (sql.empty()) return 0;
  auto set = exec(sql, 1).object_as<Recordset>();
  if (!set || !set->is_open()) return 0;
  if (set->eof()) {
    set->Close();
    return 0;
  }
  const double id = WholeOf(set->field(u"userid"));
  const Variant group = WholeOf(set->field(u"groupid"));
  set->Close();

  if (strt != 0) {
    // A group id outside 0..255 fails here as the Byte parameter demands.
    const double capacity = WholeOf(Variant(user_group_config(kMailCapacitySetting, CByte(group))));
    if (capacity < 1) return -1;
    const Text count_sql = sql_plus(u"user_mail_count", u"username=" + name);
    const double count = count_sql.empty() ? 0 : RoundHalfEven(exec_num(count_sql));
    if (count >= capacity) return -2;
  }
  return CLng(Variant(id));
}

int32_t CMS_Main::user_mail_send(const Text& strsenduser, const Text& strusername, const Text& strtopic,
                                 const Text& strremark, const Text& strtim, uint8_t strischeck, uint8_t strissys,
                                 uint8_t strtype, uint8_t strisread, uint8_t strisnew) {
  if (strischeck == 9) strischeck = 2;
  if (!chk_name(strsenduser, 1)) return 0;

  int32_t recipient_id = 0;
  if (strischeck != 0) {
    const int32_t answer = user_mail_check(strusername, static_cast<uint8_t>(strischeck - 1));
    if (answer < 1) return answer;
    recipient_id = answer;
  } else if (!chk_name(strusername, 1)) {
    return 0;
  }

  const Text tim = IsDate(Variant(strtim)) ? strtim : time_now_;
  if (strtype == 9) strtype = 1;
  if (strisread == 9) strisread = 0;
  if (strissys == 9) strissys = 0;

  // The visitor's texts go last, the remark at the very end: a value is
  // never scanned for the placeholders of the parameters before it, so an
  // "@type" inside a mail is not replaced by a number.
  const Text params = u"username=" + code_sql(strsenduser, 1) + u"$$$musername=" + code_sql(strusername, 1) +
                      u"$$$muserid=" + NumText(recipient_id) + u"$$$tim=" + code_sql(tim, 1) +
                      u"$$$type=" + NumText(strtype) + u"$$$isread=" + NumText(strisread) +
                      u"$$$issys=" + NumText(strissys) + u"$$$isnew=" + NumText(strisnew) +
                      u"$$$topic=" + code_sql(strtopic, 1) + u"$$$remark=" + code_sql(strremark, 1);
  exec_named(u"user_mail_send", params);
  if (datatype_ == 0) exec_named(u"user_mail_send.mailnew", u"musername=" + code_sql(strusername, 1));
  return 1;
}

// ---- avatar and profile links ----

Text CMS_Main::user_face(const Variant& strface, const Variant& strwid, const Variant& strhei) const {
  const Text face = code_str(strface);
  if (face.empty() || !IsNumeric(strwid) || !IsNumeric(strhei)) return Text();
  Text url;
  if (face.front() == u'$') {
    url = dirs(u"img", 1) + u"face/" + face.substr(1);
  } else if (face.front() == u'#') {
    url = dirs(u"upload", 1) + u"face/" + face.substr(1);
  } else {
    // A stored address of its own: http(s) or without a scheme, never
    // javascript: or data:.
    url = ReturnAddress(SiteOrigin(), face, ReturnCheck::kNoScript, Text());
    if (url.empty()) return Text();
  }
  return u"<img border=0 src=\"" + HtmlData(url) + u"\" width=" + CStr(strwid) + u" height=" + CStr(strhei) +
         u">";
}

Text CMS_Main::user_view(const Text& struser, uint8_t strn) const {
  if (struser.empty()) return u"<font class=gray>-----</font>";
  const Text shown = strn == 0 ? struser : code_cuted(struser, strn == 1 ? kDefaultCut : strn, u"..");
  const Text encoded = server_ ? server_->URLEncode(struser) : UrlEncode(struser);
  return u"<a href=\"" + dirs(u"member", 1) + u"user_view.asp?username=" + encoded +
         u"\" class=h_user target=_blank>" + HtmlData(shown) + u"</a>";
}

Text CMS_Main::user_viewid(const Text& strid, const Text& strname, uint8_t strn) const {
  if (strid.empty()) return Text();
  Text shown = strid;
  if (!strname.empty()) shown = strn == 0 ? strname : code_cuted(strname, strn == 1 ? kDefaultCut : strn, u"..");
  const Text id = server_ ? server_->URLEncode(strid) : UrlEncode(strid);
  return u"<a href=\"" + dirs(u"member", 1) + u"user_view.asp?userid=" + id +
         u"\" class=h_user target=_blank>" + HtmlData(shown) + u"</a>";
}

Text CMS_Main::user_views(const Text& strer, const Text& strno) const {
  if (strer.empty()) return u"<font class=gray>" + strno + u"</font>";
  Text html;
  bool first = true;
  // Split drops nothing between separators: an empty name shows the
  // placeholder of user_view.
  for (const Text& name : Split(strer, u",")) {
    if (!first) html += u" ";
    html += user_view(name, 0);
    first = false;
  }
  return html;
}

}  // namespace zelkor
