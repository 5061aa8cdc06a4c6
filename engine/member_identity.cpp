// Member identity: who the visitor is. The member array lives in the
// session; it is made from the sign-in cookies on the first page of a
// session and re-read from the database once per visit interval (or when
// the member is on the statistics row's update list), which also credits
// minutes online, rank and points.
#include <algorithm>
#include <cmath>

#include "engine/cms_main.h"
#include "engine/member_slots.h"
#include "host/datetime.h"
#include "host/digest.h"

namespace zelkor {

using namespace host;

namespace {

constexpr int32_t kPageSlotFlags = 25;  // web(25)
constexpr size_t kKeyBytes = 16;        // drawn for each sign-in key
constexpr size_t kKeyLength = 64;       // longest key cookie looked at
// The column value of a member who signed out: no key matches it.
constexpr char16_t kSignedOut[] = u"-";

// What the member row keeps of a sign-in key: its SHA-256 in hex.
Text KeyDigest(const Text& key) { return HexText(Sha256(ToUtf8(key))); }

}  // namespace

// ---- identification ----

void CMS_Main::user_load(uint8_t strt) {
  if (!cookies_on || user_read_ == 2) return;
  isuser_ = true;
  user_read_ = 1;
  const Variant stored = session_get(u"user_info");
  if (stored.is_array()) {
    user_data = stored;
    const Text name = code_str(user_data(member_slot::kName));
    if (user_space_ == 0 && strt == 0) {
      const Variant listed = web_config(u"update_user", u"sea=" + name);
      if (!(listed.type() == VarType::Boolean && CBool(listed))) {
        // Identified from the session alone; the member flags go to their
        // page slot as on the visit's first page.
        web_set(kPageSlotFlags, user_data(member_slot::kFlags));
        return;
      }
    }
  } else {
    user_data = Variant::Array1(len_user_ary_ + 1);
    user_data(0) = cookies_get(u"login_id");
    user_data(member_slot::kName) = cookies_get(u"login_username");
    const Text signin = code_str(cookies_get(u"login_password"));
    user_data(len_user_ary_ + 1) = signin;
    if (!is_int(user_data(0), 1) || !chk_name(code_str(user_data(member_slot::kName)), 1) || signin.empty() ||
        !user_login_key_valid()) {
      user_guest();
      if (!signin.empty()) user_login_clear(0);
      return;
    }
  }
  web_config(u"update_user", u"del=" + code_str(user_data(member_slot::kName)));
  user_load_data();
}

void CMS_Main::user_load_data() {
  user_read_ = 2;
  const int32_t last = len_user_ary_ + 1;
  // The id goes into a bare placeholder: only a whole number is sent.
  const Text id = is_int(user_data(0), 1) ? NumberText(CDbl(user_data(0))) : Text();
  const Text sql = id.empty() ? Text() : sql_plus(u"user", u"userid=" + id);
  const Variant table = sql.empty() ? Variant() : exec_array(sql);
  const Text signin = code_str(user_data(last));
  if (!table.is_array() || signin.empty() || !SameText(signin, pass_encrypt(table(1, last)))) {
    user_guest();
    session_del(u"user_info");
    user_login_clear(0);
    return;
  }

  for (int32_t i = 1; i <= len_user_ary_; ++i) user_data(i) = table(1, i);
  user_data(member_slot::kPhoto) = user_face(table(1, member_slot::kPhoto), table(1, last + 1), table(1, last + 2));

  double today = 0;
  double now = 0;
  ParseDate(time_today_, today);
  ParseDate(time_now_, now);

  // A timed membership whose end day has come.
  if (NumberOrZero(user_data(member_slot::kTimed)) == 1 && IsDate(user_data(member_slot::kTimedDay)) &&
      NumberOrZero(user_data(member_slot::kTimedEnded)) == 0 && DateDiff(u"d", today, CDate(user_data(member_slot::kTimedDay))) < 1) {
    user_data(member_slot::kTimedEnded) = 1;
    const Text timed = sql_plus(u"user_timed.istimed", u"userid=" + id);
    if (!timed.empty()) exec(timed);
  }

  user_group_member(user_data(member_slot::kGroup));

  // Minutes online since the last visit step, at most the time since the
  // previous visit mark.
  if (user_group_config(31) == u"1" && user_space_ == 2 && IsDate(user_data(member_slot::kLastTime))) {
    const int64_t since_step = DateDiff(u"n", CDate(user_data(member_slot::kLastTime)), now);
    const int64_t u = std::min<int64_t>(since_step, visit_seconds / 60);
    if (u > 0) {
      const double minutes = static_cast<double>(u);
      user_data(member_slot::kOnlines) = NumberOrZero(user_data(member_slot::kOnlines)) + minutes;
      user_data(member_slot::kOnline) = NumberOrZero(user_data(member_slot::kOnline)) + minutes;

      double rank = std::trunc(NumberOrZero(user_data(member_slot::kRank)));
      const double next = rank + 1;
      if (rank < rank_max && NumberOrZero(user_data(member_slot::kOnlines)) > 60.0 * rank_radix * (next * next + next)) {
        rank = next;
        user_data(member_slot::kRank) = rank;
      }

      const double a = code_int(user_group_config(32)) * minutes;
      const double b = code_int(user_group_config(33)) * minutes;
      const double c = code_int(user_group_config(34)) * minutes;
      const double d = code_int(user_group_config(35)) * minutes;
      user_data(member_slot::kEmoney) = NumberOrZero(user_data(member_slot::kEmoney)) + a;
      user_data(member_slot::kIntegral) = NumberOrZero(user_data(member_slot::kIntegral)) + b;
      user_data(member_slot::kExp) = NumberOrZero(user_data(member_slot::kExp)) + c;
      user_data(member_slot::kStrength) = NumberOrZero(user_data(member_slot::kStrength)) + d;

      const Text online = sql_plus(u"user_online", u"userid=" + id + u"$$$minute=" + NumberText(minutes) +
                                                      u"$$$rank=" + NumberText(rank) + u"$$$emoney=" +
                                                      NumberText(a) + u"$$$integral=" + NumberText(b) +
                                                      u"$$$exp=" + NumberText(c) + u"$$$strength=" + NumberText(d));
      if (!online.empty()) exec(online);
    }
  }

  web_set(kPageSlotFlags, user_data(member_slot::kFlags));
  session_set(u"user_info", user_data);
  isuser_ = true;
}

void CMS_Main::user_guest() {
  isuser_ = false;
  user_data = Variant();
  // A guest's group: id 0 and row 0, as for a page without a member.
  user_group_id = 0;
  user_group_index = 0;
}

// ---- sign-in page, sign-in and sign-out ----

void CMS_Main::is_login(uint8_t strt) {
  user_load(1);
  if (isuser_ || strt == 0) return;
  Text target = dirs(u"passport", 1);
  if (strt == 1) {
    target += u"?action=login&url=" + web_browse_url();
  } else {
    session_set(u"old_url", web_browse_file());
  }
  sys_error(target, 1);
}

// The sign-in key of the cookie against the one of the member row: a row
// that holds none (no sign-in since the column came) asks for none.
bool CMS_Main::user_login_key_valid() {
  const Text sql = u"select u_signin from db_user where userid=" + NumberText(CDbl(user_data(0)));
  const Variant table = exec_array(sql);
  if (!table.is_array()) return true;  // no such member: the row read refuses it
  const Text stored = code_str(table(1, 0));
  if (stored.empty()) return true;
  const Text key = code_str(cookies_get(u"login_key"));
  return !key.empty() && Len(key) <= static_cast<int32_t>(kKeyLength) && SameText(stored, KeyDigest(key));
}

void CMS_Main::user_login_key(int32_t struserid) {
  const Text key = HexText(SecretBytes(kKeyBytes));
  exec(u"update db_user set u_signin='" + KeyDigest(key) + u"' where userid=" + NumText(struserid));
  cookies_set(u"login_key", Variant(key));
}

void CMS_Main::user_login_clear(uint8_t strtype) {
  if (strtype == 1) {
    uint8_t seconds = 5;
    cookies_load(seconds);
  }
  cookies_set(u"login_id", Text());
  cookies_set(u"login_password", Text());
}

void CMS_Main::user_login_dispose(const Text& strer) {
  const Text what = LCase(strer);
  auto lower = [this](const char16_t* name) {
    const int32_t n = CLng(web_config(name));
    web_config(name, std::max(0, n - 1));
  };
  if (what == u"login") {
    const Text guest = code_str(cookies_get(u"guest_name"));
    if (!guest.empty() && IsNumeric(Variant(guest))) {
      const Text sql = sql_plus(u"online_delete.delete_guest", u"username=" + code_sql(guest, 1));
      if (!sql.empty()) exec(sql);
      cookies_del(u"guest_name");
      lower(u"num_online");
    }
    session_del(u"time_space");
    // A new session id before the member is taken from the cookies: an id
    // fixed by someone else never carries the member.
    if (session_) session_->RenewId();
  } else if (what == u"logout") {
    Variant stored = session_get(u"user_info");
    if (!stored.is_array()) {
      if (!isuser_) return;
      stored = user_data;
    }
    user_login_clear(1);
    if (stored.is_array() && is_int(stored(0), 1)) {
      const Text id = NumberText(CDbl(stored(0)));
      // The row's key goes when it is this visitor's (or there is none), so
      // that a saved copy of the cookie signs in no more; a key of a later
      // sign-in elsewhere stays.
      const Text key = code_str(cookies_get(u"login_key"));
      const Text mine = key.empty() || Len(key) > static_cast<int32_t>(kKeyLength)
                            ? Text()
                            : u" or u_signin='" + KeyDigest(key) + u"'";
      exec(u"update db_user set u_signin='" + Text(kSignedOut) + u"' where userid=" + id +
           u" and (u_signin is null or u_signin=''" + mine + u")");
      cookies_set(u"login_key", Text());
      const Text sql = sql_plus(u"online_delete.delete_user", u"userid=" + id);
      if (!sql.empty()) exec(sql);
    }
    lower(u"num_online");
    lower(u"num_online_user");
    session_del(u"time_space");
    session_del(u"user_info");
    if (session_) session_->RenewId();
    user_guest();
  }
}

// ---- read members ----

int32_t CMS_Main::userid(const Text& struser, int32_t struserid) {
  if (struserid <= 0 && !chk_name(struser, 1)) return 0;
  const Text sql = sql_plus(u"user_query.username",
                            u"userid=" + NumText(struserid) + u"$$$username=" + code_sql(struser, 1));
  const Variant table = exec_array(sql);
  if (!table.is_array()) return 0;
  return IsNumeric(table(1, 0)) ? CLng(table(1, 0)) : 0;
}

Text CMS_Main::username(int32_t struserid, const Text& struser) {
  if (struserid <= 0 && !chk_name(struser, 1)) return Text();
  const Text sql = sql_plus(u"user_query.userid",
                            u"userid=" + NumText(struserid) + u"$$$username=" + code_sql(struser, 1));
  const Variant table = exec_array(sql);
  if (!table.is_array() || table.ubound(2) < 1) return Text();
  return code_str(table(1, 1));
}

bool CMS_Main::isuser() const { return isuser_; }

bool CMS_Main::isadmin() const {
  return isuser_ && user_data.is_array() && NumberOrZero(user_data(member_slot::kGrade)) == 10;
}

Text CMS_Main::user(uint8_t strnum, const Text& strvalue) {
  request_read();
  if (!isuser_ || !user_data.is_array() || strnum > user_data.ubound(1)) return Text();
  if (strvalue.empty()) return code_str(user_data(strnum));
  user_data(strnum) = strvalue;
  session_set(u"user_info", user_data);
  return Text();
}

bool CMS_Main::user_timed() const {
  return isuser_ && user_data.is_array() && NumberOrZero(user_data(member_slot::kTimed)) == 1 &&
         NumberOrZero(user_data(member_slot::kTimedEnded)) == 0;
}

uint8_t CMS_Main::user_signin_slot() const { return static_cast<uint8_t>(len_user_ary_ + 1); }

}  // namespace zelkor
