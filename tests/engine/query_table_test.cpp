/*
 * Checks the built-in table of SQL statements, where each row has a key, an Access form and, for
 * most keys, a SQL Server form. Order, unique keys and chosen texts are compared first; then each
 * Access form is filled with values and executed on the example database. Row finds a statement by
 * key and Fill replaces its placeholders, and the tests pass the result to Execute. SQL Server
 * forms are compared as text only and not executed. Adding, moving or removing a row means
 * updating the size, the positions and the expected sets here.
 */
#include "engine/query_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/clock.h"
#include "host/database.h"
#include "host/datetime.h"
#include "host/example_db.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// Returns a reference into the table, so the table has to outlive the call.
const QueryRow& Row(TextView key) {
  for (const QueryRow& row : BuiltinQueryTable()) {
    if (row.key == key) return row;
  }
  // A mistyped key throws, which gtest reports as a failure of the running test.
  throw std::runtime_error("no key " + host::ToUtf8(key));
}

TEST(QueryTable, RowsInTheirOrder) {
  const auto& table = BuiltinQueryTable();
  // Stops the test on a wrong size, because the positions below are used as indexes up to 46.
  ASSERT_EQ(table.size(), 46u);
  // Row numbers that the grouping by callers does not follow.
  const std::pair<size_t, const char16_t*> positions[] = {
      {1, u"config"},      {19, u"online_query"},   {20, u"user"},         {36, u"upload.del"},
      {37, u"class"},      {38, u"server"},         {39, u"sys_event"},    {40, u"manager"},
      {41, u"forum_class.all"}, {45, u"forum_max.f"}, {46, u"down.count"},
  };
  // Positions count from 1 and the table from 0, hence the subtraction.
  for (const auto& [n, key] : positions) EXPECT_EQ(table[n - 1].key, key) << n;
  std::set<TextView> keys;
  for (const QueryRow& row : table) {
    // insert reports false for a key already in the set, so a duplicate key fails here.
    EXPECT_TRUE(keys.insert(row.key).second) << host::ToUtf8(row.key);
    EXPECT_FALSE(row.access.empty()) << host::ToUtf8(row.key);
  }
}

TEST(QueryTable, Forms) {
  EXPECT_EQ(Row(u"config").sqlserver, u"exec zelkor_init_config");
  EXPECT_EQ(Row(u"user_query.username").access, u"select top 1 userid,username from db_user where username='@username'");
  EXPECT_EQ(Row(u"online_delete.out").access,
            u"delete from db_user_online where datediff('s',l_tim_end,now())>@outminute*60");
  EXPECT_EQ(Row(u"online_delete.delete_guest").sqlserver, u"exec zelkor_init_online_delete 1,0,'@username'");
  EXPECT_EQ(Row(u"forum_class.class").sqlserver, u"execute zelkor_forum_class 0,@classid");
  EXPECT_EQ(Row(u"down.count").sqlserver, u"select count(*) from db_down where d_tim>='@timtoday'");
  EXPECT_EQ(Row(u"manager").access,
            u"select m_user as [user],m_username as username, m_popedom as popedom, m_grade as grade from "
            u"db_sys_manager where m_hidden=0 and m_user='@username' and m_password='@password'");

  // Keys whose work SQL Server does inside another key's procedure.
  std::set<TextView> without;
  // Sorts the rows in two: those without a SQL Server form are collected, and the others must call
  // a procedure with one of the known name beginnings. down.count is the exception, a plain select
  // on both systems.
  for (const QueryRow& row : BuiltinQueryTable()) {
    if (row.sqlserver.empty()) {
      without.insert(row.key);
    } else if (row.key != u"down.count") {
      EXPECT_TRUE(row.sqlserver.starts_with(u"exec zelkor_init_") || row.sqlserver.starts_with(u"exec zelkor_forum_") ||
                  row.sqlserver.starts_with(u"execute zelkor_forum_"))
          << host::ToUtf8(row.key);
    }
  }
  const std::set<TextView> expected = {
      u"today.bbs_class",       u"today.user",
      u"online_config.add",     u"online.user.user",
      u"online.user.exists",    u"online.user.exists.user_online",
      u"online.user.exists.user", u"online.guest.exists",
      u"online.guest.exists.user_online", u"user_mail_send.mailnew",
      u"note_sp.user",
  };
  // Comparing whole sets catches both directions: a form that went missing and one that was added
  // to a key listed here.
  EXPECT_EQ(without, expected);
}

// The statement with every placeholder filled: text values inside quotes,
// numbers bare (a Jet date literal for the one bare date).
Text Fill(TextView sql, const std::map<Text, Text>& texts) {
  Text out;
  bool quoted = false;
  for (size_t i = 0; i < sql.size();) {
    const char16_t c = sql[i];
    // Each quote flips the state, so a doubled quote inside a text flips it twice and leaves it as
    // it was.
    if (c == u'\'') quoted = !quoted;
    if (c != u'@') {
      out += c;
      ++i;
      continue;
    }
    // A name ends at the first character that is neither a lower-case letter nor an underscore:
    // "@outminute*60" yields "outminute" and becomes 1*60.
    size_t e = i + 1;
    while (e < sql.size() && ((sql[e] >= u'a' && sql[e] <= u'z') || sql[e] == u'_')) ++e;
    const Text name(sql.substr(i + 1, e - i - 1));
    // Quoted names missing from the map become "x". Bare ones ignore the map and become 1, which
    // also serves as the id of the first member.
    if (quoted) {
      const auto it = texts.find(name);
      out += it == texts.end() ? Text(u"x") : it->second;
    } else {
      out += name == u"timtoday" ? u"#2006-10-1#" : u"1";
    }
    // Continues behind the name in the source text, so a filled-in value is never scanned for
    // quotes or placeholders itself.
    i = e;
  }
  return out;
}

