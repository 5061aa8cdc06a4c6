// The loader on a copy of the example site: cold and warm loads, the checks
// that stop a page, the connection strings and the configuration accessors.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/lib_wsap.h"
#include "engine/library.h"
#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::HostResponse;
using host::ScriptingContext;

// Tests here share one site_ and its ini_ file between requests, so a change to either between two
// loads shows what the application cache hides and what is read again.
class LoaderTest : public test::SiteTest {
 protected:
  // Every page run through this overload has the same address. Its mod value decodes to " news "
  // with a space on both sides, which lets a test see the loader trim it.
  HostResponse Run(const PageBody& body, host::Visitor* visitor = nullptr) {
    return SiteTest::Run(body, "/t.asp?mod=%20news%20&action=list", visitor);
  }

  // The marker is written after the loader returns, so a loader that ends the page leaves it out
  // of the body.
  HostResponse Load() {
    return Run([](CMS_Main& cms, ScriptingContext& ctx) {
      cms.Zelkor_CMS_Loader();
      ctx.Response()->Write(u"loaded:" + cms.web_name());
    });
  }
};

bool Stopped(const HostResponse& r) { return r.BodyText().find(u"loaded:") == Text::npos; }

TEST_F(LoaderTest, ColdThenWarm) {
  HostResponse first = Load();
  EXPECT_EQ(first.BodyText(), u"loaded:Zelkor Example Site");
  ASSERT_TRUE(site_.application()->Has(u"zr_cfg_common"));
  // A warm load copies the cache: a changed file is not read again.
  ini_.key(u"Zelkor_CMS", u"01", u"Changed");
  // The edit through ini_ changes the file but leaves the application entry in place, so the old
  // name is still served until that entry is removed.
  EXPECT_EQ(Load().BodyText(), u"loaded:Zelkor Example Site");
  site_.application()->Remove(u"zr_cfg_common");
  EXPECT_EQ(Load().BodyText(), u"loaded:Changed");
}

TEST_F(LoaderTest, NamesTheConfigurationFileToThePage) {
  // The common folder moved with set_web: page components read the
  // settings from the file the loader read.
  RegisterLibraryClasses();
  // The copy has to come before the secret is blanked, because ini_ edits the file in the common
  // folder and the copy must keep the old value.
  std::filesystem::copy(dir_.native() + "/common", dir_.native() + "/inc", std::filesystem::copy_options::recursive);
  // Only the moved file holds a secret: the component signs with it.
  ini_.key(u"Exchange", u"secret", u"");
  Text config, message;
  SiteTest::Run([&](CMS_Main& cms, ScriptingContext& ctx) {
    // The folder is named before the loader runs, since the loader builds the file's path from it
    // and then reports that path through SiteConfig.
    cms.set_web(u"common", u"inc");
    cms.Zelkor_CMS_Loader();
    config = ctx.SiteConfig();
    auto w = CreatePageObject<LIB_WSAP>(ctx, u"Zelkor_CMS_3.LIB_WSAP");
    w->SendAdd(u"a", u"1");
    message = w->SendData();
  });
  EXPECT_EQ(config, u"/inc/Zelkor_CMS_common.ini");
  EXPECT_NE(message.find(u"<sign>"), Text::npos) << host::ToUtf8(message);
}

TEST_F(LoaderTest, PageSlotsAndPerRequestValues) {
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    cms.Zelkor_CMS_Loader();
    cms.web_tit(u"Title");
    // Slot 4 holds the trimmed mod and slot 5 the action. After Zelkor_CMS_Reload the title is
    // empty, which gives the two adjacent bars in the expected text.
    Text out = host::CStr(cms.web(4)) + u"|" + host::CStr(cms.web(5)) + u"|" + host::CStr(cms.web(6)) + u"|" +
               cms.web_tit();
    cms.Zelkor_CMS_Reload();
    out += u"|" + cms.web_tit() + u"|" + host::NumText(cms.Num(1)) + u"|" + host::NumberText(cms.nums(1));
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(), u"news|list|0|Title||2|20");
}

TEST_F(LoaderTest, MalformedSettingsStopThePage) {
  // Key 09 is tried with 99 and 101 characters, and key 10 with 200 and 202 parts, so lengths just
  // below and just above 100 characters and 201 parts are refused.
  const Text nines(99, u'1');
  const struct {
    const char16_t* key;
    Text value;
  } cases[] = {
      {u"07", Text()},
      {u"09", nines},
      {u"09", nines + u"11"},
      {u"10", host::Join(std::vector<Text>(200, u"1"), u"|")},
      {u"10", host::Join(std::vector<Text>(202, u"1"), u"|")},
  };
  for (const auto& c : cases) {
    const Text old = ini_.key(u"Zelkor_CMS", c.key);
    // An empty value in the table means that the key is deleted, not that it is written blank.
    if (c.value.empty()) {
      ini_.key_del(u"Zelkor_CMS", c.key);
    } else {
      ini_.key(u"Zelkor_CMS", c.key, c.value);
    }
    // Without this a cached section from an earlier load would be copied and the broken file would
    // never be read.
    site_.application()->RemoveAll();
    HostResponse r = Load();
    EXPECT_TRUE(Stopped(r)) << host::ToUtf8(c.key);
    // A refused section must not stay in the cache, or later requests would take it as a warm
    // load.
    EXPECT_FALSE(site_.application()->Has(u"zr_cfg_common"));
    // The old value goes back so that the next case fails for its own key alone.
    ini_.key(u"Zelkor_CMS", c.key, old);
  }
  // A missing key above 15 loads, with its slot empty.
  ini_.key_del(u"Zelkor_CMS", u"20");
  site_.application()->RemoveAll();
  EXPECT_FALSE(Stopped(Load()));
}

TEST_F(LoaderTest, DatabaseSettingsAreCachedBeforeTheMainSection) {
  ini_.key_del(u"Zelkor_CMS", u"07");
  EXPECT_TRUE(Stopped(Load()));
  // The page stopped on the missing key 07, yet the connection string is already stored: the
  // database settings are cached before the main section is checked.
  const Text conn = host::CStr(site_.application()->Get(u"zr_cfg_database"));
  EXPECT_EQ(conn, u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.path() + u"/common/database/zelkor.db");
  EXPECT_EQ(host::CLng(site_.application()->Get(u"zr_cfg_datatype")), 0);
  // After the file is mended the next request loads and keeps that string,
  // even when the database settings changed meanwhile.
  ini_.key(u"Zelkor_CMS", u"07", u"x");
  ini_.key(u"Database", u"name", u"/other.db");
  EXPECT_FALSE(Stopped(Load()));
  EXPECT_EQ(host::CStr(site_.application()->Get(u"zr_cfg_database")), conn);
  // Removing the cached string makes the next request read the settings.
  site_.application()->Remove(u"zr_cfg_database");
  // The main section is cached by now, so this load shows that the two entries are filled
  // independently: removing the database string alone brings in /other.db.
  Load();
  EXPECT_EQ(host::CStr(site_.application()->Get(u"zr_cfg_database")),
            u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.path() + u"/other.db");
}

TEST_F(LoaderTest, ConnectionStrings) {
  // The type is compared with letter case, so "Access" gives a SQL Server string of kind 1 and
  // "access" gives kind 0. An empty server becomes (local), and access with no name gives an empty
  // string.
  const struct {
    const char16_t* type;
    const char16_t* server;
    const char16_t* name;
    Text expected;
    int kind;
  } cases[] = {
      {u"", u"", u"cms", u"provider=sqloledb;driver={SQL SERVER};server=(local);database=cms;uid=sa;pwd=pw;", 1},
      {u"mssql", u"db1", u"cms", u"provider=sqloledb;driver={SQL SERVER};server=db1;database=cms;uid=sa;pwd=pw;", 1},
      {u"Access", u"", u"cms", u"provider=sqloledb;driver={SQL SERVER};server=(local);database=cms;uid=sa;pwd=pw;", 1},
      {u"access", u"", u"", Text(), 0},
  };
  for (const auto& c : cases) {
    ini_.key(u"Database", u"type", c.type);
    ini_.key(u"Database", u"server", c.server);
    ini_.key(u"Database", u"name", c.name);
    ini_.key(u"Database", u"user", u"sa");
    ini_.key(u"Database", u"pass", u"pw");
    site_.application()->RemoveAll();
    Load();
    EXPECT_EQ(host::CStr(site_.application()->Get(u"zr_cfg_database")), c.expected) << host::ToUtf8(c.type);
    EXPECT_EQ(host::CLng(site_.application()->Get(u"zr_cfg_datatype")), c.kind);
  }
}

TEST_F(LoaderTest, CommonReadsAndWrites) {
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    cms.Zelkor_CMS_Loader();
    // A one-digit key is padded, so "9" and "09" read the same setting. A name with a dot gives
    // section and key, and an empty section, as in ".01", means the main one.
    Text out = (cms.common(u"9") == cms.common(u"09")) ? u"same" : u"differ";
    out += u"|" + cms.common(u"database.type") + u"|" + cms.common(u".01");
    // Writing through common also drops the cached section, so the next request reads the new
    // value from the file.
    cms.common(u"5", u"x");
    out += u"|" + cms.common(u"5") + u"|" + cms.common(u".05");
    out += ctx.Application()->Has(u"zr_cfg_common") ? u"|cached" : u"|removed";
    try {
      cms.common(u"abc");
    } catch (const host::ScriptError& e) {
      out += u"|" + host::NumText(e.number());
    }
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(), u"same|access|Zelkor Example Site|x|x|removed|5");
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"05"), u"x");
}

TEST_F(LoaderTest, VisitState) {
  host::Visitor v(site_);
  // One visitor is used throughout because the visit mark has to carry over from page to page.
  auto state = [&] {
    return Run(
               [](CMS_Main& cms, ScriptingContext& ctx) {
                 cms.Zelkor_CMS_Loader();
                 cms.Zelkor_CMS_Load();
                 ctx.Response()->Write(host::NumText(cms.user_space()) + u"|" + cms.web_script_name());
               },
               &v)
        .BodyText();
  };
  EXPECT_EQ(state(), u"0|t.asp");  // no site cookie yet: cookies_true is written
  EXPECT_EQ(state(), u"1|t.asp");  // the mark is missing: written now
  clock_->Advance(300);
  EXPECT_EQ(state(), u"0|t.asp");
  clock_->Advance(1);
  EXPECT_EQ(state(), u"2|t.asp");  // 301 seconds: a new mark
  // The interval counts from the mark renewed at 301 seconds, so another 300 seconds still fall
  // within the same visit.
  clock_->Advance(300);
  EXPECT_EQ(state(), u"0|t.asp");
}

}  // namespace
}  // namespace zelkor
