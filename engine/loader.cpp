// The loader: configuration file, database settings and the page slots, and
// the start routines of member and plain pages.
#include <atomic>
#include <vector>

#include "engine/cms_main.h"
#include "engine/config_constants.h"
#include "host/datetime.h"
#include "support/cms.h"
#include "support/lib_ini.h"

namespace zelkor {

using namespace host;

namespace {

using config::kAccessKind;
using config::kMainSection;
using config::kPageSlot0;
using config::kSlots;

// The platform probes run once in the life of the process, before its
// first cold load goes further.
std::atomic<bool> g_probes_passed{false};

// The parts of a "|" list setting; the last list a thread split is kept,
// as the same settings come with every request.
std::vector<Text> SplitSetting(const Variant& setting, int slot) {
  struct Last {
    Text joined;
    std::vector<Text> parts;  // Split of "" is no part
  };
  thread_local Last last[2];
  Last& l = last[slot];
  const Text joined = CStr(setting);
  if (l.joined != joined) {
    l.parts = Split(joined, u"|");
    l.joined = joined;
  }
  return l.parts;
}

Text TwoDigits(int32_t k) { return k < 10 ? u"0" + NumText(k) : NumText(k); }

}  // namespace

void CMS_Main::Zelkor_CMS_Loader(const Text&) {
  // Warm start from the application store.
  common_data = cache_get(u"cfg_common");
  const Variant kind = cache_get(u"cfg_datatype");
  datatype_ = IsNumeric(kind) ? CByte(kind) : 0;
  conn_string = CStr(cache_get(u"cfg_database"));

  const bool cold = !common_data.is_array();
  if (cold) {
    common_data = Variant::Array1(kSlots - 1);
    if (!g_probes_passed.load()) {
      CMS probe;
      if (!probe.test_xml()) sys_error(u"This Server dosen't Support MSXML 4.0 !");
      if (!probe.test_regexp()) sys_error(u"This Server dosen't Support RegExp !");
      g_probes_passed.store(true);
    }
  }

  LIB_INI ini;
  ini.filename(config_path());
  if (context_) context_->SiteConfig(config_virtual_path());

  // The database settings are read whenever no connection string is cached,
  // so that removing cfg_database takes effect on the next request.
  if (conn_string.empty()) {
    if (ini.key(u"Database", u"type") == kAccessKind) {
      datatype_ = 0;
      const Text name = ini.key(u"Database", u"name");
      if (!name.empty()) {
        conn_string = u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + server_->MapPath(name);
      }
    } else {
      datatype_ = 1;
      Text server = ini.key(u"Database", u"server");
      if (server.empty()) server = u"(local)";
      conn_string = u"provider=sqloledb;driver={SQL SERVER};server=" + server + u";database=" +
                    ini.key(u"Database", u"name") + u";uid=" + ini.key(u"Database", u"user") + u";pwd=" +
                    ini.key(u"Database", u"pass") + u";";
    }
    cache_set(u"cfg_datatype", datatype_);
    cache_set(u"cfg_database", conn_string);
  }

  if (cold) {
    for (int32_t k = 0; k < 100; ++k) {
      const Text value = ini.key(kMainSection, TwoDigits(k));
      if (value.empty() && k < 16) sys_error(lang(u"module", u"err_common", u"no"));
      common_data(k) = value;
    }
    for (int32_t k = 100; k < kSlots; ++k) common_data(k) = Text();
    for (int32_t n = 6; n <= 8; ++n) common_data(n + kPageSlot0) = 0;
    if (Split(CStr(common_data(10)), u"|").size() != 201 || Len(CStr(common_data(9))) != 100) {
      sys_error(lang(u"module", u"err_common", u"no"));
    }
    cache_set(u"cfg_common", common_data);
  }

  // Per request.
  upload_dir = CStr(common_data(13));
  xml_dir = CStr(common_data(14));
  nums_data = SplitSetting(common_data(10), 0);
  dirs_data = SplitSetting(common_data(15), 1);
  web_set(4, code_query(u"mod"));
  web_set(5, code_query(u"action"));
  user_group_load();
  channel_data = cache_get(u"cfg_channel");
  if (!channel_data.is_array()) channel_load();
}

void CMS_Main::Zelkor_CMS_Reload(const Text& stritems) { Zelkor_CMS_Loader(stritems); }

void CMS_Main::Zelkor_CMS_Load_common() { config_init(); }

void CMS_Main::Zelkor_CMS_Load() {
  config_init();
  page_check_ = true;
  cookies_on = true;
  user_read_ = 0;
  if (CStr(cookies_get(u"cookies_true")).empty()) {
    cookies_set(u"cookies_true", u"yes");
    cookies_on = false;
  }

  user_space_ = 0;
  if (cookies_on) {
    const Variant mark = session_get(u"time_space");
    if (IsDate(mark)) {
      double now = 0;
      ParseDate(time_now_, now);
      const int64_t seconds = DateDiff(u"s", CDate(mark), now);
      visit_seconds = static_cast<int32_t>(seconds);
      if (seconds > static_cast<int64_t>(num_space_) * 60) user_space_ = 2;
    } else {
      user_space_ = 1;
    }
    if (user_space_ == 1 || user_space_ == 2) session_set(u"time_space", time_now_);
  }

  web_script_name_ = Mid(script_name, InStrRev(script_name, u"/") + 1);
  if (CStr(session_get(u"script_name_old")) != script_name) session_set(u"script_name_old", script_name);
  ip_shield_check();
  user_load(0);
}

}  // namespace zelkor
