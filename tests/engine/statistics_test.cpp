// The statistics row on a copy of the example site: loaded once per
// application, rolled over once a day, read and changed by name.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"
#include "host/database.h"
#include "host/files.h"

namespace zelkor {
namespace {

using host::CStr;
using host::HostResponse;
using host::ScriptingContext;

const Text kConfigSql =
    u"\r\n<br>select top 1 today_tim,counter,start_tim,max_online,max_tim,num_forum_topic,num_forum_data,"
    u"num_forum_new,num_reg,new_username,num_channel from db_sys_config order by id";
const Text kCountSql =
    u"\r\n<br>select count(*) from db_user_online\r\n<br>select count(*) from db_user_online where userid>0";

Text RollSql(const Text& today) {
  return u"\r\n<br>update db_sys_config set num_forum_new=0,today_tim='" + today +
         u"'\r\n<br>update db_bbs_class set f_num_new=0"
         u"\r\n<br>update db_user set u_emoney_con=0,u_online=0,u_bbs_new=0" +
         kConfigSql;
}

class StatisticsTest : public test::SiteTest {
 protected:
  // The site's database fresh from its schema and seed rows: the built copy
  // changes whenever a page of the example site starts a new day.
  StatisticsTest() {
    FreshDatabase();
  }

  // Runs body on a page that started as a plain page (loader, statistics).
  HostResponse Page(const PageBody& body) {
    return RunLoaded([body](CMS_Main& cms, ScriptingContext& ctx) {
      cms.Zelkor_CMS_Load_common();
      body(cms, ctx);
    });
  }

  // The page's statement log after the start routine, then the named parts.
  Text Started(const std::vector<const char16_t*>& names) {
    return Page([&names](CMS_Main& cms, ScriptingContext& ctx) {
             Text out = cms.sql_tmp;
             for (const char16_t* n : names) out += u"|" + CStr(cms.web_config(n));
             ctx.Response()->Write(out);
           })
        .BodyText();
  }

  Variant StoredSlot(int32_t slot) const { return site_.application()->Get(u"zr_init_config")(slot); }
};

TEST_F(StatisticsTest, LoadedOncePerApplication) {
  clock_->Set(Date(2006, 10, 1, 9, 5, 7));  // the seed row's day: no roll
  EXPECT_EQ(Started({u"time_online", u"num_online", u"num_online_user", u"counter", u"today_tim"}),
            kConfigSql + kCountSql + u"|2006-10-1 9:5:7|3|2|1024|2006-10-1");
  // Later pages copy the stored row and run no statement.
  Sql(u"update db_sys_config set counter=5000");
  clock_->Advance(3600);
  EXPECT_EQ(Started({u"counter", u"time_online"}), u"|1024|2006-10-1 9:5:7");
  // A member page starts the same way.
  HostResponse member = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    cms.Zelkor_CMS_Load();
    ctx.Response()->Write(cms.sql_tmp + u"|" + CStr(cms.web_config(u"counter")));
  });
  EXPECT_EQ(member.BodyText(), u"|1024");
  // web_load("config") re-reads the database columns into the page only.
  EXPECT_EQ(Page([](CMS_Main& cms, ScriptingContext& ctx) {
              cms.web_load(u"CONFIG");
              ctx.Response()->Write(CStr(cms.web_config(u"counter")));
            }).BodyText(),
            u"5000");
  EXPECT_EQ(host::CLng(StoredSlot(1)), 1024);
}

TEST_F(StatisticsTest, DailyRollOnAccess) {
  // The seed row belongs to 2006-10-1; the clock says 2006-3-5.
  EXPECT_EQ(Started({u"today_tim", u"bbs_new", u"counter"}),
            kConfigSql + kCountSql + RollSql(u"2006-3-5") + u"|2006-3-5|0|1024");
  HostResponse db = Page([](CMS_Main& cms, ScriptingContext& ctx) {
    ctx.Response()->Write(
        CStr(cms.exec_array(u"select today_tim, num_forum_new from db_sys_config")(1, 0)) + u"|" +
        CStr(cms.exec_array(u"select sum(u_online) + sum(u_bbs_new) + sum(u_emoney_con) from db_user")(1, 0)));
    cms.web_config(u"num_online", 9);
  });
  EXPECT_EQ(db.BodyText(), u"2006-3-5|0");
  // The same day runs nothing; the next day rolls again without counting
  // the online list, and the memory-only slots keep their values.
  EXPECT_EQ(Started({u"today_tim"}), u"|2006-3-5");
  clock_->Advance(86400);
  EXPECT_EQ(Started({u"today_tim", u"num_online", u"time_online"}),
            RollSql(u"2006-3-6") + u"|2006-3-6|9|2006-3-5 9:5:7");
}

TEST_F(StatisticsTest, DailyStatementsOfTheSitesQueryTable) {
  ini_.key(u"Database", u"plus", u"xcml");
  const char* rows[][2] = {
      {"config",
       "select top 1 today_tim,counter,start_tim,max_online,max_tim,num_forum_topic,num_forum_data,"
       "num_forum_new,num_reg,new_username,num_channel from db_sys_config order by id"},
      {"online_count", "select count(*) from db_user_online"},
      {"online_count.user", "select count(*) from db_user_online where userid>0"},
      {"today", "update db_sys_config set today_tim='@todaytime'"},
      {"today.define",
       "update db_sys_config set new_username='@nowtime';;update db_sys_config set start_tim='@todaytime';"},
  };
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n"
      "<configure><node>item</node><field>key,sql,plus</field></configure>\r\n";
  for (const auto& r : rows) {
    xml += std::string("<item><key>") + r[0] + "</key><sql><![CDATA[" + r[1] + "]]></sql><plus></plus></item>\r\n";
  }
  dir_.Put("common/data/channel/plus.xcml", xml + "</xcml>\r\n");
  // Keys the table lacks are skipped; the pieces of today.define run in
  // order, empty pieces skipped.
  EXPECT_EQ(Started({u"new_username", u"start_tim"}),
            kConfigSql + kCountSql +
                u"\r\n<br>update db_sys_config set today_tim='2006-3-5'"
                u"\r\n<br>update db_sys_config set new_username='2006-3-5 9:5:7'"
                u"\r\n<br>update db_sys_config set start_tim='2006-3-5'" +
                kConfigSql + u"|2006-3-5 9:5:7|2006-3-5");
}

