// The file-server list over the example site's servers: 1 and 2 of the
// down channel, 3 of the gallery.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

// Counts hits of the table name in sql_tmp, so a statement that names the table twice counts as
// two. The search resumes one character past the last hit and stops at npos.
size_t ServerQueries(const CMS_Main& cms) {
  size_t n = 0;
  for (size_t i = cms.sql_tmp.find(u"db_sys_server"); i != Text::npos; i = cms.sql_tmp.find(u"db_sys_server", i + 1)) {
    ++n;
  }
  return n;
}

class ServersTest : public test::SiteTest {};

TEST_F(ServersTest, OptionsPerChannel) {
  // The new row has its channel in capitals and both separators of the option text, "|" and ":",
  // in its name. It must still be listed under "down", with the separators dropped so that the
  // list can be split again.
  Sql(u"insert into db_sys_server (s_id, nsort, s_name, s_url) values (4, 'DOWN', 'Far|away:mirror', 'ftp://x/')");
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"down");
    const Text down = u"1:Main mirror|2:Second mirror|4:Farawaymirror";
    // "nsort" and the empty key stand for the current channel, set to "down" above; "Down" shows
    // that case does not matter.
    for (const char16_t* key : {u"nsort", u"", u"Down", u"down"}) {
      EXPECT_EQ(cms.server_option_att(key), down) << host::ToUtf8(key);
    }
    EXPECT_EQ(cms.server_option_att(u"gallery"), u"3:Picture store");
    EXPECT_EQ(cms.server_option_att(u"article"), u"");
    EXPECT_EQ(cms.flag_dispose(u"{$=server_option_att$}"), down);
    EXPECT_EQ(cms.flag_dispose(u"{$=server_option_att(gallery)$}"), u"3:Picture store");
  });
}

TEST_F(ServersTest, Addresses) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.web_nsort(u"down");
    // a full address is returned before the list is read
    EXPECT_EQ(cms.server_url(u"", u"1", u"http://elsewhere/a.zip"), u"http://elsewhere/a.zip");
    // These two checks must run before the table below, whose lookups read and store the list.
    EXPECT_EQ(ServerQueries(cms), 0u);
    EXPECT_TRUE(cms.cache_get(u"sys_server").is_empty());
    // A match puts the server's base address in front of the path, so "files/a.zip" on server 2
    // gets a second "files/". An id that matches no server of the channel leaves the path as
    // given.
    const struct {
      const char16_t* nsort;
      const char16_t* id;
      const char16_t* url;
      const char16_t* out;
    } cases[] = {
        {u"down", u"2", u"files/a.zip", u"http://dl2.example.com/files/files/a.zip"},
        {u"nsort", u"1", u"", u"http://dl1.example.com/files/"},
        {u"DOWN", u"1", u"b.zip", u"http://dl1.example.com/files/b.zip"},
        {u"down", u"3", u"b.zip", u"b.zip"},  // a gallery server
        {u"down", u"x", u"b.zip", u"b.zip"},
        {u"down", u"", u"b.zip", u"b.zip"},
        {u"down", u"-1", u"b.zip", u"b.zip"},
        {u"down", u"1.5", u"b.zip", u"b.zip"},
        {u"article", u"1", u"", u""},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(cms.server_url(c.nsort, c.id, c.url), c.out) << host::ToUtf8(c.nsort) << " " << host::ToUtf8(c.id);
    }
    // Nine lookups cost one statement, because the list is kept after the first read.
    EXPECT_EQ(ServerQueries(cms), 1u);
  });
  // the next page of the application reads the stored list
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    EXPECT_EQ(cms.server_option_att(u"down"), u"1:Main mirror|2:Second mirror");
    EXPECT_EQ(ServerQueries(cms), 0u);
  });
}

TEST_F(ServersTest, NoServersIsStoredToo) {
  Sql(u"delete from db_sys_server");
  for (int page = 0; page < 2; ++page) {
    RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
      EXPECT_EQ(cms.server_url(u"down", u"1", u"a.zip"), u"a.zip");
      EXPECT_EQ(cms.server_option_att(u"down"), u"");
      EXPECT_EQ(ServerQueries(cms), page == 0 ? 1u : 0u) << page;
      // An empty list is stored as the word "null", which differs from an entry not yet filled.
      // Without that mark the second page would query the table again.
      EXPECT_EQ(host::CStr(cms.cache_get(u"sys_server")), u"null");
    });
  }
}

}  // namespace
}  // namespace zelkor
