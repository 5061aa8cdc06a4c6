// The who-is-online list on a copy of the example site, as visitors'
// sequences of pages: guests' and members' rows and the online figures, the
// new maximum, the clean-up once per time-out and the page power check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/site_fixture.h"
#include "host/database.h"
#include "host/digest.h"
#include "host/files.h"

namespace zelkor {
namespace {

using host::CStr;
using host::HostResponse;
using host::ScriptingContext;
using host::Visitor;

const Text kSecret = u"00112233445566778899aabbccddeeff";

Text Log(const std::vector<Text>& statements) {
  Text out;
  for (const Text& s : statements) out += u"\r\n<br>" + s;
  return out;
}

class OnlineTest : public test::SiteTest {
 protected:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Sets the page's title, channel, item and power before the online step.
  using Setup = std::function<void(CMS_Main&)>;
  struct Page {
    Text sql;    // the page's statement log after the online step
    Text state;  // session id | online count | members online | maximum | its time | page check
    HostResponse response;
  };

  OnlineTest() {
    FreshDatabase();
    ini_.key(u"Manage", u"signin_secret", kSecret);
    clock_->Set(Date(2006, 10, 1, 9, 30, 0));  // the seed row's day: no daily roll
  }

  // A member page (or, with plain, a page started by Zelkor_CMS_Load_common).
  Page Online(Visitor& v, const Setup& setup = nullptr, const Headers& headers = {}, bool plain = false) {
    Page p;
    site_.AddPage(u"/t.asp", [&](ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      cms->Zelkor_CMS_Loader();
      if (plain) {
        cms->Zelkor_CMS_Load_common();
      } else {
        cms->Zelkor_CMS_Load();
      }
      if (setup) setup(*cms);
      cms->Zelkor_CMS_Load_Online();
      p.sql = cms->sql_tmp;
      p.state = cms->session_id() + u"|" + CStr(cms->web_config(u"num_online")) + u"|" +
                CStr(cms->web_config(u"num_online_user")) + u"|" + CStr(cms->web_config(u"max_online")) + u"|" +
                CStr(cms->web_config(u"max_tim")) + u"|" + (cms->page_check() ? u"1" : u"0");
      cms->OnEndPage();
    });
    p.response = v.Get("/t.asp", headers);
    return p;
  }

  void WarmUp() {
    Visitor other(site_);
    Online(other, nullptr, {}, true);
  }

  Variant Slot(int32_t n) const { return site_.application()->Get(u"zr_init_config")(n); }