TEST_F(StatisticsTest, EmptyStatisticsTableStopsThePage) {
  Sql(u"delete from db_sys_config");
  HostResponse r = Page([](CMS_Main&, ScriptingContext& ctx) { ctx.Response()->Write(u"after"); });
  EXPECT_NE(r.BodyText().find(u"The site statistics row is missing from the database."), Text::npos);
  EXPECT_EQ(r.BodyText().find(u"after"), Text::npos);
  EXPECT_FALSE(site_.application()->Has(u"zr_init_config"));
}

TEST_F(StatisticsTest, NamedParts) {
  clock_->Set(Date(2006, 10, 1, 9, 5, 7));
  const struct {
    const char16_t* name;
    Variant value;
    const char16_t* result;  // "(empty)" for Empty
  } steps[] = {
      {u"counter", 12, u"(empty)"},
      {u"COUNTER", Text(), u"12"},
      {u"counter", u"abc", u"12"},  // not a number: only reads
      {u"counter", u"-5", u"(empty)"},
      {u"counter", Text(), u"0"},
      {u"num_reg", u"7.5", u"(empty)"},
      {u"num_reg", Text(), u"0"},
      {u"bbs_topic", Text(), u"6"},
      {u"new_username", Text(), u"lily"},
      {u"new_username", u"dan", u"(empty)"},
      {u"new_username", Text(), u"dan"},
      {u"max_tim", u"null", u"(empty)"},
      {u"max_tim", Text(), u"(empty)"},
      {u"chn", u"DOWN", u"4"},
      {u"num_channel", u"article=12;down=3", u"(empty)"},
      {u"chn", u"DOWN", u"3"},
      {u"channel", u"gallery", u"0"},
      {u"num_channel", u"null", u"(empty)"},
      {u"chn", u"down", u"(empty)"},
      {u"no_such_name", u"1", u"(empty)"},
  };
  HostResponse r = Page([&steps](CMS_Main& cms, ScriptingContext& ctx) {
    Text out;
    for (const auto& s : steps) {
      const Variant v = cms.web_config(s.name, s.value);
      out += (host::IsEmpty(v) ? Text(u"(empty)") : CStr(v)) + u";";
    }
    const Variant row = cms.web_config(u"_data");
    out += host::NumText(host::UBound(row));
    ctx.Response()->Write(out);
  });
  Text expected;
  for (const auto& s : steps) expected += Text(s.result) + u";";
  EXPECT_EQ(r.BodyText(), expected + u"50");
  // Writes reach the stored row.
  EXPECT_EQ(Started({u"counter", u"new_username"}), u"|0|dan");
  EXPECT_TRUE(host::IsEmpty(StoredSlot(4)));
}

TEST_F(StatisticsTest, UpdateList) {
  clock_->Set(Date(2006, 10, 1, 9, 5, 7));
  const struct {
    const char16_t* list;
    const char16_t* value;
    const char16_t* result;
    const char16_t* after;
  } cases[] = {
      {u"ann,bob,cid", u"add=BOB", u"", u"ann,bob,cid"},
      {u"ann,bob,cid", u"add=dan", u"", u"ann,bob,cid,dan"},
      {u"null", u"add=dan", u"", u"dan"},
      {u"ann,bob,cid", u"add=", u"", u"ann,bob,cid"},
      {u"ann,bob,cid", u"del=bob", u"", u"ann,cid"},
      {u"ann,bob,cid", u"del=ann", u"", u"bob,cid"},
      {u"ann,bob,cid", u"DEL=cid", u"", u"ann,bob"},
      {u"ann,bob,cid", u"del=BOB", u"", u"ann,cid"},  // any letter case, as sea= finds it
      {u"ann,bob,cid", u"del=zed", u"", u"ann,bob,cid"},
      {u"ann,bob,cid", u"del=an", u"", u"ann,bob,cid"},
      {u"ann", u"del=ann", u"", u""},
      {u"ann,bob,cid", u"sea=Cid", u"True", u"ann,bob,cid"},
      {u"ann,bob,cid", u"sea=ci", u"False", u"ann,bob,cid"},
      {u"null", u"sea=", u"False", u""},
      {u"ann,bob,cid", u"", u"ann,bob,cid", u"ann,bob,cid"},
      {u"ann,bob,cid", u"ab", u"", u"ab"},
      {u"ann,bob,cid", u"null", u"", u""},
  };
  for (const auto& c : cases) {
    HostResponse r = Page([&c](CMS_Main& cms, ScriptingContext& ctx) {
      cms.web_config(u"update_user", c.list);
      ctx.Response()->Write(CStr(cms.web_config(u"update_user", c.value)));
    });
    EXPECT_EQ(r.BodyText(), c.result) << host::ToUtf8(c.value);
    EXPECT_EQ(CStr(StoredSlot(41)), c.after) << host::ToUtf8(c.value);
  }
}

}  // namespace
}  // namespace zelkor
