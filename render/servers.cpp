// The file-server list: every row of the server table kept in the store
// entry "sys_server" (the text "null" when there are none), offered per
// channel as select options and as full addresses.
#include "engine/cms_main.h"
#include "render/option_list.h"

namespace zelkor {

using namespace host;

namespace {

// Columns of the server table.
constexpr int32_t kNsort = 0;
constexpr int32_t kId = 1;
constexpr int32_t kName = 2;
constexpr int32_t kUrl = 3;

// The server table from the store, read once per application; Empty when
// there are no servers.
Variant ServerTable(CMS_Main& cms) {
  Variant table = cms.cache_get(u"sys_server");
  if (table.is_text() && table.text() == u"null") return Variant();
  if (!table.is_array()) {
    table = cms.exec_array(cms.sql_plus(u"server"));
    cms.cache_set(u"sys_server", table);
  }
  if (!table.is_array() || table.dims() != 2 || table.ubound(2) < kUrl) return Variant();
  return table;
}

Text ChannelOf(const CMS_Main& cms, const Text& strnsort) {
  return strnsort.empty() || strnsort == u"nsort" ? cms.web_nsort() : strnsort;
}

// An id cell read as a whole number; -1 when it is none (so that it never
// matches a wanted id, which is 0 or more).
int64_t IdOf(const Variant& cell) {
  double d = 0;
  if (cell.is_number()) {
    d = CDbl(cell);
  } else if (!cell.is_text() || !ParseNumber(cell.text(), d)) {
    return -1;
  }
  return d == static_cast<double>(static_cast<int64_t>(d)) ? static_cast<int64_t>(d) : -1;
}

}  // namespace

Text CMS_Main::server_option_att(const Text& strnsort) {
  const Text channel = ChannelOf(*this, strnsort);
  const Variant table = ServerTable(*this);
  if (!table.is_array()) return Text();
  Text out;
  const int32_t last = table.ubound(1);
  for (int32_t r = 1; r <= last; ++r) {
    if (!EqualsNoCase(CStr(table(r, kNsort)), channel)) continue;
    if (!out.empty()) out += u'|';
    out += CStr(table(r, kId));
    out += u':';
    out += render::OptionText(CStr(table(r, kName)));
  }
  return out;
}

Text CMS_Main::server_url(const Text& strnsort, const Text& strserverid, const Text& strurl) {
  const Text channel = ChannelOf(*this, strnsort);
  if (!strurl.empty() && strurl.find(u"://") != Text::npos) return strurl;
  const Variant table = ServerTable(*this);
  if (!table.is_array()) return strurl;
  const int32_t wanted = code_int(strserverid);
  const int32_t last = table.ubound(1);
  for (int32_t r = 1; r <= last; ++r) {
    if (IdOf(table(r, kId)) == wanted && EqualsNoCase(CStr(table(r, kNsort)), channel)) {
      return CStr(table(r, kUrl)) + strurl;
    }
  }
  return strurl;
}

}  // namespace zelkor