  static Text Sid(const Page& p) { return host::Left(p.state, host::InStr(p.state, u"|") - 1); }
};

TEST_F(OnlineTest, GuestVisitSteps) {
  Sql(u"update db_sys_config set max_online=3");
  WarmUp();  // 3 online (2 members) by the seed rows
  Visitor guest(site_);

  // The first page brings no site cookie: nothing is listed.
  Page first = Online(guest);
  EXPECT_EQ(first.sql, u"");
  EXPECT_NE(first.response.SetCookie("zr").find("cookies_true=yes"), std::string::npos);

  // The first page of the visit: a row under the session id, one more
  // online, the visit counted twice (row added, switch 2) and a new
  // maximum. Title and agent text are escaped; "$$$" is dropped.
  clock_->Advance(60);
  const Text now = u"2006-10-1 9:31:0";
  const Text title = Text(248, u'a') + u"'bcd";
  const Setup page = [&title](CMS_Main& cms) {
    cms.web_tit(title);
    cms.web_nsort(u"down");
    cms.web_set(7, 4);
  };
  Page visit = Online(guest, page, {{"User-Agent", "Opera/9.0 $$$ (X11)"}});
  const Text sid = Sid(visit);
  const Text where = Text(248, u'a') + u"''b";
  EXPECT_EQ(visit.sql,
            Log({u"select top 1 l_id from db_user_online where userid=0 and username='" + sid + u"'",
                 u"insert into db_user_online(userid,username,nsort,iid,l_where,l_tim_login,l_tim_end,l_ip,l_sys) "
                 u"values(0,'" +
                     sid + u"','down',4,'" + where + u"','" + now + u"','" + now + u"','127.0.0.1','Opera/9.0  (X11)')",
                 u"update db_sys_config set [counter]=[counter]+1", u"update db_sys_config set [counter]=[counter]+1",
                 u"update db_sys_config set max_online=4,max_tim='" + now + u"'"}));
  EXPECT_EQ(visit.state, sid + u"|4|2|4|" + now + u"|1");
  EXPECT_NE(visit.response.SetCookie("zr").find("guest_name=" + host::ToUtf8(sid)), std::string::npos);
  EXPECT_EQ(Value(u"select length(l_where),l_sys,iid from db_user_online where username='" + sid + u"'"),
            u"250|Opera/9.0  (X11)|4");
  EXPECT_EQ(Value(u"select counter,max_online,max_tim from db_sys_config"), u"1026|4|" + now);

  // Within the visit interval: no statement.
  clock_->Advance(60);
  EXPECT_EQ(Online(guest, page).sql, u"");

  // After it: the row is refreshed, the counter raised, the count kept.
  // An item id that is no number goes in as 0.
  clock_->Advance(250);
  const Text later = u"2006-10-1 9:36:10";
  Page step = Online(guest, [](CMS_Main& cms) {
    cms.web_tit(u"Tools");
    cms.web_nsort(u"down");
    cms.web_set(7, u"4 or 1=1");
  });
  EXPECT_EQ(step.sql, Log({u"select top 1 l_id from db_user_online where userid=0 and username='" + sid + u"'",
                           u"update db_user_online set nsort='down',iid=0,l_where='Tools',l_tim_end='" + later +
                               u"' where userid=0 and username='" + sid + u"'",
                           u"update db_sys_config set [counter]=[counter]+1"}));
  EXPECT_EQ(step.state, sid + u"|4|2|4|" + now + u"|1");
  EXPECT_EQ(Value(u"select count(*),l_where,l_tim_login,l_tim_end from db_user_online where username='" + sid + u"'"),
            u"1|Tools|" + now + u"|" + later);
}

TEST_F(OnlineTest, MemberStepsOnAccess) {
  WarmUp();
  std::string key;
  ASSERT_TRUE(host::HexBytes(kSecret, key));
  Visitor mary(site_);
  mary.SetCookie("zr", "cookies_true=yes&login_id=3&login_username=mary&login_password=" +
                           host::ToUtf8(host::HexText(host::HmacMd5(key, "e10adc3949ba59abbe56e057f20f883e"))));
  const Setup page = [](CMS_Main& cms) {
    cms.web_tit(u"Mary's page");
    cms.web_nsort(u"article");
    cms.web_set(7, 5);
  };
  Page first = Online(mary, page);
  const Text now = u"2006-10-1 9:30:0";
  EXPECT_TRUE(host::EndsWith(
      first.sql,
      Log({u"select top 1 l_id from db_user_online where userid=3 and username='mary'",
           u"select top 1 l_id from db_user_online where userid=3",
           u"insert into db_user_online(userid,username,nsort,iid,l_where,l_tim_login,l_tim_end,l_ip,l_sys) "
           u"values(3,'mary','article',5,'Mary''s page','" +
               now + u"','" + now + u"','127.0.0.1','')",
           u"update db_sys_config set [counter]=[counter]+1",
           u"update db_user set u_login_num=u_login_num+1,u_last_ip='127.0.0.1',u_last_tim='" + now +
               u"' where userid=3",
           u"update db_sys_config set [counter]=[counter]+1"})))
      << host::ToUtf8(first.sql);
  EXPECT_EQ(host::Mid(first.state, host::InStr(first.state, u"|")), u"|4|3|12|2006-9-30 21:3:5|1");
  EXPECT_EQ(Value(u"select u_login_num,u_last_tim from db_user where userid=3"), u"26|" + now);

  // Six minutes later: the row and the member's last visit are refreshed,
  // the counts stay.
  clock_->Advance(360);
  const Text later = u"2006-10-1 9:36:0";
  Page step = Online(mary, page);
  EXPECT_TRUE(host::EndsWith(
      step.sql, Log({u"select top 1 l_id from db_user_online where userid=3 and username='mary'",
                     u"select top 1 l_id from db_user_online where userid=3",
                     u"update db_user_online set nsort='article',iid=5,l_where='Mary''s page',l_tim_end='" + later +
                         u"' where userid=3",
                     u"update db_user set u_last_ip='127.0.0.1',u_last_tim='" + later + u"' where userid=3",
                     u"update db_sys_config set [counter]=[counter]+1"})))
      << host::ToUtf8(step.sql);
  EXPECT_EQ(host::Mid(step.state, host::InStr(step.state, u"|")), u"|4|3|12|2006-9-30 21:3:5|1");
  EXPECT_EQ(Value(u"select count(*),l_tim_login,l_tim_end from db_user_online where userid=3"),
            u"1|" + now + u"|" + later);
}

TEST_F(OnlineTest, CleanUpOncePerTimeOut) {
  WarmUp();  // the last clean-up is now, 9:30:0; the time-out is 20 minutes
  const Text sweep = Log({u"delete from db_user_online where datediff('s',l_tim_end,now())>20*60",
                          u"select count(*) from db_user_online", u"select count(*) from db_user_online where userid>0"});
  Visitor v(site_);
  clock_->Advance(19 * 60);
  EXPECT_EQ(Online(v).sql, u"");
  // Twenty-one minutes on, whichever page comes first sweeps and recounts,
  // a plain page as well; the seed rows are all older than 20 minutes.
  clock_->Advance(2 * 60);
  Page swept = Online(v, nullptr, {}, true);
  EXPECT_EQ(swept.sql, sweep);
  // (A plain page leaves page_check as the page object started it.)
  EXPECT_TRUE(host::EndsWith(swept.state, u"|0|0|12|2006-9-30 21:3:5|0")) << host::ToUtf8(swept.state);
  EXPECT_EQ(CStr(Slot(31)), u"2006-10-1 9:51:0");
  EXPECT_EQ(Value(u"select count(*) from db_user_online"), u"0");
  clock_->Advance(60);
  EXPECT_EQ(Online(v, nullptr, {}, true).sql, u"");
}

TEST_F(OnlineTest, MembersOnlySwitchAndPagePower) {
  Text switches = ini_.key(u"Zelkor_CMS", u"09");
  switches[0] = u'1';
  ini_.key(u"Zelkor_CMS", u"09", switches);
  WarmUp();
  Visitor guest(site_);
  Online(guest);
  clock_->Advance(30);
  // A guest's first page of a visit writes no row and no guest cookie; the
  // power check still answers.
  const struct {
    const char16_t* power;
    bool held;
  } powers[] = {{u"", true}, {u"comment", true}, {u"post", false}, {u"0.1", true}, {u"1.2", false}, {u"10", false}};
  for (const auto& c : powers) {
    Page p = Online(guest, [&c](CMS_Main& cms) { cms.page_power(c.power); });
    EXPECT_EQ(p.sql, u"") << host::ToUtf8(c.power);
    EXPECT_EQ(host::Right(p.state, 1), c.held ? u"1" : u"0") << host::ToUtf8(c.power);
    EXPECT_EQ(p.response.SetCookie("zr").find("guest_name"), std::string::npos);
  }
  EXPECT_EQ(Value(u"select count(*) from db_user_online where userid=0"), u"1");  // the seed row

  // A member of group 2 holds post and 1.2, not manage or 12.
  std::string key;
  ASSERT_TRUE(host::HexBytes(kSecret, key));
  Visitor tom(site_);
  tom.SetCookie("zr", "cookies_true=yes&login_id=2&login_username=tom&login_password=" +
                          host::ToUtf8(host::HexText(host::HmacMd5(key, "e10adc3949ba59abbe56e057f20f883e"))));
  const struct {
    const char16_t* power;
    bool held;
  } member[] = {{u"post", true}, {u"1.2", true}, {u"manage", false}, {u"12", false}};
  for (const auto& c : member) {
    Page p = Online(tom, [&c](CMS_Main& cms) { cms.page_power(c.power); });
    EXPECT_EQ(host::Right(p.state, 1), c.held ? u"1" : u"0") << host::ToUtf8(c.power);
  }
}

}  // namespace
}  // namespace zelkor
