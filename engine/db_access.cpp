// Database access: the page's one connection, opened by its first statement
// and closed at page end; every statement is logged and counted.
#include "engine/cms_main.h"
#include "host/database.h"

namespace zelkor {

using namespace host;

namespace {

// The increment goes through uint16_t, so a counter at 32767 wraps to -32768 instead of
// overflowing a signed value.
void Count(int16_t& counter) { counter = static_cast<int16_t>(static_cast<uint16_t>(counter) + 1); }

}  // namespace

// Once conn_opened is set this returns at once, so every statement can call it through
// connection() and still share one connection.
void CMS_Main::conn_open() {
  if (conn_opened) return;
  auto opened = std::make_shared<Connection>();
  try {
    opened->Open(conn_string);
  } catch (const ScriptError&) {
    conn.reset();
    sys_error(lang(u"module", u"err_database", u"no"));
  }
  conn = opened;
  rs = std::make_shared<Recordset>();
  conn_opened = true;
}

// The flag makes a second call harmless, and clearing it lets a later statement open a new
// connection.
void CMS_Main::conn_close() {
  if (!conn_opened) return;
  if (auto c = std::dynamic_pointer_cast<Connection>(conn)) c->Close();
  conn.reset();
  rs.reset();
  conn_opened = false;
}

// conn can hold any Object, so the cast decides: anything but a Connection ends in
// kObjectRequired.
std::shared_ptr<Connection> CMS_Main::connection() {
  conn_open();
  auto c = std::dynamic_pointer_cast<Connection>(conn);
  if (!c) throw ScriptError(kObjectRequired);
  return c;
}

// The statement is logged before it runs, so one that throws is in sql_tmp but not in query_count.
// Type 1 returns the recordset, 0 drops it, and other types only connect, log and count.
Variant CMS_Main::exec(const Text& strsql, uint8_t strtype) {
  auto c = connection();
  sql_tmp += u"\r\n<br>" + strsql;
  Variant result;
  if (strtype == 0) {
    c->Execute(strsql);
  } else if (strtype == 1) {
    result = Variant(std::static_pointer_cast<Object>(c->Execute(strsql)));
  }
  Count(query_count);
  return result;
}

// With an empty strfield, strdata is the whole statement. Otherwise table t and field id give
// "select top 1 id from t order by id desc", the highest id; strorder "max" gives "select max(id)
// from t".
double CMS_Main::exec_num(const Text& strdata, const Text& strfield, const Text& strwhere, const Text& strorder) {
  Text sql = strdata;
  if (!strfield.empty()) {
    Text select = u"top 1 " + strfield;
    Text order = u" order by " + (strorder.empty() ? strfield + u" desc" : strorder);
    if (!strorder.empty() && InStr(u",max,min,count,sum,", u"," + strorder + u",", TextCompare) > 0) {
      select = strorder + u"(" + strfield + u")";
      order.clear();
    }
    sql = u"select " + select + u" from " + strdata + (strwhere.empty() ? Text() : u" where " + strwhere) + order;
  }
  auto set = exec(sql, 1).object_as<Recordset>();
  Variant value;
  if (set && set->is_open()) {
    if (!set->eof()) value = set->field(0);
    set->Close();
  }
  if (value.is_null() || !IsNumeric(value) || IsEmpty(value)) return 0;
  return CDbl(value);
}

// Row 0 holds the lowercased field names and records start at row 1. A statement without records
// returns the text "null", so callers must test for an array.
Variant CMS_Main::exec_array(const Text& strsql) {
  if (strsql.empty()) return Variant();
  auto set = exec(strsql, 1).object_as<Recordset>();
  if (!set || !set->is_open() || set->eof()) {
    if (set) set->Close();
    return Text(u"null");
  }
  const int32_t fields = set->field_count();
  std::vector<Text> names;
  for (int32_t j = 0; j < fields; ++j) names.push_back(LCase(set->field_name(j)));
  const Variant rows = set->GetRows();
  set->Close();
  // GetRows indexes by field, then record, both from 0: three records give an upper bound of 2.
  const int32_t records = rows.ubound(2) + 1;
  Variant table = Variant::Array2(records, fields - 1);
  for (int32_t j = 0; j < fields; ++j) table(0, j) = names[static_cast<size_t>(j)];
  for (int32_t i = 1; i <= records; ++i) {
    for (int32_t j = 0; j < fields; ++j) {
      const Variant& cell = rows(j, i - 1);
      if (!cell.is_null()) table(i, j) = cell;
    }
  }
  return table;
}

// The recordset is the caller's, so exec runs with type 9 just to connect and count; the SQL is
// logged here.
void CMS_Main::exe_conn(Variant& strobjrs, const Text& strsql, uint8_t strnum, uint8_t strnum0) {
  sql_tmp += u"\r\n<br>" + strsql;
  exec(Text(), 9);
  auto set = strobjrs.object_as<Recordset>();
  if (!set) throw ScriptError(kObjectRequired);
  set->Open(strsql, connection(), strnum0, strnum);
}

void CMS_Main::conn_set(const std::shared_ptr<Object>& connobj) { conn = connobj; }

}  // namespace zelkor
