// A copy of the example site in a temporary folder, served by the
// in-process page host, with page objects configured from the site's
// configuration file without running the loader (so these tests do not
// depend on the channel file, the member groups or the database).
//
//   HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
//     ctx.Response()->Write(cms.web_name());
//   });
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cms_main.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"
#include "host/temp_dir.h"
#include "support/lib_ini.h"
#include "tests/engine/cms_main_test_access.h"

namespace zelkor {

namespace test {

class ExampleSiteTest : public ::testing::Test {
 protected:
  using Body = std::function<void(CMS_Main&, host::ScriptingContext&)>;

  void SetUp() override {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
  }

  // Runs body on a configured page object in the page /t.asp (or the
  // script of url), then ends the page as the host does.
  host::HostResponse Run(const Body& body, const std::string& url = "/t.asp") {
    const std::string script = url.substr(0, url.find('?'));
    site_.AddPage(host::FromUtf8(script), [this, body](host::ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      if (settings_.empty()) settings_ = CMS_MainTestAccess::ReadSettings(*cms);
      CMS_MainTestAccess::Configure(*cms, settings_);
      body(*cms, ctx);
      cms->OnEndPage();
    });
    host::Visitor visitor(site_);
    return visitor.Get(url);
  }

  // The body text of a page that writes what body returns.
  Text Page(const std::function<Text(CMS_Main&)>& body, const std::string& url = "/t.asp") {
    return Run([&body](CMS_Main& cms, host::ScriptingContext& ctx) { ctx.Response()->Write(body(cms)); }, url)
        .BodyText();
  }

  // Writes a site file (path relative to the site root) with CR LF lines.
  void PutSiteFile(const std::string& rel, const std::string& text) const {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    dir_.Put(rel, crlf);
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  TempDir dir_;
  std::vector<Text> settings_;  // read from the site's file by the first page
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}, .session_timeout = 20}};
};

}  // namespace test
}  // namespace zelkor
