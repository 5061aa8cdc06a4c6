// Statements through the page object against a copy of the example
// database: the four ways to run one, the log and the count, and the
// connection's life.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"
#include "host/database.h"

namespace zelkor {
namespace {

using host::CStr;
using host::HostResponse;
using host::ScriptingContext;

// The callbacks run inside a loaded page and report through the response body. Most also write
// sql_tmp, the page's log, where each entry starts with "\r\n<br>".
class DbAccessTest : public test::SiteTest {};

TEST_F(DbAccessTest, ExecLogsAndCounts) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // Without a second argument the statement runs and returns an empty value; with 1 the call
    // returns an open recordset.
    const Variant none = cms.exec(u"update db_user set u_lock=0 where userid=1");
    const Variant set = cms.exec(u"select username from db_user where userid=2", 1);
    // An empty statement returns an empty value whatever the mode is. The three calls leave three
    // marks in the log, the last with no text after it.
    const Variant skipped = cms.exec(u"", 9);
    // The recordset already stands on its first record, so the field can be read without moving.
    auto rs = set.object_as<host::Recordset>();
    ctx.Response()->Write((host::IsEmpty(none) ? u"empty|" : u"value|") + CStr(rs->field(0)) + u"|" +
                          (host::IsEmpty(skipped) ? u"empty|" : u"value|") + cms.sql_tmp);
  });
  EXPECT_EQ(r.BodyText(),
            u"empty|tom|empty|\r\n<br>update db_user set u_lock=0 where userid=1"
            u"\r\n<br>select username from db_user where userid=2\r\n<br>");
}

// A table name is built into a statement. With no order it takes the top record by the field
// descending, so userid gives the highest, 7. "count" and "MAX" wrap the field instead, in the
// case given, and other text becomes the order clause. When the first argument is itself a select,
// it runs unchanged and the other three are ignored.
TEST_F(DbAccessTest, ExecNum) {
  const struct {
    const char16_t* data;
    const char16_t* field;
    const char16_t* where;
    const char16_t* order;
    const char16_t* sql;
    double value;
  } cases[] = {
      {u"db_user", u"userid", u"u_lock=0", u"", u"select top 1 userid from db_user where u_lock=0 order by userid desc",
       7},
      {u"db_user", u"userid", u"", u"count", u"select count(userid) from db_user", 7},
      {u"db_user", u"userid", u"", u"MAX", u"select MAX(userid) from db_user", 7},
      {u"db_user", u"userid", u"", u"username", u"select top 1 userid from db_user order by username", 1},
      {u"select u_realname from db_user where userid=2", u"", u"x=1", u"y",
       u"select u_realname from db_user where userid=2", 0},  // Null
      {u"select username from db_user where userid=2", u"", u"", u"", u"select username from db_user where userid=2",
       0},  // not a number
      {u"select userid from db_user where userid=99", u"", u"", u"", u"select userid from db_user where userid=99",
       0},  // no record
  };
  for (const auto& c : cases) {
    HostResponse r = RunLoaded([&](CMS_Main& cms, ScriptingContext& ctx) {
      // The call stands in its own statement because operands of + have no fixed order, and the
      // log must be read after the query ran.
      const double v = cms.exec_num(c.data, c.field, c.where, c.order);
      ctx.Response()->Write(host::NumberText(v) + u"|" + cms.sql_tmp);
    });
    EXPECT_EQ(r.BodyText(), host::NumberText(c.value) + u"|\r\n<br>" + c.sql);
  }
}

TEST_F(DbAccessTest, ExecArray) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // Gives user 3 an empty nickname, so the result holds both an empty string and a Null to tell
    // apart.
    cms.exec(u"update db_user set u_nickname='' where userid=3");
    const Variant t = cms.exec_array(u"select UserID, UserName, u_realname, u_nickname from db_user where userid in (2,3)"
                                     u" order by userid");
    // These are upper bounds: 2 means the header row plus two records, and 3 means four columns.
    // The header names come back in lower case although the query spells them UserID and UserName.
    Text out = host::NumText(host::UBound(t, 1)) + u"x" + host::NumText(host::UBound(t, 2));
    for (int c = 0; c <= 3; ++c) out += u"|" + CStr(t(0, c));
    // Row 1 is user 2, whose Null name arrives as an empty value. The '' of user 3 in row 2 stays
    // a text, so the two remain distinct.
    out += host::IsEmpty(t(1, 2)) ? u"|empty" : u"|set";       // Null cell
    out += t(2, 3).is_text() ? u"|text:" + CStr(t(2, 3)) : u"|?";  // "" kept
    // A query without records gives a value that prints as "null", while an empty statement gives
    // an empty value. Neither is a table, so callers must check before indexing.
    out += u"|" + CStr(cms.exec_array(u"select userid from db_user where userid=99"));
    out += host::IsEmpty(cms.exec_array(u"")) ? u"|nothing" : u"|?";
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(), u"2x3|userid|username|u_realname|u_nickname|empty|text:|null|nothing");
}

