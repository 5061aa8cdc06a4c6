// The named query table: the engine's own statements by key, in the form of
// the configured database kind.
#include "engine/cms_main.h"
#include "engine/query_table.h"

namespace zelkor {

using namespace host;

Text CMS_Main::sql_plus(const Text& strkey, const Text& strquery) {
  if (!query_table.is_array()) {
    query_table = cache_get(u"cfg_dataplus");
    if (!query_table.is_array()) query_table = SQL_Plus_array();
  }
  if (!query_table.is_array()) return Text();
  Text sql;
  // Read through a const view: the table is shared with the application
  // store, and a writable access would copy it.
  const Variant& table = query_table;
  const int32_t column = datatype_ + 1;
  const int32_t last = table.ubound(1);
  for (int32_t row = 1; row <= last; ++row) {
    const Variant& key = table(row, 0);
    if (key.is_text() ? key.text() == strkey : CStr(key) == strkey) {
      if (column <= table.ubound(2)) sql = CStr(table(row, column));
      break;
    }
  }
  if (!strquery.empty()) {
    for (const Text& part : Split(strquery, u"$$$")) {
      const size_t eq = part.find(u'=');
      if (eq == Text::npos) throw ScriptError(kInvalidProcedureCall);
      ReplaceInPlace(sql, u"@" + part.substr(0, eq), TextView(part).substr(eq + 1));
    }
  }
  if (isdebug == 1 && response_) response_->Write(sql + u"<br>\r\n");
  return sql;
}

Variant CMS_Main::SQL_Plus_array() {
  Variant table;
  bool bound = false;
  if (common(u"database.plus") == u"xcml") {
    table = data_array(u"data.channel/plus", u"no");
    bound = request_bound_;
  } else {
    const auto& rows = BuiltinQueryTable();
    table = Variant::Array2(static_cast<int32_t>(rows.size()), 2);
    table(0, 0) = u"key";
    table(0, 1) = u"sql";
    table(0, 2) = u"plus";
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto r = static_cast<int32_t>(i + 1);
      table(r, 0) = Text(rows[i].key);
      table(r, 1) = Text(rows[i].access);
      table(r, 2) = Text(rows[i].sqlserver);
    }
  }
  if (!bound) cache_set(u"cfg_dataplus", table);
  return table;
}

}  // namespace zelkor
