/*
 * Checks how Access SQL is made to run on SQLite. The first tests look only at the text that
 * TranslateAccessSql returns or at its refusal. The others run statements on the example database,
 * where the translation works together with the functions now and datediff and with comparing and
 * sorting that ignore case and understand dates.
 */
#include "host/sql_dialect.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/clock.h"
#include "host/database.h"
#include "host/datetime.h"
#include "host/example_db.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using test::TempDir;

// Gives 0 when nothing is raised. Exceptions other than ScriptError pass through and fail the
// test.
int32_t ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ScriptError& e) {
    return e.number();
  }
  return 0;
}

// TOP n becomes a limit at the end of its own select, before the closing bracket or semicolon.
// SQLite takes no limit ahead of a union, so each side is wrapped in a select of its own. A top
// without a number after it is a column name. Dates lose their leading zeros, and 3/5/2006 is read
// month first. Text in double quotes gets single ones, because SQLite reads double quotes as a
// name.
TEST(SqlDialect, Translations) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"select top 5 a from t order by a", "select a from t order by a limit 5"},
      {u"SELECT DISTINCT TOP 2 a FROM t", "SELECT DISTINCT a FROM t limit 2"},
      {u"select * from t where id in (select top 3 id from t order by id desc) order by id",
       "select * from t where id in (select id from t order by id desc limit 3) order by id"},
      // The paged statements: a TOP at every level.
      {u"select * from (select top 5 * from d where (id in (select top 10 id from d order by id desc)) order by id "
       u"asc) order by id desc",
       "select * from (select * from d where (id in (select id from d order by id desc limit 10)) order by id asc "
       "limit 5) order by id desc"},
      {u"select top 1 a from t;", "select a from t limit 1;"},
      {u"select top 2 a from t union select top 1 b from u",
       "select * from (select a from t limit 2) union select * from (select b from u limit 1)"},
      {u"select top 1 a from t ;", "select a from t limit 1 ;"},
      // Literals and names keep what looks like syntax.
      {u"select 'select top 5 [x] #1#' from t", "select 'select top 5 [x] #1#' from t"},
      {u"select a from t where b='it''s' and c=\"say \"\"hi\"\" it's\"",
       "select a from t where b='it''s' and c='say \"hi\" it''s'"},
      {u"select [user], [my col] from [a table]", "select \"user\", \"my col\" from \"a table\""},
      {u"select top from t", "select top from t"},
      {u"select top5 from t", "select top5 from t"},
      {u"where d>=#2006-03-05 09:05:07# and e<#2006/10/1#", "where d>='2006-3-5 9:5:7' and e<'2006-10-1'"},
      {u"where d=#3/5/2006#", "where d='2006-3-5'"},
      // Jet has no comments: these are operators.
      {u"update t set a=a--5 where id=1", "update t set a=a- -5 where id=1"},
      {u"select a/*b from t", "select a/ *b from t"},
      {u"select 名字 from 表 where x='中文'", "select 名字 from 表 where x='中文'"},
  };
  for (const auto& [access, sqlite] : cases) EXPECT_EQ(TranslateAccessSql(access), sqlite) << ToUtf8(access);
}

// Covers literals and names left open, month 13 and TOP with percent; these raise an error during
// translation, before a database is involved.
TEST(SqlDialect, RefusedStatements) {
  const char16_t* cases[] = {
      u"select 'open",
      u"select \"open",
      u"select [open from t",
      u"select #2006-1-1 from t",
      u"select * from t where d=#2006-13-45#",
      u"select top 5 percent a from t",
  };
  for (const char16_t* sql : cases) {
    EXPECT_EQ(ErrorOf([&] { TranslateAccessSql(sql); }), kDbCommandError) << ToUtf8(sql);
  }
}

