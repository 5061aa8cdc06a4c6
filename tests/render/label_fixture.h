// Small label template files for the label tests.
#pragma once

#include <initializer_list>
#include <string>

#include "host/text.h"

namespace zelkor::test {

struct LabelTemplateRow {
  const char* name;   // style name, e.g. "list_t"
  const char* value;  // the record template
  const char* tpl;    // the wrapper (or the grid's five parts)
};

// The xcml text of a label template file holding rows, flags empty.
inline std::string LabelTemplateFile(std::initializer_list<LabelTemplateRow> rows) {
  std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"template\">"
      "<configure><node>item</node><field>id,name,value,tpl,flag</field></configure>";
  int id = 0;
  for (const auto& r : rows) {
    file += "<item><id>" + std::to_string(++id) + "</id><name>" + r.name + "</name><value><![CDATA[" + r.value +
            "]]></value><tpl><![CDATA[" + r.tpl + "]]></tpl><flag></flag></item>";
  }
  return file + "</xcml>";
}

// Text without its CR LF line breaks.
inline Text NoBreaks(const Text& t) { return host::Replace(t, u"\r\n", u""); }

}  // namespace zelkor::test
