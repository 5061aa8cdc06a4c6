// Configuration accessors: settings of the configuration file, the page
// slots, the switches of setting "09" and the numbers of setting "10".
#include "engine/cms_main.h"
#include "engine/config_constants.h"
#include "support/lib_ini.h"

namespace zelkor {

using namespace host;
using config::kMainSection;
using config::kPageSlot0;

Text CMS_Main::config_virtual_path() const { return root_dir + common_dir + file_common; }

Text CMS_Main::config_path() const {
  const Text virtual_path = config_virtual_path();
  return server_ ? server_->MapPath(virtual_path) : virtual_path;
}

Text CMS_Main::ini_section(const Text& strsection) const {
  if (strsection.empty()) return kMainSection;
  if (strsection == u"manage") return u"Manage";
  if (strsection == u"database") return u"Database";
  if (strsection == u"upload") return u"Upload";
  if (strsection == u"smtp") return u"SMTP";
  if (strsection == u"payment") return u"Payment";
  if (strsection == u"sms") return u"SMS";
  if (strsection == u"update") return u"Update";
  return strsection;
}

Text CMS_Main::common(const Text& strkey, const Text& strvalue) {
  const bool reading = strvalue == u"_null";
  Text word;
  Text key = strkey;
  // A key of digits alone names a slot; ".05" names key 05 of the main section.
  const bool numeric = !strkey.empty() && strkey.find_first_not_of(u"0123456789") == Text::npos;
  if (numeric) {
    if (reading) return CStr(common_data(CLng(Variant(strkey))));
  } else {
    const int32_t dot = InStr(strkey, u".");
    if (dot == 0) throw ScriptError(kInvalidProcedureCall);
    word = LCase(Left(strkey, dot - 1));
    key = Mid(strkey, dot + 1);
  }
  const Text section = ini_section(word);
  const bool main_write = section == kMainSection && !reading;
  if (main_write) {
    common_data(CLng(Variant(key))) = strvalue;
    if (Len(key) == 1) key = u"0" + key;
  }
  LIB_INI ini;
  ini.filename(config_path());
  const Text result = ini.key(section, key, strvalue);
  if (main_write) cache_del(u"cfg_common");
  return result;
}

Variant CMS_Main::web(uint8_t strnum) const {
  // Slots the engine fills from the request: the query's mod and action
  // (4, 5), the search parts (11..14) and the member's flags (25).
  if ((strnum >= 4 && strnum <= 5) || (strnum >= 11 && strnum <= 14) || strnum == 25) request_read();
  return common_data(strnum + kPageSlot0);
}

void CMS_Main::web_set(uint8_t strnum, const Variant& strvar, uint8_t strt) {
  common_data(strnum + kPageSlot0) = strt == 1 ? Variant(lang(u"common", CStr(strvar))) : strvar;
}

double CMS_Main::nums(uint8_t strnum) const {
  if (strnum >= nums_data.size()) throw ScriptError(kSubscriptOutOfRange);
  return CDbl(Variant(nums_data[strnum]));
}

uint8_t CMS_Main::Num(uint8_t strnum) const {
  const Text digit = Mid(CStr(common_data(9)), strnum, 1);
  if (digit.size() != 1 || digit[0] < u'0' || digit[0] > u'9') throw ScriptError(kTypeMismatch);
  return static_cast<uint8_t>(digit[0] - u'0');
}

uint8_t CMS_Main::datatype() const { return datatype_; }

}  // namespace zelkor