class DialectOnExampleDb : public ::testing::Test {
 protected:
  // The first column of every row of sql, as texts.
  std::vector<Text> Column(TextView sql) {
    std::vector<Text> out;
    for (auto rs = conn_->Execute(sql); !rs->eof(); rs->MoveNext()) out.push_back(CStr(rs->field(0)));
    return out;
  }
  // For statements that give at least one row; the rest of the result is dropped.
  Variant One(TextView sql) { return conn_->Execute(sql)->field(0); }

  // Declared before conn_, so the connection closes before the directory goes.
  TempDir dir_;
  std::shared_ptr<Connection> conn_ = test::OpenExampleDatabase(dir_);
};

// In the paged form the inner select takes the four highest ids, the middle one the two lowest of
// those, and the outer one turns them round to 54, 53. A limit set at the wrong level would give
// other rows.
TEST_F(DialectOnExampleDb, TopAtEveryDepth) {
  EXPECT_EQ(Column(u"select top 2 username from db_user order by userid"), (std::vector<Text>{u"admin", u"tom"}));
  // Access's paged form: page 2 with 2 a page, newest first.
  EXPECT_EQ(Column(u"select * from (select top 2 id from db_article where (id in (select top 4 id from db_article "
                   u"order by id desc)) order by id asc) order by id desc"),
            (std::vector<Text>{u"54", u"53"}));
  EXPECT_EQ(Column(u"select username from db_user where userid in (select top 1 userid from db_user order by "
                   u"userid desc)"),
            (std::vector<Text>{u"lily"}));
  EXPECT_EQ(Column(u"select 'top 1' from db_sys_config"), (std::vector<Text>{u"top 1"}));
}

TEST_F(DialectOnExampleDb, NowComesFromTheHostClock) {
  auto clock = std::make_shared<FixedClock>(DateSerial(2006, 10, 1) + TimeSerial(9, 10, 0));
  ScopedClock scope(clock);
  EXPECT_EQ(CStr(One(u"select now()")), u"2006-10-1 9:10:0");
  // The online clean-up: rows idle for more than 5 minutes go (tom's stays).
  conn_->Execute(u"delete from db_user_online where datediff('s',l_tim_end,now())>5*60");
  EXPECT_EQ(Column(u"select username from db_user_online"), (std::vector<Text>{u"tom"}));
  // Moves the clock by 60 seconds; the next statement must see it, so the time may not be fixed
  // when the connection opens.
  clock->Advance(60);
  EXPECT_EQ(CStr(One(u"select Now()")), u"2006-10-1 9:11:0");
}