TEST_F(DbAccessTest, ExeConnOpensTheCallersRecordset) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // The caller creates the recordset and exe_conn opens that same object, so it is read back
    // from the variable that was passed in.
    Variant rs(std::static_pointer_cast<host::Object>(std::make_shared<host::Recordset>()));
    cms.exe_conn(rs, u"select username from db_user order by userid");
    auto set = rs.object_as<host::Recordset>();
    // Cursor type and lock type are printed side by side: "11" is 1 and 1.
    ctx.Response()->Write(CStr(set->field(0)) + u"|" + host::NumText(set->cursor_type()) +
                          host::NumText(set->lock_type()) + u"|" + cms.sql_tmp);
  });
  EXPECT_EQ(r.BodyText(), u"admin|11|\r\n<br>select username from db_user order by userid\r\n<br>");
}

TEST_F(DbAccessTest, StatementErrorsReachThePageAfterTheLog) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    try {
      cms.exec(u"select nothing from nowhere");
    } catch (const host::ScriptError& e) {
      // The log already holds the failed statement, since it is written before the statement runs.
      ctx.Response()->Write(host::NumText(e.number()) + u"|" + cms.sql_tmp);
    }
  });
  EXPECT_EQ(r.BodyText(), host::NumText(host::kDbCommandError) + u"|\r\n<br>select nothing from nowhere");
}

TEST_F(DbAccessTest, MissingDatabaseEndsThePageAtTheFirstStatement) {
  // The setting has to change before the page loads.
  ini_.key(u"Database", u"name", u"/common/database/missing.db");
  bool after = false;
  HostResponse r = RunLoaded([&](CMS_Main& cms, ScriptingContext& ctx) {
    ctx.Response()->Write(u"before");
    // The connection is opened here, by the first statement. Its failure ends the page, so the
    // next line is not reached.
    cms.exec_array(u"select 1");
    after = true;
  });
  EXPECT_FALSE(after);
  const Text body = r.BodyText();
  // Output written before the failure is dropped, and the body carries the error text instead.
  EXPECT_EQ(body.find(u"before"), Text::npos);
  EXPECT_NE(body.find(u"database"), Text::npos) << host::ToUtf8(body);
}

TEST_F(DbAccessTest, NoStatementNoConnection) {
  // With a database that cannot open, a page that runs no statement ends
  // normally: the connection was never tried.
  ini_.key(u"Database", u"name", u"/common/database/missing.db");
  // Read with the test above, this ties the failure to the first statement and not to loading the
  // page.
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) { ctx.Response()->Write(u"fine"); });
  EXPECT_EQ(r.BodyText(), u"fine");
}

TEST_F(DbAccessTest, NamedQueries) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // Arguments are name=value pairs joined by "$$$" and split at the first "=", so username=a=b
    // passes "a=b". A pair the query has no place for, such as x, is ignored, and a place without
    // a pair keeps its mark, as @nsort does. "Config" has no text for this database type.
    Text out = cms.sql_plus(u"user_query.username", u"username=tom") + u"|" + cms.sql_plus(u"Config") + u"|" +
               cms.sql_plus(u"user_query.userid", u"userid=5$$$x=a=b") + u"|" +
               cms.sql_plus(u"note_query", u"username=a=b");
    // The built text is run as well: its first column is the userid of tom, 2.
    const Variant t = cms.exec_array(cms.sql_plus(u"user_query.username", u"username=tom"));
    out += u"|" + CStr(t(1, 0));
    try {
      // An argument without "=" is no pair and raises an error.
      cms.sql_plus(u"config", u"broken");
    } catch (const host::ScriptError& e) {
      out += u"|" + host::NumText(e.number());
    }
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(),
            u"select top 1 userid,username from db_user where username='tom'||"
            u"select top 1 userid,username from db_user where userid=5|"
            u"select count(n_id) from db_sys_note where username='a=b' and nsort='@nsort' and n_handle='@handle' and "
            u"iid=@iid|2|5");
}

TEST_F(DbAccessTest, NamedQueriesOnSqlServerAndDebugEcho) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    cms.isdebug = 1;
    // The results are not written here; the body comes from the debug echo alone. An unknown name
    // echoes an empty line.
    cms.sql_plus(u"nothing");
    cms.sql_plus(u"user_query.userid", u"userid=5");
  });
  EXPECT_EQ(r.BodyText(), u"<br>\r\nselect top 1 userid,username from db_user where userid=5<br>\r\n");
  ini_.key(u"Database", u"type", u"mssql");
  // Empties the store so that nothing kept from the first page, built for the other database type,
  // can serve the second.
  site_.application()->RemoveAll();
  HostResponse s = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // For this type the same names give procedure calls, with the user name as a quoted argument,
    // and a name without a query still gives empty text.
    ctx.Response()->Write(cms.sql_plus(u"config") + u"|" + cms.sql_plus(u"today.user") + u"|" +
                          cms.sql_plus(u"user_query.username", u"username=tom"));
  });
  EXPECT_EQ(s.BodyText(), u"exec zelkor_init_config||exec zelkor_init_user_query 0,'tom'");
}

}  // namespace
}  // namespace zelkor