TEST(QueryTable, EveryAccessFormRunsOnTheExampleDatabase) {
  // Fixes the time at 1 October 2006, 9:10, the same moment as the time values in the map below.
  host::ScopedClock clock(std::make_shared<host::FixedClock>(host::DateSerial(2006, 10, 1) + host::TimeSerial(9, 10, 0)));
  const std::map<Text, Text> texts = {
      {u"username", u"tom"},   {u"musername", u"mary"}, {u"password", u"7a56175ff89de32c"},
      {u"nsort", u"article"},  {u"now", u"2006-10-1 9:10:0"}, {u"tim", u"2006-10-1 9:10:0"},
      {u"todaytime", u"2006-10-1"}, {u"maxtim", u"2006-10-1 9:10:0"}, {u"integral", u"5"},
  };
  // Rows that the selects give on the seed rows with those values.
  const std::map<TextView, size_t> rows = {
      {u"config", 1},          {u"online_count", 1},   {u"online_count.user", 1}, {u"online.user.exists", 0},
      {u"online.guest.exists", 0}, {u"online_query", 0}, {u"user", 1},           {u"user_query.userid", 1},
      {u"user_query.username", 1}, {u"user_info.userid", 1}, {u"user_info.username", 1},
      {u"user_mail_count", 1}, {u"note_query", 1},      {u"upload.url", 0},        {u"class", 6},
      {u"server", 3},          {u"manager", 0},         {u"forum_class.all", 3},   {u"forum_class.class", 3},
      {u"forum_class.f", 2},   {u"forum_max.order", 1}, {u"forum_max.f", 1},       {u"down.count", 1},
  };
  for (const QueryRow& row : BuiltinQueryTable()) {
    // Every statement gets a fresh database, since the deletes and updates among them would change
    // the counts of later rows.
    test::TempDir dir;
    auto conn = test::OpenExampleDatabase(dir);
    const Text sql = Fill(row.access, texts);
    try {
      auto rs = conn->Execute(sql);
      const auto expected = rows.find(row.key);
      if (expected == rows.end()) {
        // A key without an expected count must be a statement that returns no recordset. This
        // differs from a count of 0, where the recordset is open but empty.
        EXPECT_FALSE(rs->is_open()) << host::ToUtf8(row.key) << " returned rows";
        continue;
      }
      ASSERT_TRUE(rs->is_open()) << host::ToUtf8(row.key);
      size_t n = 0;
      for (; !rs->eof(); rs->MoveNext()) ++n;
      EXPECT_EQ(n, expected->second) << host::ToUtf8(row.key);
    } catch (const host::ScriptError& e) {
      // Records the failure and goes on, so one run can list several statements that the database
      // rejects.
      ADD_FAILURE() << host::ToUtf8(row.key) << ": " << host::ToUtf8(e.description()) << "\n  " << host::ToUtf8(sql);
    }
  }
}

TEST(QueryTable, SelectsGiveTheColumnsTheirCallersRead) {
  test::TempDir dir;
  auto conn = test::OpenExampleDatabase(dir);
  auto config = conn->Execute(Row(u"config").access);
  EXPECT_EQ(config->field_count(), 11);
  EXPECT_EQ(host::CStr(config->field(0)), u"2006-10-1");
  EXPECT_EQ(host::CLng(config->field(u"counter")), 1024);

  auto user = conn->Execute(Fill(Row(u"user").access, {}));
  // Callers read these fields by position, so the count is checked before index 39 is used, and a
  // column inserted in the select would shift the ones behind it.
  ASSERT_EQ(user->field_count(), 43);
  EXPECT_EQ(host::CStr(user->field(1)), u"admin");
  EXPECT_EQ(host::CStr(user->field(39)), u"e14fcd72fc01736928c70c08a0328de5");  // the stored password value

  // The same password value with "tom" finds no row in the test above; with the upper-case
  // administrator name it does.
  auto manager = conn->Execute(Fill(Row(u"manager").access, {{u"username", u"ADMIN"}, {u"password", u"7a56175ff89de32c"}}));
  ASSERT_FALSE(manager->eof());
  // The brackets around the alias only keep "user" from being read as a reserved word and are not
  // part of the column name.
  EXPECT_EQ(manager->field_name(0), u"user");
  EXPECT_EQ(host::CStr(manager->field(u"grade")), u"10");

  auto classes = conn->Execute(Fill(Row(u"class").access, {{u"nsort", u"down"}}));
  std::vector<Text> names;
  for (; !classes->eof(); classes->MoveNext()) names.push_back(host::CStr(classes->field(u"name")));
  EXPECT_EQ(names, (std::vector<Text>{u"Software", u"Tools", u"Documents"}));  // groups in pre-order
}

}  // namespace
}  // namespace zelkor
