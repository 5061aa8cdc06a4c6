// The form definition renderer: selects a form definition file, keeps the
// page's form variables, and writes the form a definition describes.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

constexpr size_t kFormVariables = 200;

}  // namespace

void CMS_Main::form_file(const Text& value) {
  const int32_t type = code_int(channel_item(u"type"));
  Text name = value.empty() ? Text(u"chn_") : value;
  const Text prefix = LCase(Left(name, 4));
  if (prefix != u"sys_" && prefix != u"chn_") name = (type == 1 ? u"sys_" : u"chn_") + name;
  web_set(16, Variant(u"form/" + name));
}

void CMS_Main::form_tit(const Text& value) { web_set(17, Variant(value)); }

void CMS_Main::form_set(const Text& strt, const Text& strvar1, const Text& strvar2) {
  if (form_set_table.size() >= kFormVariables) return;
  if (strvar2 != u"_null_") {
    form_set_table.emplace_back(strt + u"_" + strvar1, strvar2);
  } else {
    form_set_table.emplace_back(strt, strvar1);
  }
}

}  // namespace zelkor
