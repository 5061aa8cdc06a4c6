// Member identity on a copy of the example site, as a visitor's sequence of
// pages: sign-in by cookie, the session's member array, re-reads with
// minutes online, rank and points, wrong sign-in values, sign-in and
// sign-out follow-ups and the look-ups by name and id.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/site_fixture.h"
#include "host/codepage.h"
#include "host/database.h"
#include "host/digest.h"
#include "host/files.h"

namespace zelkor {
namespace {

using host::CStr;
using host::HostResponse;
using host::ScriptingContext;
using host::Visitor;

// Written as hex digits in the settings. SignIn turns them into 16 bytes before using them as the
// key.
const Text kSecret = u"00112233445566778899aabbccddeeff";
const char kStoredPassword[] = "e14fcd72fc01736928c70c08a0328de5";  // every seed member's
// The start time set by the fixture, in the engine's form without leading zeros. Expected
// statements are compared as text, so the form matters.
const Text kNow0 = u"2006-10-1 9:30:0";

// The column order fixes the numbers used with user(n): userid is 0, username 1, u_rank 21,
// u_onlines 22, u_timed_e 27 and u_password 39. Moving a column shifts the slots after it.
Text UserSql(const Text& id) {
  return u"select top 1 userid,username,u_groupid,u_grade,u_power,u_lock,u_bbs_mod,u_email,u_hidden,u_honor,"
         u"u_popedom,u_emoney,u_money,u_integral,u_exp,u_strength,u_prestige,u_bbs_counter,u_mail_new,"
         u"u_login_num,u_blog,u_rank,u_onlines,u_online,u_credit_good,u_credit_bad,u_timed,u_timed_e,"
         u"u_timed_tim,u_last_tim,u_last_ip,u_tim,u_photo,u_nickname,u_realname,u_sex,u_birthday,u_company,"
         u"u_address,u_password,u_photo_w,u_photo_h,u_ip from db_user where userid=" +
         id + u" and u_hidden=1";
}

// The look-up of the member row's sign-in key, before the row is read
// for a visitor known by the cookie alone.
Text KeySql(const Text& id) { return u"select u_signin from db_user where userid=" + id; }

// The statements of a page as sql_tmp logs them.
Text Log(const std::vector<Text>& statements) {
  // The separator stands before each statement, so an empty list gives an empty text and the log
  // of the first few statements is a prefix of the whole log.
  Text out;
  for (const Text& s : statements) out += u"\r\n<br>" + s;
  return out;
}

// The online step of a member page titled "Home" in the channel article.
std::vector<Text> FirstListing(const Text& id, const Text& name, const Text& now) {
  // Both look-ups, by id with name and by id alone, find no row, so one is inserted. This path
  // also raises u_login_num.
  return {u"select top 1 l_id from db_user_online where userid=" + id + u" and username='" + name + u"'",
          u"select top 1 l_id from db_user_online where userid=" + id,
          u"insert into db_user_online(userid,username,nsort,iid,l_where,l_tim_login,l_tim_end,l_ip,l_sys) values(" +
              id + u",'" + name + u"','article',0,'Home','" + now + u"','" + now + u"','127.0.0.1','')",
          u"update db_sys_config set [counter]=[counter]+1",
          u"update db_user set u_login_num=u_login_num+1,u_last_ip='127.0.0.1',u_last_tim='" + now +
              u"' where userid=" + id,
          u"update db_sys_config set [counter]=[counter]+1"};
}

std::vector<Text> Refresh(const Text& id, const Text& name, const Text& now) {
  // The same two look-ups find a row, which is updated in place. u_login_num stays as it was and
  // the site counter rises once, not twice.
  return {u"select top 1 l_id from db_user_online where userid=" + id + u" and username='" + name + u"'",
          u"select top 1 l_id from db_user_online where userid=" + id,
          u"update db_user_online set nsort='article',iid=0,l_where='Home',l_tim_end='" + now +
              u"' where userid=" + id,
          u"update db_user set u_last_ip='127.0.0.1',u_last_tim='" + now + u"' where userid=" + id,
          u"update db_sys_config set [counter]=[counter]+1"};
}

std::vector<Text> Concat(std::vector<Text> a, const std::vector<Text>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MemberTest : public test::SiteTest {
 protected:
  struct Page {
    // Copied before the check runs, so statements that the check itself causes are not in it.
    Text sql;  // the page's statement log after its start
    Text out;  // what the page's check returned
    HostResponse response;
  };
  using Check = std::function<Text(CMS_Main&)>;

  // The secret written here must be the one SignIn uses, or every cookie made by the tests would
  // be refused. A fresh database gives each test the unchanged seed rows.
  MemberTest() {
    FreshDatabase();
    ini_.key(u"Manage", u"signin_secret", kSecret);
    clock_->Set(Date(2006, 10, 1, 9, 30, 0));  // the seed row's day: no daily roll
  }

  // The application's first page loads the statistics row.
  void WarmUp() {
    // A separate visitor is used so that the visitor under test keeps an untouched session, and
    // the one-time statement for the statistics row stays out of his log.
    Visitor other(site_);
    RunLoaded([](CMS_Main& cms, ScriptingContext&) { cms.Zelkor_CMS_Load_common(); }, "/t.asp", &other);
  }

  // A member page: start, title and channel, the online step, then check.
  Page Member(Visitor& v, const Check& check = nullptr, const Check& before_online = nullptr) {
    Page p;
    p.response = RunLoaded(
        [&](CMS_Main& cms, ScriptingContext&) {
          // Title and channel have to be set before the online step, which writes them to l_where
          // and nsort.
          cms.Zelkor_CMS_Load();
          cms.web_tit(u"Home");
          cms.web_nsort(u"article");
          if (before_online) before_online(cms);
          cms.Zelkor_CMS_Load_Online();
          p.sql = cms.sql_tmp;
          if (check) p.out = check(cms);
        },
        "/t.asp", &v);
    return p;
  }

  // A plain page of another visitor.
  Text Plain(const Check& body) {
    Visitor other(site_);
    Text out;
    RunLoaded(
        [&](CMS_Main& cms, ScriptingContext&) {
          // This page runs neither the member step nor the online step, so with the application
          // warmed up sql_tmp holds just what the body causes.
          cms.Zelkor_CMS_Load_common();
          out = body(cms);
        },
        "/t.asp", &other);
    return out;
  }

  static Text SignIn() {
    std::string key;
    EXPECT_TRUE(host::HexBytes(kSecret, key));
    // The message is the stored password's hex text, not the bytes it spells. The seed members
    // share that password, so one value serves for them all.
    return host::HexText(host::HmacMd5(key, kStoredPassword));
  }

  static void Cookie(Visitor& v, const std::string& id, const std::string& name, const Text& signin) {
    // The subkeys go into a single cookie. Values are not encoded here, so a caller who needs a
    // special character passes it encoded, such as "tom%27" for a quote.
    v.SetCookie("zr", "cookies_true=yes&login_id=" + id + "&login_username=" + name +
                          "&login_password=" + host::ToUtf8(signin));
  }

  Variant Stored(const Text& name) const { return site_.application()->Get(name); }
};

// A guest's slots read as empty text, so slot 1 alone gives "guest|" for a guest and "member|tom"
// for tom.
Text Slots(CMS_Main& cms, const std::vector<uint8_t>& slots) {
  Text out = cms.isuser() ? u"member" : u"guest";
  for (uint8_t n : slots) out += u"|" + cms.user(n);
  return out;
}

TEST_F(MemberTest, SignInBySessionAndReReadWithMinutesOnline) {
  // Two minutes short of the 600 that rank 1 needs. The row is changed before the first page,
  // because that page copies it into the session.
  Sql(u"update db_user set u_rank=0,u_onlines=598 where userid=3");  // mary, group 3
  WarmUp();
  Visitor mary(site_);
  Cookie(mary, "3", "mary", SignIn());

  // First page of the visit: the row is read, the sign-in value checked
  // and the member listed.
  Page first = Member(mary, [](CMS_Main& cms) {
    return Slots(cms, {0, 1, 2, 21, 22, 32, 39, 40}) + u"|" + CStr(cms.web(25)) + u"|" +
           cms.flag_dispose(u"{$=user(1)$}-{$=user(39)$}-{$=user(2)$}");
  });
  // The key look-up belongs to the first page, where the cookie alone names the member. Later
  // pages of the visit know him by the session and leave it out.
  EXPECT_EQ(first.sql, Log(Concat({KeySql(u"3"), UserSql(u"3")}, FirstListing(u"3", u"mary", kNow0))));
  // Slot 39 holds the sign-in value rather than the stored password, and the page flag
  // {$=user(39)$} shows nothing, which leaves the two dashes in "mary--3".
  EXPECT_EQ(first.out, u"member|3|mary|3|0|598|<img border=0 src=\"/upload/face/mary.jpg\" width=80 height=80>|" +
                           SignIn() + u"||" + Text(50, u'0') + u"|mary--3");
  // The seed rows count three visitors online, two of them members. Listing mary raises both
  // numbers by one.
  EXPECT_EQ(CStr(Stored(u"zr_init_config")(32)), u"4");
  EXPECT_EQ(CStr(Stored(u"zr_init_config")(33)), u"3");

  // Within the visit interval the session's array serves without a
  // statement; the member flags still reach their page slot.
  clock_->Advance(60);
  Page second = Member(mary, [](CMS_Main& cms) { return Slots(cms, {1}) + u"|" + CStr(cms.web(25)); });
  EXPECT_EQ(second.sql, u"");
  EXPECT_EQ(second.out, u"member|mary|" + Text(50, u'0'));

  // A member put on the update list is read again on his next page and
  // taken off the list.
  Plain([](CMS_Main& cms) {
    cms.web_config(u"update_user", u"add=tom");
    // Names on the list are compared without regard to letter case: MARY matches mary, and tom's
    // entry stays for his own next page.
    cms.web_config(u"update_user", u"add=MARY");
    return Text();
  });
  clock_->Advance(90);
  Page listed = Member(mary, [](CMS_Main& cms) { return CStr(cms.web_config(u"update_user")); });
  // The row is read again, but the visit interval has not passed, so there is no online step and
  // no credit.
  EXPECT_EQ(listed.sql, Log({UserSql(u"3")}));
  EXPECT_EQ(listed.out, u"tom");

  // After the visit interval (310 seconds since the visit mark, twelve
  // minutes since the last step): five minutes are credited, the rank
  // rises past 600 minutes and the group's points per minute are added.
  Sql(u"update db_user set u_last_tim='2006-10-1 9:23:10' where userid=3");
  // 60, 90 and 160 seconds make 310 since the first page, past the 300 of the visit interval.
  clock_->Advance(160);  // 9:35:10
  const Text now = u"2006-10-1 9:35:10";
  Page later = Member(mary, [](CMS_Main& cms) { return Slots(cms, {21, 22, 23, 11, 13, 14, 15}); });
  // The row is read first, then credited, then the online entry is refreshed. The credit is five
  // minutes although twelve have passed. At two points a minute money and integral gain 10, and at
  // one point experience and strength gain 5.
  EXPECT_EQ(later.sql,
            Log(Concat({UserSql(u"3"),
                      u"update db_user set u_onlines=u_onlines+5,u_online=u_online+5,u_rank=1,u_emoney=u_emoney+10,"
                      u"u_integral=u_integral+10,u_exp=u_exp+5,u_strength=u_strength+5 where userid=3"},
                     Refresh(u"3", u"mary", now))));
  // The page shows the credited values without a second select, so the array in memory was changed
  // along with the row. The query below must give the same numbers.
  EXPECT_EQ(later.out, u"member|1|603|5|910|270|305|25");
  EXPECT_EQ(Value(u"select u_rank,u_onlines,u_online,u_emoney,u_integral,u_exp,u_strength,u_last_tim "
                  u"from db_user where userid=3"),
            u"1|603|5|910|270|305|25|" + now);
}

TEST_F(MemberTest, RankRisesOneStepAtMostAndStopsAtTheLimit) {
  // Minutes before the step, rank before, rank after five minutes.
  const struct {
    // The limits in these cases fit 300*n*(n+1) minutes for rank n: 600, 1800 and, for rank 80,
    // 1944000. So 590+5 stays at rank 0 and 1796+5 reaches rank 2. 5000 minutes would allow more,
    // but one step raises the rank by one.
    int onlines, rank, expected;
  } cases[] = {{590, 0, 0}, {598, 0, 1}, {1796, 1, 2}, {5000, 0, 1}, {1943996, 79, 80}, {3000000, 80, 80}};
  WarmUp();
  for (const auto& c : cases) {
    Sql(u"update db_user set u_rank=" + host::NumText(c.rank) + u",u_onlines=" + host::NumText(c.onlines) +
        u" where userid=2");
    // A new visitor for each case, since a session kept from the case before would still hold the
    // old rank and minutes.
    Visitor tom(site_);
    Cookie(tom, "2", "tom", SignIn());
    Member(tom);
    // One second past the visit interval, so the second page credits five whole minutes.
    clock_->Advance(301);
    Page step = Member(tom, [](CMS_Main& cms) { return cms.user(21) + u"|" + cms.user(22); });
    EXPECT_EQ(step.out, host::NumText(c.expected) + u"|" + host::NumText(c.onlines + 5)) << c.onlines;
    EXPECT_EQ(Value(u"select u_rank from db_user where userid=2"), host::NumText(c.expected));
  }
}

TEST_F(MemberTest, WrongSignInValueMakesAGuestAndClearsTheCookie) {
  WarmUp();
  Visitor v(site_);
  // The value has the right length but does not match, so the refusal comes from the comparison
  // with the member's row and not from its form.
  Cookie(v, "2", "tom", Text(32, u'0'));
  Page first = Member(v, [](CMS_Main& cms) {
    return Slots(cms, {1}) + u"|" + CStr(cms.session_get(u"user_info")) + u"|" + cms.session_id();
  });
  // The session id is not known beforehand, so it is taken from behind the last bar of the page's
  // own output.
  const Text sid = host::Mid(first.out, host::InStrRev(first.out, u"|") + 1);
  EXPECT_EQ(first.out, u"guest|||" + sid);
  // The page goes on as a guest's.
  EXPECT_EQ(first.sql,
            Log({KeySql(u"2"), UserSql(u"2"),
                 u"select top 1 l_id from db_user_online where userid=0 and username='" + sid + u"'",
                 u"insert into db_user_online(userid,username,nsort,iid,l_where,l_tim_login,l_tim_end,l_ip,l_sys) "
                 u"values(0,'" +
                     sid + u"','article',0,'Home','" + kNow0 + u"','" + kNow0 + u"','127.0.0.1','')",
                 u"update db_sys_config set [counter]=[counter]+1",
                 u"update db_sys_config set [counter]=[counter]+1"}));
  const std::string cookie = first.response.SetCookie("zr");
  // Id and password are emptied while the name stays.
  EXPECT_NE(cookie.find("login_id=&"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("login_username=tom"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("login_password=&"), std::string::npos) << cookie;

  // The rest of the visit: a guest, and no member statement.
  clock_->Advance(60);
  Page next = Member(v, [](CMS_Main& cms) { return Slots(cms, {1}); });
  // The emptied cookie names no member any more, so the failed look-ups are not repeated on later
  // pages.
  EXPECT_EQ(next.sql, u"");
  EXPECT_EQ(next.out, u"guest|");
}

TEST_F(MemberTest, CookiesThatNameNoCandidate) {
  WarmUp();
  // The ids are no number, a fraction and a number beyond 32 bits. The names decode to one with a
  // space, one with a quote and an empty one. A cookie that merely lacks the sign-in value also
  // makes a guest, but its subkeys are left alone.
  const struct {
    const char* id;
    const char* name;
    bool signin;
    bool cleared;  // the sign-in subkeys are emptied
  } cases[] = {
      {"x", "tom", true, true},   {"2.5", "tom", true, true},        {"99999999999", "tom", true, true},
      {"2", "to+m", true, true},  {"2", "tom%27", true, true},       {"2", "", true, true},
      {"2", "tom", false, false},
  };
  for (const auto& c : cases) {
    Visitor v(site_);
    Cookie(v, c.id, c.name, c.signin ? SignIn() : Text());
    Page p = Member(v, [](CMS_Main& cms) { return Slots(cms, {1}); });
    EXPECT_EQ(p.out, u"guest|") << c.id << " " << c.name;
    // The space after db_user matters: it keeps the guest's own statements on db_user_online from
    // matching.
    EXPECT_EQ(p.sql.find(u"from db_user where"), Text::npos) << c.id << " " << c.name;
    EXPECT_EQ(p.response.SetCookie("zr").find("login_id=&") != std::string::npos, c.cleared)
        << c.id << " " << c.name << " " << p.response.SetCookie("zr");
  }
}

TEST_F(MemberTest, SignOutAndSignInFollowUps) {
  WarmUp();
  Visitor v(site_);
  Cookie(v, "2", "tom", SignIn());  // tom is listed online by the seed rows
  Page first = Member(v);
  EXPECT_EQ(first.sql, Log(Concat({KeySql(u"2"), UserSql(u"2")}, Refresh(u"2", u"tom", kNow0))));

  clock_->Advance(30);
  Page out = Member(v, [](CMS_Main& cms) {
    const Text before = CStr(cms.web_config(u"num_online")) + u"," + CStr(cms.web_config(u"num_online_user"));
    // The log's length before the call, so that substr later cuts out just the statements of the
    // sign-out.
    const size_t logged = cms.sql_tmp.size();
    // The switch is accepted in mixed letter case here and in lower case for the sign-in below.
    cms.user_login_dispose(u"LogOut");
    return before + u"|" + CStr(cms.web_config(u"num_online")) + u"," +
           CStr(cms.web_config(u"num_online_user")) + u"|" + Slots(cms, {1}) + u"|" +
           CStr(cms.session_get(u"user_info")) + CStr(cms.session_get(u"time_space")) + u"|" +
           cms.sql_tmp.substr(logged);
  });
  // Both online counts drop by one, and the session loses the member array and the visit mark. The
  // key is set to '-' only where it was null or empty.
  EXPECT_EQ(out.out, u"3,2|2,1|guest|||" +
                         Log({u"update db_user set u_signin='-' where userid=2 and (u_signin is null or u_signin='')",
                              u"delete from db_user_online where userid=2"}));
  const std::string cookie = out.response.SetCookie("zr");
  // The page runs at 9:30:30 and the cookie says 9:30:25, five seconds earlier. The colons are
  // encoded as %3A and the space as a plus sign.
  EXPECT_NE(cookie.find("time_load=2006-10-1+9%3A30%3A25"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("login_id=&"), std::string::npos) << cookie;
  EXPECT_EQ(Value(u"select count(*) from db_user_online where userid=2"), u"0");

  // Signed out, the next page is a guest's first page of a visit.
  clock_->Advance(30);
  Page guest = Member(v, [](CMS_Main& cms) { return Slots(cms, {1}) + u"|" + host::NumText(cms.user_space()); });
  // The state is 1 although only 30 seconds have passed, because the sign-out removed the visit
  // mark.
  EXPECT_EQ(guest.out, u"guest||1");

  // Sign-in: the guest's row goes, the online count drops (never below 0)
  // and the next page starts a visit.
  clock_->Advance(30);
  Page in = Member(v, [](CMS_Main& cms) {
    const Text sid = cms.session_id();
    const Text guest_name = CStr(cms.cookies_get(u"guest_name"));
    const size_t logged = cms.sql_tmp.size();
    // Set to 0 on purpose: the guest's row is still deleted, and the count must stay at 0 instead
    // of turning negative.
    cms.web_config(u"num_online", 0);
    cms.user_login_dispose(u"login");
    return sid + u"|" + guest_name + u"|" + CStr(cms.web_config(u"num_online")) + u"|" +
           CStr(cms.session_get(u"time_space")) + u"|" + cms.sql_tmp.substr(logged);
  });
  const Text sid = host::Left(in.out, host::InStr(in.out, u"|") - 1);
  EXPECT_EQ(in.out, sid + u"|" + sid + u"|0||" +
                        Log({u"delete from db_user_online where username='" + sid + u"' and userid=0"}));
  EXPECT_NE(in.response.SetCookie("zr").find("guest_name=;"), std::string::npos) << in.response.SetCookie("zr");
  EXPECT_EQ(Value(u"select count(*) from db_user_online where userid=0 and username='" + sid + u"'"), u"0");
}

TEST_F(MemberTest, GuestsAreSentToTheSignInPage) {
  WarmUp();
  Visitor v(site_);
  // With the site cookie already present the visitor is past the cookie step, and without sign-in
  // subkeys he is a guest.
  v.SetCookie("zr", "cookies_true=yes");
  HostResponse r = RunLoaded(
      [](CMS_Main& cms, ScriptingContext& ctx) {
        cms.Zelkor_CMS_Load();
        cms.is_login(1);
        ctx.Response()->Write(u"not reached");
      },
      "/member/edit.asp?id=3", &v);
  EXPECT_EQ(r.status, 302);
  // The address goes along with its query string, encoded down to the dot as %2E, so that it stays
  // one value inside the new query.
  EXPECT_EQ(r.Header("Location"), "/passport/?action=login&url=%2Fmember%2Fedit%2Easp%3Fid%3D3");
  EXPECT_EQ(r.BodyText().find(u"not reached"), Text::npos);

  // Any other switch keeps the address in the session instead.
  RunLoaded(
      [](CMS_Main& cms, ScriptingContext&) {
        cms.Zelkor_CMS_Load();
        cms.is_login(2);
      },
      "/member/edit.asp?id=3", &v);
  // Read on another page of the same visitor, which shows that the address was kept in the session
  // and not just for the request.
  EXPECT_EQ(RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
              ctx.Response()->Write(CStr(cms.session_get(u"old_url")));
            }, "/t.asp", &v).BodyText(),
            u"/member/edit.asp?id=3");

  // A member passes, with his row read again on the page.
  Visitor tom(site_);
  Cookie(tom, "2", "tom", SignIn());
  // This page puts tom's row into the session. The next one therefore starts without a statement,
  // and the single select in its log comes from is_login.
  Member(tom);
  HostResponse member = RunLoaded(
      [](CMS_Main& cms, ScriptingContext& ctx) {
        cms.Zelkor_CMS_Load();
        const Text before = cms.sql_tmp;
        cms.is_login(1);
        ctx.Response()->Write(before + u"|" + cms.sql_tmp + u"|" + cms.user(1));
      },
      "/t.asp", &tom);
  EXPECT_EQ(member.BodyText(), u"|" + Log({UserSql(u"2")}) + u"|tom");
}

TEST_F(MemberTest, TimedMembershipAndGrade) {
  // The clock stands at 2006-10-1. Tom's end date is that same day, which already counts as over,
  // while mary's is one day later and still runs.
  Sql(u"update db_user set u_timed=1,u_timed_e=0,u_timed_tim='2006-10-1' where userid=2");
  Sql(u"update db_user set u_timed=1,u_timed_e=0,u_timed_tim='2006-10-2' where userid=3");
  WarmUp();
  Visitor tom(site_);
  Cookie(tom, "2", "tom", SignIn());
  Page ending = Member(tom, [](CMS_Main& cms) {
    return cms.user(27) + u"|" + (cms.user_timed() ? u"timed" : u"ended");
  });
  EXPECT_EQ(ending.out, u"1|ended");
  // Only the beginning is compared, since the statements of the online step follow. The end mark
  // is written right after the row is read, and slot 27 shows it on the same page.
  EXPECT_TRUE(host::StartsWith(ending.sql, Log({KeySql(u"2"), UserSql(u"2"), u"update db_user set u_timed_e=1 where userid=2"})))
      << host::ToUtf8(ending.sql);
  EXPECT_EQ(Value(u"select u_timed_e from db_user where userid=2"), u"1");

  Visitor mary(site_);
  Cookie(mary, "3", "mary", SignIn());
  Page running = Member(mary, [](CMS_Main& cms) {
    return cms.user(27) + u"|" + (cms.user_timed() ? u"timed" : u"ended") + u"|" + (cms.isadmin() ? u"admin" : u"");
  });
  EXPECT_EQ(running.out, u"0|timed|");

  Visitor admin(site_);
  Cookie(admin, "1", "admin", SignIn());
  EXPECT_EQ(Member(admin, [](CMS_Main& cms) { return cms.isadmin() ? Text(u"admin") : Text(); }).out, u"admin");
}

TEST_F(MemberTest, LookUpsByNameAndId) {
  WarmUp();
  // With id 0 a name holding a quote, or an empty one, is refused without a statement. With
  // another id the look-up runs even so, the quote doubled, and finds nobody. username goes by the
  // id: 5 gives spam, while 99 and 0 give an empty text.
  const struct {
    const char16_t* name;
    int32_t id;
    int32_t userid;
    const char16_t* username;
    const char16_t* sql;  // the look-up userid runs; "" for none
  } cases[] = {
      {u"tom", 0, 2, u"", u"select top 1 userid,username from db_user where username='tom'"},
      {u"TOM", 0, 2, u"", u"select top 1 userid,username from db_user where username='TOM'"},
      {u"张三", 0, 4, u"", u"select top 1 userid,username from db_user where username='张三'"},
      {u"o'neil", 5, 0, u"spam", u"select top 1 userid,username from db_user where username='o''neil'"},
      {u"o'neil", 0, 0, u"", u""},
      {u"", 3, 0, u"mary", u"select top 1 userid,username from db_user where username=''"},
      {u"", 99, 0, u"", u"select top 1 userid,username from db_user where username=''"},
      {u"", 0, 0, u"", u""},
  };
  for (const auto& c : cases) {
    const Text out = Plain([&c](CMS_Main& cms) {
      const int32_t id = cms.userid(c.name, c.id);
      // Copied before username is called, because its own look-up would add to the log.
      const Text sql = cms.sql_tmp;
      return host::NumText(id) + u"|" + cms.username(c.id, c.name) + u"|" + sql;
    });
    EXPECT_EQ(out, host::NumText(c.userid) + u"|" + c.username + u"|" + (*c.sql ? Log({c.sql}) : Text()))
        << host::ToUtf8(c.name) << " " << c.id;
  }
  EXPECT_EQ(Plain([](CMS_Main& cms) {
              // A second argument that is no number puts an error text in place of that flag, and
              // the flags after it are still handled. The last one is empty because the visitor is
              // a guest.
              return cms.flag_dispose(u"{$=userid(mary)$}|{$=userid(x,3)$}|{$=userid(a,b)$}|{$=user(1)$}");
            }),
            u"3|0|userid(a,b)[Flag Dispose Err: Type mismatch]|");
}

}  // namespace
}  // namespace zelkor
