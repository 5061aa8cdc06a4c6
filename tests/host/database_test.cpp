/*
 * Runs the database layer on real files: SQLite databases behind Jet connection strings, and the
 * ODBC path through an SQLite driver. SQL goes in through Connection::Execute or Recordset::Open,
 * rows come back as Variants, and failures arrive as ScriptError, which the local ErrorOf turns
 * into a number and a text. The database fixtures give each test a temporary directory of its own,
 * so its changes stay out of the others. SharedFile puts several connections on one file to check
 * locking, reuse, kept statements and survival of a kill. The ConnectionStrings tests work on text
 * alone.
 */
#include "host/database.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/datetime.h"
#include "host/example_db.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using test::TempDir;

// The error of f as (number, description); (0, "") when it does not throw.
std::pair<int32_t, Text> ErrorOf(const std::function<void()>& f) {
  // Only ScriptError becomes a result. An exception of another type passes through and fails the
  // test that called.
  try {
    f();
  } catch (const ScriptError& e) {
    return {e.number(), e.description()};
  }
  return {0, Text()};
}

// The directory is declared before the connection because the connection's initializer copies the
// database into it. Members are destroyed in reverse, so conn_ lets go of the file before the
// directory goes.
class ExampleDb : public ::testing::Test {
 protected:
  TempDir dir_;
  std::shared_ptr<Connection> conn_ = test::OpenExampleDatabase(dir_);
};

TEST_F(ExampleDb, RecordsetWalkGivesNaturalKinds) {
  Recordset rs;
  rs.Open(u"select userid, username, u_money, u_tim, u_company from db_user where userid in (2, 3) order by userid",
          conn_, kOpenKeyset, kLockReadOnly);
  ASSERT_TRUE(rs.is_open());
  EXPECT_EQ(rs.cursor_type(), kOpenKeyset);
  ASSERT_EQ(rs.field_count(), 5);
  EXPECT_EQ(rs.field_name(1), u"username");

  ASSERT_FALSE(rs.eof());
  // The Variant's type is checked apart from its value: CLng or CStr would convert a wrongly typed
  // field and hide the difference.
  EXPECT_EQ(rs.field(0).type(), VarType::Long);
  EXPECT_EQ(CLng(rs.field(0)), 2);
  EXPECT_EQ(rs.field(u"UserName").text(), u"tom");  // names without case
  EXPECT_EQ(rs.field(u"u_money").type(), VarType::Double);
  EXPECT_EQ(rs.field(u"u_tim").type(), VarType::Date);
  EXPECT_EQ(CStr(rs.field(u"u_tim")), u"2006-2-3 14:0:0");
  EXPECT_TRUE(IsNull(rs.field(u"U_COMPANY")));
  rs.MoveNext();
  EXPECT_EQ(rs.field(1).text(), u"mary");
  EXPECT_DOUBLE_EQ(CDbl(rs.field(2)), 55.5);
  rs.MoveNext();
  EXPECT_TRUE(rs.eof());
  // Stepping from the last record onto the end is allowed, but a further step is an error, and so
  // is reading a field there. After Close even asking for eof raises, with a number of its own.
  EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }).first, kDbNoCurrentRecord);
  EXPECT_EQ(ErrorOf([&] { rs.field(0); }).first, kDbNoCurrentRecord);
  rs.Close();
  EXPECT_EQ(ErrorOf([&] { rs.eof(); }).first, kDbObjectClosed);
}

TEST_F(ExampleDb, UnicodeTextRoundTrips) {
  // Inside an SQL literal two quotes stand for one, so the stored text has single quotes around
  // the word.
  conn_->Execute(u"update db_user set u_address='上海 & ''quoted''' where username='张三'");
  auto rs = conn_->Execute(u"select u_address from db_user where username='张三'");
  ASSERT_FALSE(rs->eof());
  EXPECT_EQ(rs->field(0).text(), u"上海 & 'quoted'");
}

TEST_F(ExampleDb, GetRowsIsFieldByRecord) {
  auto rs = conn_->Execute(u"select userid, username, u_company from db_user where userid <= 3 order by userid");
  rs->MoveNext();  // GetRows starts at the current record
  const Variant rows = rs->GetRows();
  ASSERT_EQ(rows.dims(), 2);
  // UBound takes the dimension counted from 1 and gives the highest index, not a count. Three
  // fields give 2; users 2 and 3 remain after the MoveNext and give 1. Elements are addressed as
  // (field, record), so rows(1, 1) is the name of user 3.
  EXPECT_EQ(UBound(rows, 1), 2);  // fields 0..2
  EXPECT_EQ(UBound(rows, 2), 1);  // records 0..1
  EXPECT_EQ(CLng(rows(0, 0)), 2);
  EXPECT_EQ(CStr(rows(1, 1)), u"mary");
  EXPECT_TRUE(IsNull(rows(2, 0)));
  // GetRows leaves the recordset at its end, which is why a second call finds no current record.
  EXPECT_TRUE(rs->eof());
  EXPECT_EQ(ErrorOf([&] { rs->GetRows(); }).first, kDbNoCurrentRecord);
}

TEST_F(ExampleDb, EmptyResultIsOpenAtEnd) {
  auto rs = conn_->Execute(u"select userid from db_user where userid = -1");
  ASSERT_TRUE(rs->is_open());
  EXPECT_TRUE(rs->eof());
  // Column names come from the statement and not from a row, so they can be read where a field
  // value would raise.
  EXPECT_EQ(rs->field_name(0), u"userid");
}

