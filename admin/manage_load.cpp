// The admin page start: the manager check, the page slots of the manager
// and the request, and the permission test on the 200-digit permission
// string.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

// Prepares the page slots that the other admin methods read, and decides what a manager may open.
// The load step turns away a session without a manager, copies the manager's keys from the session
// into slots 21 to 25 and lets page_load set the request's slots. Manage_popedom then works from
// slots 22, 23 and 25, so it needs the load step to have run unless grade and permissions are
// passed in.
constexpr int32_t kPermissionDigits = 200;

}  // namespace

void CMS_Main::Zelkor_CMS_Manage_load() {
  config_init();
  web_set(21, session_get(u"manage_user"));
  if (code_str(web(21)).empty()) {
    session_set(u"manage_url", web_browse_file());
    sys_error(u"./", 1);
  }
  web_set(6, code_id(u"id"));
  web_set(8, code_id(u"classid"));
  web_set(11, u"?mod=" + code_str(web(4)) + u"&");
  web_set(21, session_get(u"manage_user"));
  web_set(22, session_get(u"manage_grade"));
  web_set(23, 0);
  web_set(24, session_get(u"manage_username"));
  web_set(25, session_get(u"manage_popedom"));
  web_set(26, 0);
  web_set(27, 0);
  page_load();
  // The commas make only whole entries match: "ann" is not found in ",joann,". Grade 9 replaces
  // the session's grade and still goes through the digit test, which is skipped from 10 up.
  if (InStr(u"," + web_email() + u",", u"," + code_str(web(21)) + u",", TextCompare) > 0) web_set(22, 9);
}

void CMS_Main::page_load() {
  const Text action = code_str(web(5));
  Text word;
  if (InStr(action, u"add", TextCompare) > 0) {
    word = u"add";
  } else if (InStr(action, u"edit", TextCompare) > 0) {
    word = u"edit";
  }
  if (!word.empty()) {
    web_set(17, lang(u"common", word));
    web_set(18, word);
  }
  web_set(6, code_id(u"id"));
  web_set(11, u"?mod=" + code_str(web(4)) + u"&");
}

bool CMS_Main::Manage_popedom(const Text& strnsort, const Text& strpopedom, int16_t strgrade) {
  Text index_text;
  if (strnsort.empty()) {
    index_text = code_str(web(23));
  } else if (IsNumeric(Variant(strnsort))) {
    index_text = strnsort;
  } else {
    index_text = channel_item(strnsort, u"popedom");
  }
  const int32_t index = index_text == u"-1" ? -1 : code_int(index_text, 0, 0);
  const int32_t grade = strgrade >= 0 ? strgrade : code_int(code_str(web(22)), 0, 0);
  const Text popedom = strpopedom.empty() ? code_str(web(25)) : strpopedom;
  if (grade >= 10 || index == 0) return true;
  if (index < 0) return false;
  // The index counts from 1, so index 3 reads popedom[2]. A string of another length grants
  // nothing, and "0" or a non-digit refuses.
  if (Len(popedom) != kPermissionDigits || index > Len(popedom)) return false;
  const char16_t digit = popedom[static_cast<size_t>(index - 1)];
  return digit > u'0' && digit <= u'9';
}

}  // namespace zelkor
