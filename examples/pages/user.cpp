// Sign-in, sign-out and the member page.
//
// /user/login.asp shows the sign-in form (armed by the form guard, with the
// verification code when the site asks for it on sign-in); its post checks
// the name and password rules, reads the member row and compares the
// password's digest; a good sign-in writes the sign-in cookies (the id, the
// name, the keyed sign-in value of the stored digest and a new sign-in
// key), for the browser's session only unless "Remember me" is ticked.
// Failures count towards the guessing limit; every refusal, the limit's
// included, says the same thing, so that a visitor cannot learn which
// names exist or whether a guess was looked at. A genuine post to
// "?action=logout" signs out; a plain request there only offers the
// button. /user/index.asp is the member's own page.
#include "engine/cms_main.h"
#include "engine/library.h"
#include "engine/member_slots.h"
#include "engine/signin_limiter.h"
#include "examples/pages/frame.h"
#include "host/clock.h"
#include "host/digest.h"

namespace zelkor::examples {

namespace {

constexpr char16_t kRefused[] = u"The name or the password is wrong, or the account cannot sign in.";
// How long "Remember me" keeps the sign-in cookie (a cookie expiry word).
constexpr char16_t kRememberFor[] = u"month";

void WriteLoginForm(CMS_Main& cms, host::Response& out, const Text& name) {
  cms.form_first();
  Text html = u"\r\n<h1>Sign in</h1>\r\n<form name=frm_login class=\"login\" action=\"/user/login.asp\" method=post>"
              u"\r\n<input type=hidden name=_chk value=\"yes\">"
              u"\r\n<p><label>Name: <input type=text name=username size=20 maxlength=20 value=\"" +
              FieldValue(cms, name) +
              u"\"></label></p>\r\n<p><label>Password: <input type=password name=password size=20 maxlength=32>"
              u"</label></p>";
  if (cms.is_valcode()) html += u"\r\n<p>Code: <input type=text name=_valcode size=6> " + cms.val_code(1) + u"</p>";
  html += u"\r\n<p><label><input type=checkbox name=remember value=1> Remember me on this computer</label></p>"
          u"\r\n<p><input type=submit class=btn value=\"Sign in\"></p>\r\n</form>";
  out.Write(html);
}

// The member row of a name and password: its id, name and stored digest;
// false when the rules, the name, the password, a lock or a hidden account
// refuse it.
bool CheckMember(CMS_Main& cms, const Text& name, const Text& pass, Text& id, Text& stored_name, Text& digest) {
  if (!cms.chk_name(name, 1) || !cms.chk_pass(pass, 1)) return false;
  const Variant row = cms.exec_array(u"select top 1 userid,username,u_password,u_lock,u_hidden from db_user where username='" +
                                     cms.code_sql(name) + u"'");
  if (!row.is_array() || row.ubound(1) < 1) return false;
  digest = cms.code_str(row(1, 2));
  if (digest.empty() || !host::SameText(host::LCase(digest), host::LCase(cms.md5(pass, u"32")))) return false;
  if (host::CLng(row(1, 3)) != 0 || host::CLng(row(1, 4)) != 1) return false;
  id = cms.code_str(row(1, 0));
  stored_name = cms.code_str(row(1, 1));
  return true;
}

// Identifies the member just signed in for the rest of this page, as the
// next page does from the cookies: the session's member array starts from
// the id, the name and the sign-in value (its last slot), and is_login
// reads the member row and checks the sign-in value against it.
void IdentifyNow(CMS_Main& cms, const Text& id, const Text& name, const Text& signin) {
  const int32_t last = cms.user_signin_slot();
  Variant member = Variant::Array1(last);
  member(member_slot::kId) = Variant(id);
  member(member_slot::kName) = Variant(name);
  member(last) = Variant(signin);
  cms.session_set(u"user_info", member);
  cms.user_read(0);
  cms.is_login(0);
}

}  // namespace

void LoginPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(Variant(Text(u"Sign in")));
  cms->val_sort(u"login");
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();

