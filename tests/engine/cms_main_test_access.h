// The friend of CMS_Main that tests and fuzz targets use to set a page
// object up without the loader (no channel file, member groups or database
// needed). Free of the test framework, so a fuzz target can include it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cms_main.h"
#include "host/text.h"
#include "host/variant.h"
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

}  // namespace zelkor