TEST_F(ExampleDb, StatementsWithoutRowsGiveAClosedRecordset) {
  auto rs = conn_->Execute(u"update db_user set u_lock=1 where userid=2");
  // A closed recordset is the mark of a statement that returns no rows, so a caller has to test
  // is_open before eof. The statement has run all the same, through Execute and through
  // Recordset::Open alike, as the two selects below confirm.
  EXPECT_FALSE(rs->is_open());
  Recordset opened;
  opened.Open(u"delete from db_user_online where userid=2", conn_);
  EXPECT_FALSE(opened.is_open());
  auto check = conn_->Execute(u"select u_lock from db_user where userid=2");
  EXPECT_EQ(CLng(check->field(0)), 1);
  EXPECT_EQ(CLng(conn_->Execute(u"select count(*) from db_user_online where userid=2")->field(0)), 0);
}

TEST_F(ExampleDb, OneConnectionServesStatementsWhileAResultIsRead) {
  // The loop changes the very table it is reading, over the same connection. The walk must neither
  // skip nor repeat a user: 7 steps in all, and a login count for user 2 that rose by exactly one,
  // to 18.
  auto rs = conn_->Execute(u"select userid from db_user order by userid");
  int walked = 0;
  while (!rs->eof()) {
    conn_->Execute(u"update db_user set u_login_num=u_login_num+1 where userid=" + CStr(rs->field(0)));
    rs->MoveNext();
    ++walked;
  }
  EXPECT_EQ(walked, 7);
  EXPECT_EQ(CLng(conn_->Execute(u"select u_login_num from db_user where userid=2")->field(0)), 18);
}

TEST_F(ExampleDb, ErrorsCarryTheDriversText) {
  // Statements that cannot be compiled carry kDbCommandError, while one that compiles and then
  // breaks a constraint carries kDbError. The text is searched for as a part of the description.
  // 'TOM' collides with the existing 'tom', so user names are unique without regard to case.
  const struct {
    const char16_t* sql;
    int32_t number;
    const char16_t* text;
  } cases[] = {
      {u"selec userid from db_user", kDbCommandError, u"syntax error"},
      {u"select * from db_nothing", kDbCommandError, u"no such table: db_nothing"},
      {u"select u_nothing from db_user", kDbCommandError, u"no such column: u_nothing"},
      {u"insert into db_user (username) values ('TOM')", kDbError, u"UNIQUE constraint failed: db_user.username"},
      {u"delete from db_user; delete from db_sys_config", kDbCommandError,
       u"Characters found after end of SQL statement."},
      {u"", kDbCommandError, u"Invalid SQL statement"},
      {u"select 'open", kDbCommandError, u"Unterminated string literal"},
  };
  for (const auto& c : cases) {
    const auto [number, text] = ErrorOf([&] { conn_->Execute(c.sql); });
    EXPECT_EQ(number, c.number) << ToUtf8(c.sql);
    EXPECT_NE(text.find(c.text), Text::npos) << ToUtf8(c.sql) << ": " << ToUtf8(text);
  }
  // Nothing of the refused statements ran.
  EXPECT_EQ(CLng(conn_->Execute(u"select count(*) from db_user")->field(0)), 7);
}

TEST_F(ExampleDb, FieldAndStateErrors) {
  auto rs = conn_->Execute(u"select userid from db_user");
  EXPECT_EQ(ErrorOf([&] { rs->field(u"nothing"); }).first, kDbItemNotFound);
  EXPECT_EQ(ErrorOf([&] { rs->field(1); }).first, kDbItemNotFound);
  EXPECT_EQ(ErrorOf([&] { rs->field_name(-1); }).first, kDbItemNotFound);
  // field_index answers -1 for an unknown name where field raises. The name has to match in full
  // apart from case, so "user" does not find userid.
  EXPECT_EQ(rs->field_index(u"USERID"), 0);
  EXPECT_EQ(rs->field_index(u"user"), -1);

  Recordset bad;
  // 7 is not accepted as a cursor type. The refused call leaves the recordset closed, so the next
  // Open on the same object succeeds, and only the one after that meets an open recordset.
  EXPECT_EQ(ErrorOf([&] { bad.Open(u"select 1", conn_, 7, 1); }).first, kDbBadArguments);
  bad.Open(u"select 1", conn_);
  EXPECT_EQ(ErrorOf([&] { bad.Open(u"select 1", conn_); }).first, kDbObjectOpen);

  // The open state is reported before anything is made of the new string, so the path in it plays
  // no part.
  EXPECT_EQ(ErrorOf([&] { conn_->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=/x"); }).first, kDbObjectOpen);
  conn_->Close();
  EXPECT_FALSE(conn_->is_open());
  EXPECT_EQ(ErrorOf([&] { conn_->Execute(u"select 1"); }).first, kDbConnectionClosed);
  Recordset late;
  EXPECT_EQ(ErrorOf([&] { late.Open(u"select 1", conn_); }).first, kDbConnectionClosed);
  EXPECT_EQ(CLng(bad.field(0)), 1);  // rows fetched before the close stay
}

TEST(Database, OpenFailures) {
  TempDir dir;
  dir.Put("notes.txt", "This is not a database, only some text that is long enough to fill a header.");
  // SQLite itself takes a file of zero length for a new, empty database. Here it has to be refused
  // like any other file that is not one.
  dir.Put("empty.db", "");
  // Putting a file inside it creates the directory "folder", which exists but must be reported as
  // a file that was not found.
  dir.Put("folder/keep", "");
  const std::string native = dir.native();
  const struct {
    Text cs;
    int32_t number;
    const char16_t* text;
  } cases[] = {
      {test::JetConnectionString(dir.Path(u"missing.db")), kDbError, u"Could not find file"},
      {test::JetConnectionString(dir.Path(u"notes.txt")), kDbError, u"Unrecognized database format"},
      {test::JetConnectionString(dir.Path(u"empty.db")), kDbError, u"Unrecognized database format"},
      {test::JetConnectionString(dir.Path(u"folder")), kDbError, u"Could not find file"},
      {u"Provider=Microsoft.Jet.Oledb.4.0", kDbError, u"Could not find file"},
      {u"", kDbError, u"The connection string is empty."},
      {u"Provider=Nothing.Here.1;Data Source=x", kDbProviderNotFound, u"Provider cannot be found"},
  };
  // Each case gets a new Connection, so that a failed Open is seen to leave it closed without help
  // from an earlier state.
  for (const auto& c : cases) {
    Connection conn;
    const auto [number, text] = ErrorOf([&] { conn.Open(c.cs); });
    EXPECT_EQ(number, c.number) << ToUtf8(c.cs);
    EXPECT_NE(text.find(c.text), Text::npos) << ToUtf8(c.cs) << ": " << ToUtf8(text);
    EXPECT_FALSE(conn.is_open());
  }
  // A missing file is not created.
  EXPECT_FALSE(dir.Exists("missing.db"));
}

TEST(Database, JetKeysIgnoreCaseAndTheFileNameCase) {
  TempDir dir;
  test::CopyExampleDatabase(dir);
  Connection conn;
  // Keys and the provider name are matched without case, blanks around keys and values are
  // dropped, and a key the layer has no use for does no harm. The upper-case file name still has
  // to reach the copied database, also where the file system tells case apart.
  conn.Open(u"provider=MICROSOFT.JET.OLEDB.4.0; data source = " + dir.Path(u"SITE.DB") + u" ;Persist Security Info=False");
  EXPECT_EQ(CLng(conn.Execute(u"select count(*) from db_sys_config")->field(0)), 1);
}

TEST(Database, BooleanColumns) {
  TempDir dir;
  // SQLite stores these values as plain integers, so the Boolean kind can only come from the
  // declared column types, bit and boolean. A null stays Null and does not turn into False.
  CreateSqliteDatabase(dir.Path(u"b.db"), "create table t (id integer, flag bit, yes boolean); "
                                          "insert into t values (1, 1, 0), (2, 0, null);");
  Connection conn;
  conn.Open(test::JetConnectionString(dir.Path(u"b.db")));
  auto rs = conn.Execute(u"select flag, yes from t order by id");
  EXPECT_EQ(rs->field(0).type(), VarType::Boolean);
  EXPECT_TRUE(CBool(rs->field(0)));
  EXPECT_FALSE(CBool(rs->field(1)));
  rs->MoveNext();
  EXPECT_FALSE(CBool(rs->field(0)));
  EXPECT_TRUE(IsNull(rs->field(1)));
}

TEST(Database, CreateRefusesAnExistingFileAndCleansUpAFailedScript) {
  TempDir dir;
  dir.Put("x.db", "keep");
  // An existing file is refused before it is touched, so its content is still "keep" afterwards.
  EXPECT_EQ(ErrorOf([&] { CreateSqliteDatabase(dir.Path(u"x.db"), "create table t (a)"); }).first, kDbError);
  EXPECT_EQ(dir.Get("x.db"), "keep");
  // The first statement of this script is good and the second is not, so a file has been started
  // when the error comes. It must be gone afterwards, or a later attempt would be refused because
  // of the half-made one.
  const auto [number, text] = ErrorOf([&] { CreateSqliteDatabase(dir.Path(u"y.db"), "create table t (a); bogus;"); });
  EXPECT_EQ(number, kDbError);
  EXPECT_NE(text.find(u"syntax error"), Text::npos);
  EXPECT_FALSE(dir.Exists("y.db"));
}

// Several connections on one file, as the pages of a busy site hold them.
class SharedFile : public ::testing::Test {
 protected:
  // Gives a new Connection object on the shared file at each call, as separate pages would have. A
  // file that cannot be opened raises ScriptError here, which tests can catch with ErrorOf.
  std::shared_ptr<Connection> Open() {
    auto conn = std::make_shared<Connection>();
    conn->Open(test::JetConnectionString(file_));
    return conn;
  }
  // Runs the select anew at each call, so it shows what this connection can see at that moment,
  // including its own changes not yet committed.
  int32_t Counter(Connection& conn) { return CLng(conn.Execute(u"select counter from db_sys_config")->field(0)); }

  // file_ is set from a copy made inside dir_, so dir_ has to be declared first.
  TempDir dir_;
  Text file_ = test::CopyExampleDatabase(dir_);
};

TEST_F(SharedFile, FilesAreKeptInWriteAheadLogMode) {
  auto conn = Open();
  // The journal mode is recorded in the database file. Both ways a file comes about are checked:
  // the copied example and one made by CreateSqliteDatabase. In this mode readers can go on while
  // a writer commits.
  EXPECT_EQ(CStr(conn->Execute(u"pragma journal_mode")->field(0)), u"wal");
  CreateSqliteDatabase(dir_.Path(u"new.db"), "create table t (a)");
  Connection created;
  created.Open(test::JetConnectionString(dir_.Path(u"new.db")));
  EXPECT_EQ(CStr(created.Execute(u"pragma journal_mode")->field(0)), u"wal");
}

// Every increment of many writers on their own connections arrives; none
// fails for a lock.
TEST_F(SharedFile, ConcurrentWritersWaitForEachOther) {
  // 16 writers with 25 rounds make 400 increments. The update adds to the stored value within one
  // statement, so two writers cannot both start from the same number, and a lost change would show
  // as a difference below 400.
  constexpr int kWriters = 16, kEach = 25;
  auto reader = Open();
  const int32_t before = Counter(*reader);
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // An exception that left a thread function would end the whole process, so it is caught
        // inside the loop and counted in an atomic.
        try {
          auto conn = Open();  // a page's connection: opened, one visit, closed
          conn->Execute(u"insert into db_user_online (userid, username, l_tim_end) values (0, 'w', now())");
          conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
          conn->Close();
        } catch (const ScriptError& e) {
          ADD_FAILURE() << ToUtf8(e.description());
          ++failures;
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Counter(*reader) - before, kWriters * kEach);
  EXPECT_EQ(CLng(reader->Execute(u"select count(*) from db_user_online where username='w'")->field(0)),
            kWriters * kEach);
}

// A transaction that reads and then writes: begun as a reader, the second
// of two such would be refused at its write instead of waiting; BeginTrans
// takes the write lock first, so both complete and neither increment is
// lost.
TEST_F(SharedFile, TransactionsThatReadThenWriteBothComplete) {
  auto a = Open();
  auto b = Open();
  a->BeginTrans();
  // This read is the first statement of a's transaction and takes the write lock, so the other
  // thread stops at its own first read until a commits.
  const int32_t seen_by_a = Counter(*a);
  std::atomic<bool> b_done{false};
  std::pair<int32_t, Text> b_error;
  std::thread other([&] {
    b_error = ErrorOf([&] {
      b->BeginTrans();  // its first statement waits for a's commit
      const int32_t seen = Counter(*b);
      b->Execute(u"update db_sys_config set [counter]=" + NumText(seen + 1));
      b->CommitTrans();
    });
    b_done = true;
  });
  // The pause gives the other thread time to reach its wait. A thread that starts late cannot make
  // the check fail, since b_done is then still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(b_done);
  // Errors are collected instead of thrown so that the join below is reached; destroying a thread
  // that has not been joined would end the process. b_error needs no lock because it is read only
  // after that join.
  const auto a_error = ErrorOf([&] {
    a->Execute(u"update db_sys_config set [counter]=" + NumText(seen_by_a + 1));
    a->CommitTrans();
  });
  other.join();
  EXPECT_EQ(a_error.first, 0) << ToUtf8(a_error.second);
  EXPECT_EQ(b_error.first, 0) << ToUtf8(b_error.second);
  // Starting from 10, a writes 11, and b, which had to wait, reads 11 and writes 12. Had b read
  // before a's commit, it would have written 11 as well.
  EXPECT_EQ(Counter(*a), seen_by_a + 2);
}

TEST_F(SharedFile, RollbackAndCloseDropTheTransaction) {
  auto conn = Open();
  const int32_t before = Counter(*conn);
  conn->BeginTrans();
  conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
  conn->RollbackTrans();
  EXPECT_EQ(Counter(*conn), before);
  conn->BeginTrans();
  conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
  // Closing with a transaction open counts as a rollback. The counter is then read through another
  // connection, so it shows what the file holds and not what the closed one had seen.
  conn->Close();
  EXPECT_EQ(Counter(*Open()), before);
  EXPECT_EQ(ErrorOf([&] { conn->BeginTrans(); }).first, kDbConnectionClosed);
}

// Closed connections are kept open for the next page of the same file;
// nothing a page left on its connection reaches the next, and a file
// changed on disk is read afresh.
TEST_F(SharedFile, AReusedConnectionShowsNothingOfTheLastPage) {
  auto first = Open();
  // A temporary table lives in the SQLite connection and not in the file, so it would still be
  // there if the underlying connection were handed on as it was left.
  first->Execute(u"create temp table scratch (a)");
  first->Close();
  auto second = Open();
  EXPECT_EQ(ErrorOf([&] { second->Execute(u"select * from scratch"); }).first, kDbCommandError);
  second->BeginTrans();
  second->Execute(u"update db_sys_config set [counter]=12345");
  second->Close();  // inside the transaction
  auto third = Open();
  // The unfinished change to 12345 must be gone, although the connection that made it may be the
  // one now in use. The next update runs outside a transaction and commits by itself, so it has to
  // survive its Close.
  EXPECT_NE(Counter(*third), 12345);
  third->Execute(u"update db_sys_config set [counter]=7");  // outside: kept
  third->Close();
  EXPECT_EQ(Counter(*Open()), 7);
}

TEST_F(SharedFile, AFileReplacedOrChangedOnDiskIsNotReadThroughAnOldConnection) {
  // Connections of the file to be replaced, left idle.
  for (int i = 0; i < 3; ++i) Open()->Execute(u"select count(*) from db_user");
  // Builds a fresh copy of the example with the given counter and puts it in the place of file_. A
  // rename brings in a different file under the old name, while the overwrite keeps the file and
  // changes its content, so a kept connection has to notice both kinds of change.
  auto replace_with_counter = [&](int32_t value, bool in_place) {
    const Text other = dir_.Path(u"other.db");
    std::filesystem::remove(ToUtf8(other));
    std::filesystem::copy_file(test::ExampleDatabaseFile(), ToUtf8(other));
    {
      Connection c;
      c.Open(test::JetConnectionString(other));
      c.Execute(u"update db_sys_config set [counter]=" + NumText(value));
      // The copy or rename below takes the main file alone. The checkpoint moves the new counter
      // out of the write-ahead log into it; otherwise the value could stay behind in the log of
      // other.db.
      c.Execute(u"pragma wal_checkpoint(truncate)");
    }
    if (in_place) {
      std::filesystem::copy_file(ToUtf8(other), ToUtf8(file_), std::filesystem::copy_options::overwrite_existing);
    } else {
      std::filesystem::rename(ToUtf8(other), ToUtf8(file_));
    }
  };
  replace_with_counter(101, false);
  EXPECT_EQ(Counter(*Open()), 101);
  // Empties the log of the file about to be overwritten, so that no old pages are left in it to be
  // laid over the new content.
  for (int i = 0; i < 3; ++i) Open()->Execute(u"pragma wal_checkpoint(truncate)");
  replace_with_counter(202, true);
  EXPECT_EQ(Counter(*Open()), 202);
  std::filesystem::remove(ToUtf8(file_));
  // With the file gone, an idle connection that still has it open must not answer in its place.
  EXPECT_EQ(ErrorOf([&] { Open(); }).first, kDbError);
}

// The checkpoints of a busy file move its size and change time; the idle
// connections go on through them rather than being opened again.
TEST_F(SharedFile, IdleConnectionsLastThroughCheckpoints) {
  {
    // Two connections held at the same time need two underlying ones. Both are idle after this
    // block, so the pair opened together after the inserts can be served without a new one.
    auto a = Open();
    auto b = Open();
    a->Execute(u"select count(*) from db_user");
    b->Execute(u"select count(*) from db_user");
  }
  // Taken after the first pair has been opened, so that any later rise means an idle connection
  // was given up and replaced.
  const int64_t opened = SqliteConnectionsOpened();
  const std::string path = ToUtf8(file_);
  const auto size_before = std::filesystem::file_size(path);
  const Text wide(3000, u'w');
  // 600 rows of 3000 characters come to about 1.8 MB, written by as many short-lived connections.
  // The growth of the main file shows that checkpoints did happen while the connections were being
  // reused.
  for (int i = 0; i < 600; ++i) {
    auto conn = Open();
    conn->Execute(u"insert into db_user_online (userid, username, l_where) values (1, 'c" + NumText(i) + u"', '" +
                  wide + u"')");
  }
  EXPECT_GT(std::filesystem::file_size(path), size_before);  // checkpointed into the file
  {
    auto a = Open();
    auto b = Open();
  }
  EXPECT_EQ(SqliteConnectionsOpened(), opened);
  EXPECT_EQ(CLng(Open()->Execute(u"select count(*) from db_user_online where userid=1 and l_where='" + wide + u"'")
                     ->field(0)),
            600);
}

// A statement kept prepared sees other connections' rows and schema
// changes.
TEST_F(SharedFile, PreparedStatementsFollowOtherConnections) {
  auto reader = Open();
  const Text sql = u"select * from db_sys_server order by s_id";
  // Running the statement here leaves it prepared before the table changes. The star is expanded
  // into columns when a statement is prepared, so the added column appears only if it is prepared
  // again after the writer's alter.
  const int32_t columns = reader->Execute(sql)->field_count();
  const int32_t rows = CLng(reader->Execute(u"select count(*) from db_sys_server")->field(0));
  auto writer = Open();
  writer->Execute(u"insert into db_sys_server (nsort, s_name, s_url) values ('down', 'x', 'http://x/')");
  writer->Execute(u"alter table db_sys_server add column s_extra integer");
  EXPECT_EQ(reader->Execute(sql)->field_count(), columns + 1);
  EXPECT_EQ(CLng(reader->Execute(u"select count(*) from db_sys_server")->field(0)), rows + 1);
}

// A read that is run again gives what the rows hold now: after its own
// connection's changes, inside and after a transaction.
TEST_F(SharedFile, RepeatedReadsSeeTheirOwnChanges) {
  auto conn = Open();
  const Text count = u"select count(*) from db_sys_server";
  // The text is the same each time, so a kept result could answer it. Each change in between has
  // to make such a result useless.
  auto rows = [&] { return CLng(conn->Execute(count)->field(0)); };
  const int32_t before = rows();
  conn->Execute(u"insert into db_sys_server (nsort, s_name) values ('down', 'a')");
  EXPECT_EQ(rows(), before + 1);
  conn->BeginTrans();
  conn->Execute(u"delete from db_sys_server");
  EXPECT_EQ(rows(), 0);
  conn->RollbackTrans();
  // The count of 0 was true only inside the transaction. If it outlived the rollback, this read
  // would give 0 instead of the restored rows.
  EXPECT_EQ(rows(), before + 1);
  conn->Close();
  EXPECT_EQ(CLng(Open()->Execute(count)->field(0)), before + 1);
}

// A read through the clock follows the clock, not the last result.
TEST_F(SharedFile, ReadsThroughTheClockAreNotKept) {
  auto clock = std::make_shared<FixedClock>(DateSerial(2006, 10, 1) + TimeSerial(9, 0, 0));
  ScopedClock scoped(clock);
  auto conn = Open();
  // Clears out other visitors, so that the count depends on the one row inserted next.
  conn->Execute(u"delete from db_user_online");
  conn->Execute(u"insert into db_user_online (userid, username, l_tim_end) values (0, 'g', now())");
  const Text recent = u"select count(*) from db_user_online where datediff('n', l_tim_end, now()) < 5";
  EXPECT_EQ(CLng(conn->Execute(recent)->field(0)), 1);
  // Nothing is written between the two reads; only the clock moves. At 9:00 the row is 0 minutes
  // old and counts, at 9:10 it is 10 minutes old and falls outside the limit of 5, so a result
  // kept for the same text would be wrong.
  clock->Set(DateSerial(2006, 10, 1) + TimeSerial(9, 10, 0));
  EXPECT_EQ(CLng(conn->Execute(recent)->field(0)), 0);
}

// A process killed while its pages write: every change whose commit had
// returned is in the file when it is opened again, and the file is sound.
TEST_F(SharedFile, CommittedRowsSurviveAKilledProcess) {
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  // The fork comes before this test opens a connection of its own, because an open SQLite
  // connection must not be carried into a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(acks[0]);
    std::vector<std::thread> writers;
    for (int w = 1; w <= 4; ++w) {
      // w is captured by value because the loop goes on changing it while the threads run.
      writers.emplace_back([&, w] {
        for (int i = 0;; ++i) {
          try {
            auto conn = Open();
            conn->BeginTrans();
            conn->Execute(u"insert into db_user_online (userid, username, nsort, l_tim_end) values (" + NumText(w) +
                          u", '" + NumText(i) + u"', 'kill', now())");
            conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
            conn->CommitTrans();
            conn->Close();
          } catch (const ScriptError&) {
            // _exit leaves without running destructors or exit handlers. An ordinary exit could
            // run clean-up that belongs to the parent, whose state the child has copied.
            _exit(3);
          }
          // The line is sent only after CommitTrans has returned, so whatever the parent reads
          // names a finished commit. Writes this short go into a pipe in one piece, so the lines
          // of the four threads do not mix.
          const std::string ack = std::to_string(w) + " " + std::to_string(i) + "\n";
          if (write(acks[1], ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) _exit(4);
        }
      });
    }
    for (auto& t : writers) t.join();
    _exit(0);
  }
  // The parent gives up its copy of the write end. As long as one is open anywhere, the draining
  // loop after the kill would wait for more input instead of finding the end.
  close(acks[1]);
  auto conn = Open();
  const int32_t counter_before = Counter(*conn);
  conn->Close();
  // Reads acknowledgements until 400 commits have returned, then kills the
  // writer without warning and reads the ones already sent.
  std::string text;
  char buf[4096];
  auto lines = [&] { return std::count(text.begin(), text.end(), '\n'); };
  while (lines() < 400) {
    const ssize_t n = read(acks[0], buf, sizeof buf);
    // A read of 0 bytes means the child has closed the pipe by exiting, so the test stops here
    // instead of looping forever.
    ASSERT_GT(n, 0) << "the writer stopped";
    text.append(buf, static_cast<size_t>(n));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Tells death by the signal from an exit with one of the child's own error codes.
  EXPECT_TRUE(WIFSIGNALED(status));
  // Bytes already in the pipe outlast the process that wrote them. These late acknowledgements
  // count as much as the first 400.
  for (ssize_t n; (n = read(acks[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(acks[0]);

  auto after = Open();
  EXPECT_EQ(CStr(after->Execute(u"pragma integrity_check")->field(0)), u"ok");
  std::set<std::pair<int32_t, int32_t>> rows;
  for (auto rs = after->Execute(u"select userid, username from db_user_online where nsort='kill'"); !rs->eof();
       rs->MoveNext()) {
    // username holds the writer's loop number as text, so the pair matches the two numbers of an
    // acknowledgement line.
    rows.emplace(CLng(rs->field(0)), CLng(rs->field(1)));
  }
  std::istringstream in(text);
  int32_t acknowledged = 0;
  for (int32_t w, i; in >> w >> i; ++acknowledged) EXPECT_TRUE(rows.contains({w, i})) << w << " " << i;
  EXPECT_GE(acknowledged, 400);
  // Each row came with its increment: at most the one commit in flight per
  // writer is there without its acknowledgement.
  EXPECT_EQ(Counter(*after) - counter_before, static_cast<int32_t>(rows.size()));
  EXPECT_LE(rows.size(), static_cast<size_t>(acknowledged) + 4);
}

// Statements whose text carries their values are run through one kept
// statement per shape, the values bound: each run stores and reads exactly
// its own values, whatever they hold.
TEST_F(SharedFile, ChangesCarryingTheirValuesStoreEachRunsOwn) {
  auto conn = Open();
  // The names are written as they stand inside an SQL literal, so the doubled quote stands for
  // one. The others hold what could be taken for a parameter or the start of a comment, text
  // outside ASCII, and nothing at all.
  const std::vector<std::pair<Text, int32_t>> rows = {
      {u"plain", 7}, {u"it''s", 8}, {u"a ? and @x:y", 9}, {u"\u4e2d\u6587", 10}, {u"", 11}, {u"--", 12}};
  // The rounds repeat one statement shape with userids moved by 10: the first name gets 7, 17 and
  // 27. A value left bound from an earlier run would show up in the wrong row.
  for (int round = 0; round < 3; ++round) {
    for (const auto& [name, id] : rows) {
      conn->Execute(u"insert into db_user_online (userid, username, nsort, l_ip) values (" + NumText(id + round * 10) +
                    u", '" + name + u"', 'shape', '10.0.0." + NumText(id) + u"')");
    }
  }
  for (const auto& [name, id] : rows) {
    const Text where = u" from db_user_online where userid=" + NumText(id + 10) + u" and username='" + name + u"'";
    auto rs = conn->Execute(u"select l_ip" + where);
    ASSERT_FALSE(rs->eof()) << ToUtf8(name);
    EXPECT_EQ(CStr(rs->field(0)), u"10.0.0." + NumText(id));
    // Here the name is also a value in the select list, not only in the condition, and must come
    // back with its quote undoubled.
    EXPECT_EQ(CStr(conn->Execute(u"select '" + name + u"' as k" + where)->field(u"k")), name == u"it''s" ? u"it's" : name);
  }
  // Userids over 20 are 21 and 22 from the second round and all six of the third. The other rows
  // keep iid 0 and an empty l_sys, as the expected list below spells out.
  conn->Execute(u"update db_user_online set iid=userid*2, l_sys='s'||userid where nsort='shape' and userid>20");
  std::vector<Text> got;
  for (auto rs = conn->Execute(u"select userid, username, l_ip, iid, coalesce(l_sys, '') from db_user_online where nsort='shape' "
                               u"order by l_id");
       !rs->eof(); rs->MoveNext()) {
    got.push_back(NumText(CLng(rs->field(0))) + u"|" + CStr(rs->field(1)) + u"|" + CStr(rs->field(2)) + u"|" +
                  NumText(CLng(rs->field(3))) + u"|" + CStr(rs->field(4)));
  }
  // Built in the order of the inserts, which is the order of l_id in the query above.
  std::vector<Text> want;
  for (int round = 0; round < 3; ++round) {
    for (const auto& [name, id] : rows) {
      const int32_t userid = id + round * 10;
      const Text stored = name == u"it''s" ? Text(u"it's") : name;
      want.push_back(NumText(userid) + u"|" + stored + u"|10.0.0." + NumText(id) + u"|" +
                     NumText(userid > 20 ? userid * 2 : 0) + u"|" + (userid > 20 ? u"s" + NumText(userid) : Text()));
    }
  }
  EXPECT_EQ(got, want);
}

// A transaction begins with its first statement: one without statements
// commits nothing and a second BeginTrans inside one is refused.
TEST_F(SharedFile, TransactionsBeginWithTheirFirstStatement) {
  auto conn = Open();
  const int32_t before = Counter(*conn);
  conn->BeginTrans();
  // The second call is refused even though no statement has run yet, so the connection remembers
  // the request itself. The empty commit and rollback that follow leave it ready for the next
  // transaction.
  EXPECT_EQ(ErrorOf([&] { conn->BeginTrans(); }).first, kDbError);
  conn->CommitTrans();
  conn->BeginTrans();
  conn->RollbackTrans();
  // This increment stands outside any transaction and stays. The one below is rolled back, and the
  // refused BeginTrans after it does not end its transaction, so the sum is one more than before.
  conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
  conn->BeginTrans();
  conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
  EXPECT_EQ(ErrorOf([&] { conn->BeginTrans(); }).first, kDbError);
  conn->RollbackTrans();
  EXPECT_EQ(Counter(*Open()), before + 1);
}

// Under steady commits beside steady readers the write-ahead log is
// checkpointed and started over: it stays near its bound instead of
// holding every commit.
TEST_F(SharedFile, TheWriteAheadLogStaysBounded) {
  constexpr int kWriters = 4, kEach = 1000;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  // The readers open, count and close over and over. Each read is short, which leaves gaps in
  // which the log can be started over; a reader that held on to an old state would keep it
  // growing.
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!done) {
        auto conn = Open();
        conn->Execute(u"select count(*) from db_user_online");
        conn->Close();
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        auto conn = Open();
        conn->BeginTrans();
        conn->Execute(u"insert into db_user_online (userid, username, l_where) values (" + NumText(w) + u", '" +
                      NumText(i) + u"', '" + Text(200, u'x') + u"')");
        conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
        conn->CommitTrans();
      }
    });
  }
  // The writers are joined first, and only then are the readers told to stop: joining the readers
  // before done is set would never return.
  for (auto& t : writers) t.join();
  done = true;
  for (auto& t : threads) t.join();
  // SQLite keeps the log beside the database under this suffix and normally removes it with the
  // last connection. file_size would throw without it, so the measurement relies on idle
  // connections still being open.
  const auto wal = std::filesystem::file_size(ToUtf8(file_) + "-wal");
  EXPECT_LT(wal, 24u << 20) << wal;  // every commit kept: about 70 MB
  EXPECT_EQ(CLng(Open()->Execute(u"select count(*) from db_user_online where l_where='" + Text(200, u'x') + u"'")
                     ->field(0)),
            kWriters * kEach);
}

TEST(ConnectionStrings, Parse) {
  const auto pairs = ParseConnectionString(
      u" Provider = sqloledb ; Data Source=srv;Password=\"a;b\"\"c\";Driver={SQL Server};x;Empty=;uid='it''s'");
  // Keys come out trimmed and in lower case, in the order given. Quotes and braces around a value
  // are removed, a doubled quote inside becomes one, and a semicolon between them does not end the
  // value. "x" has no equals sign and is dropped, while "Empty=" is kept with an empty value.
  const std::vector<std::pair<Text, Text>> expected = {
      {u"provider", u"sqloledb"}, {u"data source", u"srv"}, {u"password", u"a;b\"c"},
      {u"driver", u"SQL Server"}, {u"empty", u""},          {u"uid", u"it's"},
  };
  EXPECT_EQ(pairs, expected);
}

TEST(ConnectionStrings, SqlServerToOdbc) {
  // A port after a comma becomes a key of its own, (local) becomes localhost, and an instance name
  // after a backslash stays in Server. The driver comes from the argument even where the string
  // names another. Braces around the password are kept, since the semicolon inside would otherwise
  // end it.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"provider=sqloledb;data source=db.example.com,1433;initial catalog=site;user id=web;password=p@ss",
       u"Driver={FreeTDS};Server=db.example.com;Port=1433;Database=site;UID=web;PWD=p@ss;"},
      // The loader's form.
      {u"provider=sqloledb;driver={SQL SERVER};server=(local);database=site;uid=sa;pwd={x;y};",
       u"Driver={FreeTDS};Server=localhost;Database=site;UID=sa;PWD={x;y};"},
      {u"provider=sqloledb;server=HOST\\SQLEXPRESS;database=site", u"Driver={FreeTDS};Server=HOST\\SQLEXPRESS;Database=site;"},
  };
  for (const auto& [ado, odbc] : cases) EXPECT_EQ(SqlServerOdbcString(ado, u"FreeTDS"), odbc) << ToUtf8(ado);
}

TEST(ConnectionStrings, MaskHidesPasswords) {
  // Only the password's value is replaced; the rest keeps its spelling and its final semicolon or
  // lack of one. In the quoted and braced cases below the semicolon belongs to the password, so
  // cutting there would leave part of it readable.
  EXPECT_EQ(MaskConnectionString(u"provider=sqloledb;server=s;uid=sa;pwd=secret;"),
            u"provider=sqloledb;server=s;uid=sa;pwd=***;");
  EXPECT_EQ(MaskConnectionString(u"Password=\"a;b\";User ID=u"), u"Password=***;User ID=u");
  EXPECT_EQ(MaskConnectionString(u"PWD={x;y}"), u"PWD=***");
  // A quote inside another value opens nothing.
  EXPECT_EQ(MaskConnectionString(u"Data Source=/srv/o'brien.db;pwd=x"), u"Data Source=/srv/o'brien.db;pwd=***");
}

// The ODBC backend, through the SQLite ODBC driver ("SQLite3" in odbcinst.ini).
class Odbc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is made through the SQLite side and then read through ODBC. Between them the two
    // rows offer a null note and one outside ASCII, and a flag of each value.
    CreateSqliteDatabase(dir_.Path(u"o.db"),
                         "create table item (id integer primary key, name text, price real, made datetime, "
                         "note text, flag bit);"
                         "insert into item values (1, 'pen', 1.5, '2006-03-05 09:05:07', null, 1);"
                         "insert into item values (2, 'ink', 20, '2006-10-01 00:00:00', '蓝色', 0);");
  }
  // Names no provider, so the string is taken for an ODBC one because of its Driver key.
  Text Driver() const { return u"Driver=SQLite3;Database=" + dir_.Path(u"o.db"); }

  TempDir dir_;
};

TEST_F(Odbc, SelectsWithSeveralKinds) {
  auto conn = std::make_shared<Connection>();
  conn->Open(Driver());
  conn->Execute(u"insert into item (id, name, price) values (3, 'pad', 2.25)");
  Recordset rs;
  rs.Open(u"select id, name, price, made, note, flag from item order by id", conn, kOpenKeyset, kLockReadOnly);
  ASSERT_EQ(rs.field_count(), 6);
  EXPECT_EQ(rs.field_name(3), u"made");
  ASSERT_FALSE(rs.eof());
  EXPECT_EQ(rs.field(u"ID").type(), VarType::Long);
  EXPECT_EQ(CLng(rs.field(u"id")), 1);
  EXPECT_EQ(rs.field(u"name").text(), u"pen");
  EXPECT_EQ(rs.field(u"price").type(), VarType::Double);
  EXPECT_DOUBLE_EQ(CDbl(rs.field(u"price")), 1.5);
  EXPECT_EQ(rs.field(u"made").type(), VarType::Date);
  // Dates are written without leading zeros, so the stored 09:05:07 reads 9:5:7, as it does on the
  // SQLite side.
  EXPECT_EQ(CStr(rs.field(u"made")), u"2006-3-5 9:5:7");
  EXPECT_TRUE(IsNull(rs.field(u"note")));
  EXPECT_EQ(rs.field(u"flag").type(), VarType::Boolean);
  EXPECT_TRUE(CBool(rs.field(u"flag")));
  rs.MoveNext();
  EXPECT_EQ(rs.field(u"note").text(), u"蓝色");
  rs.MoveNext();
  EXPECT_EQ(rs.field(u"name").text(), u"pad");
  rs.MoveNext();
  EXPECT_TRUE(rs.eof());

  auto count = conn->Execute(u"select count(*) from item");
  EXPECT_EQ(CLng(count->field(0)), 3);
  const Variant rows = conn->Execute(u"select id, name from item where id > 1 order by id")->GetRows();
  // Items 2 and 3 match, so the last record index is 1 and rows(1, 1) is the name of item 3,
  // inserted above.
  EXPECT_EQ(UBound(rows, 2), 1);
  EXPECT_EQ(CStr(rows(1, 1)), u"pad");
}

TEST_F(Odbc, ProviderMsdasqlAndErrors) {
  Connection conn;
  // The string names its provider, and the remaining keys still have to reach the driver. The
  // message checked below is the driver's own, and the failed statement must leave the connection
  // open for the next.
  conn.Open(u"Provider=MSDASQL;Driver=SQLite3;Database=" + dir_.Path(u"o.db"));
  const auto [number, text] = ErrorOf([&] { conn.Execute(u"select * from nothing_here"); });
  EXPECT_NE(number, 0);
  EXPECT_NE(text.find(u"no such table"), Text::npos) << ToUtf8(text);
  EXPECT_EQ(CLng(conn.Execute(u"select count(*) from item")->field(0)), 2);  // still usable
}

TEST_F(Odbc, TransactionsThroughTheStandardStatements) {
  Connection conn;
  conn.Open(Driver());
  conn.BeginTrans();
  conn.Execute(u"delete from item");
  conn.RollbackTrans();
  conn.BeginTrans();
  conn.Execute(u"delete from item where id=1");
  conn.CommitTrans();
  // One row is left only if both ends work: without the rollback the table would be empty, and
  // without the second delete it would still hold two.
  EXPECT_EQ(CLng(conn.Execute(u"select count(*) from item")->field(0)), 1);
}

TEST_F(Odbc, ConnectFailureHidesThePassword) {
  Connection conn;
  // The password is also part of the driver name, so a message that quoted that name would reveal
  // it. Masking the PWD key alone would not be enough to pass.
  const auto [number, text] = ErrorOf([&] { conn.Open(u"Driver=NoSuchDriver_hunter2;PWD=hunter2"); });
  EXPECT_EQ(number, kDbError);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find(u"hunter2"), Text::npos) << ToUtf8(text);
  EXPECT_FALSE(conn.is_open());
}

TEST_F(Odbc, SqlServerKindUsesTheConfiguredDriver) {
  // The SQLite driver stands in for FreeTDS; it reads Database and ignores
  // the server and login keys.
  struct Driver {
    // Sets the driver name for this test alone; the destructor removes it at the end of the body,
    // also when an exception leaves it. Inside the test this local type hides the fixture's Driver
    // method.
    Driver() { setenv("ZELKOR_ODBC_DRIVER", "SQLite3", 1); }
    ~Driver() { unsetenv("ZELKOR_ODBC_DRIVER"); }
  } driver;
  Connection conn;
  conn.Open(u"provider=sqloledb;data source=(local);initial catalog=" + dir_.Path(u"o.db") +
            u";user id=sa;password=pw");
  // Initial catalog is passed on as Database, which the SQLite driver takes for its file. The
  // highest id being 2 shows that the file made in SetUp was the one opened.
  EXPECT_EQ(CLng(conn.Execute(u"select max(id) from item")->field(0)), 2);
}

}  // namespace
}  // namespace zelkor::host