  if (cms->code_query(u"action") == u"logout") {
    if (cms->chk(1)) {
      cms->user_login_dispose(u"logout");
      MessagePage(*cms, out, u"You have signed out.", u"/index.asp");
    } else if (cms->isuser()) {
      FrameHead(*cms, out);
      out.Write(u"\r\n<h1>Sign out</h1>\r\n<div>To sign out, use the button: " +
                SignOutButton(u"/user/login.asp?action=logout") + u"</div>");
      FrameFoot(*cms, out);
    } else {
      MessagePage(*cms, out, u"You are not signed in.", u"/index.asp");
    }
    return;
  }
  const bool posted = host::LCase(ctx.Request()->ServerVariables(u"REQUEST_METHOD")) == u"post";
  if (!posted) {
    if (cms->isuser()) {
      MessagePage(*cms, out, u"You are signed in as " + cms->code_html(Variant(cms->user(member_slot::kName))) + u".",
                  u"/user/index.asp");
      return;
    }
    FrameHead(*cms, out);
    WriteLoginForm(*cms, out, Text());
    FrameFoot(*cms, out);
    return;
  }
  if (!host::CBool(cms->form_chk())) {
    FrameHead(*cms, out);
    out.Write(u"\r\n<p class=refused>The form has expired or did not come from this site; please sign in again.</p>");
    WriteLoginForm(*cms, out, Text());
    FrameFoot(*cms, out);
    return;
  }
  const Text name = cms->code_form(u"username");
  const Text pass = ctx.Request()->Form(u"password");
  if (!cms->val_chk()) {
    FrameHead(*cms, out);
    out.Write(u"\r\n<p class=refused>The verification code is wrong.</p>");
    WriteLoginForm(*cms, out, name);
    FrameFoot(*cms, out);
    return;
  }
  cms->val_end();
  Text id, stored_name, digest;
  const SigninAttempt attempt = cms->signin_attempt(u"member", name);
  SigninLimiter& limiter = SigninLimiter::Get();
  const bool refused = limiter.Refused(attempt, host::Now());
  if (refused || !CheckMember(*cms, name, pass, id, stored_name, digest)) {
    if (!refused) limiter.Failed(attempt, host::Now());
    FrameHead(*cms, out);
    out.Write(u"\r\n<p class=refused>" + Text(kRefused) + u"</p>");
    WriteLoginForm(*cms, out, name);
    FrameFoot(*cms, out);
    return;
  }
  limiter.Succeeded(attempt, host::Now());
  cms->session_del(u"user_info");
  cms->cookies_set(u"login_id", Variant(id));
  cms->cookies_set(u"login_username", Variant(stored_name));
  const Text signin = cms->pass_encrypt(Variant(digest));
  cms->cookies_set(u"login_password", Variant(signin));
  cms->user_login_key(host::CLng(Variant(id)));
  // The expiry word of the site cookie from now on: none (the browser's
  // session) unless the member asked to be remembered.
  cms->cookies_set(u"iscookies", Variant(Text(cms->code_form(u"remember") == u"1" ? kRememberFor : u"no")));
  cms->user_login_dispose(u"login");
  IdentifyNow(*cms, id, stored_name, signin);
  MessagePage(*cms, out, u"Welcome, " + cms->code_html(Variant(stored_name)) + u". You are signed in.", u"/index.asp");
}

void MemberPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(Variant(Text(u"Member page")));
  cms->is_login(0);
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();
  if (!cms->isuser()) {
    MessagePage(*cms, out, u"Please sign in first.", u"/user/login.asp");
    return;
  }
  FrameHead(*cms, out);
  const Text name = cms->user(member_slot::kName);
  const uint8_t group = static_cast<uint8_t>(cms->code_int(cms->user(member_slot::kGroup)));
  Text html = u"\r\n<h1>" + cms->code_html(Variant(name)) + u"</h1>\r\n<table class=\"member\">"
              u"<tr><td>Group</td><td>" + cms->code_html(cms->user_group(u"name", group)) +
              u"</td></tr>\r\n<tr><td>Rank</td><td>" + cms->user_rank(Variant(cms->user(member_slot::kRank))) +
              u"</td></tr>\r\n<tr><td>" + cms->web_unit() + u"</td><td>" + cms->user(member_slot::kEmoney) +
              u"</td></tr>\r\n<tr><td>Integral</td><td>" + cms->user(member_slot::kIntegral) +
              u"</td></tr>\r\n<tr><td>Experience</td><td>" + cms->user(member_slot::kExp) + u"</td></tr>\r\n</table>";
  const int32_t box = cms->user_mail_check(name, 1);
  html += u"\r\n<h2>Site mail</h2>";
  if (box == -1) html += u"\r\n<p>Your group receives no site mail.</p>";
  if (box == -2) html += u"\r\n<p class=refused>Your mailbox is full.</p>";
  const Variant mails = cms->exec_array(
      u"select m_topic,username,m_tim,m_isread from db_user_mail where m_type=1 and m_username='" +
      cms->code_sql(name) + u"' order by m_tim desc");
  if (!mails.is_array() || mails.ubound(1) < 1) {
    html += u"\r\n<p>No mail.</p>";
  } else {
    html += u"\r\n<table class=\"mail\"><tr><th>Subject</th><th>From</th><th>Sent</th></tr>";
    for (int32_t r = 1; r <= mails.ubound(1); ++r) {
      const bool unread = host::CLng(mails(r, 3)) == 0;
      html += u"\r\n<tr" + Text(unread ? u" class=\"new\"" : u"") + u"><td>" + cms->code_html(mails(r, 0)) +
              u"</td><td>" + cms->user_view(cms->code_str(mails(r, 1))) + u"</td><td>" +
              cms->code_html(mails(r, 2)) + u"</td></tr>";
    }
    html += u"\r\n</table>";
  }
  html += u"\r\n<div>" + SignOutButton(u"/user/login.asp?action=logout") + u"</div>";
  out.Write(html);
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples

namespace zelkor::examples {

// A member's public profile (/member/user_view.asp?username=...): the face,
// group, rank, honours, points and dates. An unknown or hidden member gets
// the message page.
void MemberViewPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  const Text name = cms->code_query(u"username");
  const bool valid = cms->chk_name(name, 1);
  const Variant row =
      valid ? cms->exec_array(u"select top 1 username,u_groupid,u_rank,u_honor,u_emoney,u_tim,u_last_tim,u_photo,"
                              u"u_photo_w,u_photo_h,u_nickname from db_user where u_hidden=1 and username='" +
                              cms->code_sql(name) + u"'")
            : Variant();
  const bool found = row.is_array() && row.ubound(1) >= 1;
  cms->web_tit(Variant(found ? cms->code_html(row(1, 0)) : Text(u"Member")));
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();
  if (!found) {
    MessagePage(*cms, out, u"There is no such member.", u"/index.asp");
    return;
  }
  FrameHead(*cms, out);
  const uint8_t group = static_cast<uint8_t>(cms->code_int(cms->code_str(row(1, 1))));
  out.Write(u"\r\n<h1>" + cms->web_tit() + u"</h1>\r\n<p class=\"face\">" + cms->user_face(row(1, 7), row(1, 8), row(1, 9)) +
            u"</p>\r\n<table class=\"member\"><tr><td>Nickname</td><td>" + cms->code_html(row(1, 10)) +
            u"</td></tr>\r\n<tr><td>Group</td><td>" + cms->code_html(cms->user_group(u"name", group)) +
            u"</td></tr>\r\n<tr><td>Rank</td><td>" + cms->user_rank(row(1, 2)) + u"</td></tr>\r\n<tr><td>Honours</td><td>" +
            cms->user_honor(row(1, 3)) + u"</td></tr>\r\n<tr><td>" + cms->web_unit() + u"</td><td>" +
            cms->code_html(row(1, 4)) + u"</td></tr>\r\n<tr><td>Member since</td><td>" + cms->code_html(row(1, 5)) +
            u"</td></tr>\r\n<tr><td>Last visit</td><td>" + cms->code_html(row(1, 6)) + u"</td></tr>\r\n</table>");
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples
