// A test fixture for the page object: a copy of the example site (its
// database included) in a temporary folder, served by an in-process page
// host, with the clock fixed at 2006-3-5 9:5:7.
//
//   class MyTest : public test::SiteTest {};
//   TEST_F(MyTest, Name) {
//     host::HostResponse r = Run([](CMS_Main& cms, host::ScriptingContext& ctx) {
//       cms.Zelkor_CMS_Loader();
//       ctx.Response()->Write(cms.web_name());
//     });
//     EXPECT_EQ(r.BodyText(), u"Zelkor Example Site");
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/files.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"
#include "host/temp_dir.h"
#include "support/lib_ini.h"

namespace zelkor::test {

class SiteTest : public ::testing::Test {
 protected:
  using PageBody = std::function<void(CMS_Main&, host::ScriptingContext&)>;

  SiteTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    ini_.filename(dir_.Path(u"common/Zelkor_CMS_common.ini"));
  }

  // Runs body on a fresh page object as the page of url ("/t.asp?x=1"),
  // for the given visitor (a new one when none). The page object ends
  // normally after body unless body ended the request.
  host::HostResponse Run(const PageBody& body, const std::string& url = "/t.asp", host::Visitor* visitor = nullptr) {
    const std::string path = url.substr(0, url.find('?'));
    site_.AddPage(host::FromUtf8(path), [body](host::ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      body(*cms, ctx);
      cms->OnEndPage();
    });
    host::Visitor local(site_);
    return (visitor ? *visitor : local).Get(url);
  }

  // As Run, after the loader has run.
  host::HostResponse RunLoaded(const PageBody& body, const std::string& url = "/t.asp",
                               host::Visitor* visitor = nullptr) {
    return Run(
        [body](CMS_Main& cms, host::ScriptingContext& ctx) {
          cms.Zelkor_CMS_Loader();
          body(cms, ctx);
        },
        url, visitor);
  }

  // Replaces the copied database by one built afresh from the example's
  // schema and seed rows, for tests that compare rows with the seed.
  void FreshDatabase() {
    std::string script;
    for (const char* file : {"/database/schema.sql", "/database/seed.sql"}) {
      std::string text;
      EXPECT_TRUE(host::ReadFileBytes(host::FromUtf8(std::string(ZELKOR_EXAMPLE_SITE) + file), text)) << file;
      script += text + "\n;\n";
    }
    const Text db = dir_.Path(u"common/database/zelkor.db");
    host::DeleteFile(db);
    host::CreateSqliteDatabase(db, script);
  }

  // Runs a statement on the copied site's database, outside any page.
  void Sql(const Text& statement) {
    auto conn = OpenDatabase();
    conn->Execute(statement);
    conn->Close();
  }

  // The first record of a query, its fields joined by "|".
  Text Value(const Text& query) {
    auto conn = OpenDatabase();
    auto set = conn->Execute(query);
    Text out;
    for (int32_t i = 0; i < set->field_count(); ++i) out += (i ? u"|" : u"") + host::CStr(set->field(i));
    conn->Close();
    return out;
  }

  std::shared_ptr<host::Connection> OpenDatabase() {
    auto conn = std::make_shared<host::Connection>();
    conn->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    return conn;
  }

  static double Date(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return host::DateSerial(y, m, d) + host::TimeSerial(h, n, s);
  }

  std::shared_ptr<host::FixedClock> clock_ = std::make_shared<host::FixedClock>(Date(2006, 3, 5, 9, 5, 7));
  host::ScopedClock scoped_{clock_};
  TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path()}};
  LIB_INI ini_;  // the site's configuration file
};

}  // namespace zelkor::test