// Counts the unit borders crossed, not the time passed: from 9:00 back to 7:59 is 61 minutes but
// crosses the hours 9 and 8, so the result is -2. One second over New Year's midnight would
// likewise count as a year.
TEST_F(DialectOnExampleDb, DateDiff) {
  const struct {
    const char16_t* sql;
    int32_t expected;
  } cases[] = {
      {u"datediff('s','2006-9-30 23:59:59','2006-10-1')", 1},
      {u"datediff('n','2006-9-30 23:59:59','2006-10-1 0:0:0')", 1},
      {u"datediff('h','2006-10-1 9:0:0','2006-10-1 7:59:0')", -2},
      {u"datediff('d','2006-9-30 23:59:59','2006-10-1')", 1},
      {u"datediff('ww','2006-9-30','2006-10-1')", 1},  // 2006-10-1 is a Sunday
      {u"datediff('m','2006-9-30','2006-10-1')", 1},
      {u"DateDiff('yyyy','2006-12-31','2007-1-1')", 1},
      {u"datediff('d',#2006-03-05#,#2006/3/7#)", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CLng(One(u"select " + Text(c.sql))), c.expected) << ToUtf8(c.sql);
  EXPECT_TRUE(IsNull(One(u"select datediff('d', null, '2006-1-1')")));
  // The statement itself translates; the bad date and the unknown unit fail when it runs, hence
  // kDbError and not kDbCommandError.
  EXPECT_EQ(ErrorOf([&] { One(u"select datediff('d', 'soon', '2006-1-1')"); }), kDbError);
  EXPECT_EQ(ErrorOf([&] { One(u"select datediff('x', '2006-1-1', '2006-1-1')"); }), kDbError);
}

TEST_F(DialectOnExampleDb, DateLiteralsAndBrackets) {
  EXPECT_EQ(CLng(One(u"select count(*) from db_down where d_tim>=#2006-10-1#")), 2);
  // The literal without seconds means 9:0:0, which leaves out the row of exactly that time and
  // keeps the one dated 2006-10-1 alone.
  EXPECT_EQ(CLng(One(u"select count(*) from db_down where d_tim>=#10/1/2006# and d_tim<#2006-10-1 9:00#")), 1);
  EXPECT_EQ(CLng(One(u"select [counter] from [db_sys_config]")), 1024);
  conn_->Execute(u"update db_sys_config set [counter]=[counter]+1");
  EXPECT_EQ(CLng(One(u"select counter from db_sys_config")), 1025);
  EXPECT_EQ(Column(u"select m_user as [user] from db_sys_manager where m_hidden=0"), (std::vector<Text>{u"admin"}));
}

TEST_F(DialectOnExampleDb, TextComparesIgnoreCase) {
  EXPECT_EQ(CLng(One(u"select count(*) from db_user where username='TOM'")), 1);
  EXPECT_EQ(Column(u"select username from db_user where username like 'MA%'"), (std::vector<Text>{u"mary"}));
  EXPECT_EQ(CLng(One(u"select count(*) from db_user where username='张三'")), 1);
  EXPECT_EQ(Column(u"select username from db_user where username in ('Admin','LILY') order by username"),
            (std::vector<Text>{u"admin", u"lily"}));
}

// As plain text 2006-10-1 would sort before 2006-3-5, and the maximum would be the 2006-9-30 row.
TEST_F(DialectOnExampleDb, DateTextsSortAsDates) {
  EXPECT_EQ(Column(u"select d_tim from db_down order by d_tim"),
            (std::vector<Text>{u"2006-3-5 9:5:7", u"2006-9-30 23:59:59", u"2006-10-1", u"2006-10-1 9:0:0"}));
  EXPECT_EQ(CStr(One(u"select max(d_tim) from db_down")), u"2006-10-1 9:0:0");
  // A date without a time is its midnight, so the row of 23:59:59 on that day counts as later.
  EXPECT_EQ(CLng(One(u"select count(*) from db_down where d_tim > '2006-9-30'")), 3);
  // Equal values in other spellings are equal.
  EXPECT_EQ(CLng(One(u"select count(*) from db_down where d_tim = '2006-03-05 09:05:07'")), 1);
  // Texts that are no dates sort after the dates, whatever their case.
  conn_->Execute(u"update db_down set d_tim='Soon' where id=1");
  // By character code the capital S of Soon would come before the l of later; the order expected
  // below shows that case is ignored.
  conn_->Execute(u"update db_down set d_tim='later' where id=2");
  EXPECT_EQ(Column(u"select d_tim from db_down order by d_tim"),
            (std::vector<Text>{u"2006-10-1", u"2006-10-1 9:0:0", u"later", u"Soon"}));
}

// SQLite would take everything from -- on as a comment: the 5 would be lost, and so would the
// where clause. Read as two operators, 120 minus -5 gives 125, and user 3 keeps 900.
TEST_F(DialectOnExampleDb, DoubleMinusIsNoComment) {
  conn_->Execute(u"update db_user set u_emoney=u_emoney--5 where userid=2");
  EXPECT_EQ(CLng(One(u"select u_emoney from db_user where userid=2")), 125);
  EXPECT_EQ(CLng(One(u"select u_emoney from db_user where userid=3")), 900);
}

}  // namespace
}  // namespace zelkor::host
