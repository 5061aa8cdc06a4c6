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

namespace zelkor {

class CMS_MainTestAccess {
 public:
  // The settings "00".."99" of the page's configuration file.
  static std::vector<Text> ReadSettings(const CMS_Main& cms) {
    LIB_INI ini;
    ini.filename(cms.config_path());
    std::vector<Text> settings;
    for (int32_t k = 0; k < 100; ++k) settings.push_back(ini.key(u"Zelkor_CMS", (k < 10 ? u"0" : u"") + host::NumText(k)));
    return settings;
  }
  // Fills cfg_common with the settings and the page slots, and the
  // per-request fields, as a load would.
  static void Configure(CMS_Main& cms, const std::vector<Text>& settings) {
    cms.common_data = Variant::Array1(149);
    for (int32_t k = 0; k < 100; ++k) cms.common_data(k) = settings[static_cast<size_t>(k)];
    for (int32_t k = 100; k < 150; ++k) cms.common_data(k) = Text();
    cms.upload_dir = host::CStr(cms.common_data(13));
    cms.xml_dir = host::CStr(cms.common_data(14));
    cms.nums_data = host::Split(host::CStr(cms.common_data(10)), u"|");
    cms.dirs_data = host::Split(host::CStr(cms.common_data(15)), u"|");
  }
  // Configure with the settings read from the page's configuration file.
  static void Configure(CMS_Main& cms) { Configure(cms, ReadSettings(cms)); }
  static void ip_shield_check(CMS_Main& cms) { cms.ip_shield_check(); }
  // Builds the channel registry from the site's channel file.
  static void LoadChannels(CMS_Main& cms) { cms.channel_load(); }
  static int16_t file_count(const CMS_Main& cms) { return cms.file_count; }
  static void set_query_count(CMS_Main& cms, int16_t n) { cms.query_count = n; }
};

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
