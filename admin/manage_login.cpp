// Manager sign-in: the sign-in page, the credential check that fills the
// manager keys of the session, the reader of the signed-in names and the
// event log of the administration pages.
//
// Failed attempts (wrong safe code, no such manager) count towards the
// guessing limit of engine/signin_limiter.h.
#include "engine/cms_main.h"
#include "engine/signin_limiter.h"
#include "host/clock.h"
#include "host/database.h"
#include "host/digest.h"

namespace zelkor {

using namespace host;

namespace {

constexpr int32_t kFieldColumns = 20;  // posted sign-in fields are cut to this
const char16_t* const kManagerKeys[] = {u"manage_user", u"manage_grade", u"manage_popedom", u"manage_username"};

// The text without every occurrence of secret (which is not empty).
Text Masked(const Text& text, const Text& secret) { return Replace(text, secret, u"***"); }

}  // namespace

void CMS_Main::manage_session_renew() {
  if (!session_) return;
  session_->RenewId();
  const Text batch = store_name(u"hde_issued_");
  for (const Text& name : session_->Names()) {
    if (StartsWith(name, batch, TextCompare)) session_->Remove(name);
  }
}

uint8_t CMS_Main::Manage_login(const Text& strusername, const Text& struserpassword, const Text& strvalcode,
                               uint8_t strt) {
  const Text safecode = common(u"manage.safecode");
  if (!chk_name(strusername, 1) || !chk_pass(struserpassword, 1)) return 1;

  // Names match without letter case in the manager table, and so in the
  // limiter's counters.
  const SigninAttempt attempt = signin_attempt(u"manager", strusername);
  SigninLimiter& limiter = SigninLimiter::Get();
  if (limiter.Refused(attempt, Now())) return 3;

  if (strt == 1 && !safecode.empty() && !SameText(md5(strvalcode, u"short"), safecode)) {
    limiter.Failed(attempt, Now());
    return 2;
  }

  // The statement carries the password's digest: the log, the debug echo
  // and an error of the database show "***" in its place.
  const Text digest = md5(struserpassword, u"short");
  const uint8_t debug = isdebug;
  isdebug = 0;
  const Text sql = sql_plus(u"manager", u"username=" + strusername + u"$$$password=" + digest);
  isdebug = debug;
  const Text shown = Masked(sql, digest);
  if (isdebug == 1 && response_) response_->Write(shown + u"<br>\r\n");
  std::shared_ptr<Recordset> set;
  const Text log_before = sql_tmp;
  try {
    set = exec(sql, 1).object_as<Recordset>();
  } catch (const ScriptError& e) {
    sql_tmp = log_before + u"\r\n<br>" + shown;
    throw ScriptError(e.number(), Masked(e.description(), digest), Masked(e.source(), digest));
  }
  sql_tmp = log_before + u"\r\n<br>" + shown;

  if (!set || !set->is_open() || set->eof()) {
    if (set) set->Close();
    limiter.Failed(attempt, Now());
    return 3;
  }
  auto cell = [&](const char16_t* name) {
    const Variant& v = set->field(name);
    return v.is_null() ? Variant(Text()) : v;
  };
  const Variant user = cell(u"user");
  const Variant grade = cell(u"grade");
  const Variant popedom = cell(u"popedom");
  const Text display = CStr(cell(u"username"));
  set->Close();

  // A new session id before the keys go in: an id fixed by someone else
  // never carries a manager.
  manage_session_renew();
  session_set(u"manage_user", user);
  session_set(u"manage_grade", grade);
  session_set(u"manage_popedom", popedom);
  session_set(u"manage_username", display.empty() ? user : Variant(display));
  limiter.Succeeded(attempt, Now());
  return 0;
}

Text CMS_Main::Manage_info(const Text& strer) const {
  return code_str(session_get(strer == u"username" ? u"manage_username" : u"manage_user"));
}

void CMS_Main::sys_event(const Text& strer, uint8_t strtype) {
  Text remark;
  if (!strer.empty()) remark = Replace(Replace(code_sql(strer, 1), u"\n", u""), u"\r", u"");
  const Text query = u"username=" + code_sql(code_str(web(21)), 1) + u"$$$type=" + NumText(strtype) +
                     u"$$$topic=" + code_sql(code_str(web(1)), 1) + u"$$$remark=" + remark + u"$$$ip=" +
                     code_sql(ip_sys(0), 1) + u"$$$sys=" + code_sql(ip_sys(1), 1) + u"$$$tim=" +
                     code_sql(time_now(), 1);
  exec(sql_plus(u"sys_event", query), 0);
}

void CMS_Main::Zelkor_CMS_Manage_login(const Text& struser, const Text& strpass, const Text& strval) {
  // Sign-out only as a genuine post from the site's own pages: a link or
  // a form elsewhere cannot sign the manager out.
  if (code_query(u"action") == u"logout" && chk(1)) {
    // An empty session has nothing to renew: the host need not keep one
    // for every visitor who asks for the sign-out.
    const bool had_items = session_ && session_->Count() > 0;
    for (const char16_t* key : kManagerKeys) session_del(key);
    if (had_items) manage_session_renew();
    sys_error(root_dir, 1);
  }
  if (!code_str(session_get(u"manage_user")).empty()) sys_error(u"Zelkor_CMS.asp", 1);

  if (chk(1)) {
    const Text user = code_admin(Variant(Text(u"username")), kFieldColumns, 0, 1);
    const Text pass = code_admin(Variant(Text(u"password")), kFieldColumns, 0, 1);
    const Text val = code_admin(Variant(Text(u"valcode")), kFieldColumns, 0, 1);
    const uint8_t result = Manage_login(user, pass, val, 1);
    web_set(1, lang(u"common", u"tit_manage"));
    web_set(21, user);
    switch (result) {
      case 1:
        js_put(lang(u"common", u"err_user_pass"), u"back", u"0");
        break;
      case 2: {
        const Text text = lang(u"common", u"err_valcode");
        js_put(text, u"back", u"0");
        sys_event(text, 0);
        break;
      }
      case 3: {
        const Text text = lang(u"common", u"err_user_pass");
        sys_event(text, 0);
        js_put(text, u"back", u"0");
        break;
      }
      default:
        sys_event(lang(u"common", u"manage_login"), 0);
        sys_error(u"Zelkor_CMS.asp", 1);
    }
    return;
  }

  Text form = tpl_sys(u"common", u"manage", u"page_login");
  form = tpl_disp(form, u"username", struser);
  form = tpl_disp(form, u"password", strpass);
  form = tpl_disp(form, u"valcode", strval);
  form += u"\r\n<!-- \r\n" + web_edition() + u"\r\nProcessed in " + CStr(Variant(time_exec())) + u" s, " +
          NumText(query_count) + u" queries, " + NumText(cache_count()) + u" cache\r\n -->";
  if (response_) response_->Write(form);
}

}  // namespace zelkor
