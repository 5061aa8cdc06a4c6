// A select of 100 member rows through the recordset layer (dialect, fetch
// into Variants, walk by field name) beside the same query through the
// SQLite C API alone, on the same file in the same run. The counter
// "ratio" of the layer's run is its time over the C API's. Then, over the
// example schema with 100,000 articles (two thirds in category 1 and its
// subcategories 2 and 3), the list page's category count for one category
// and for category 1 with its subcategories, a page's open, one statement
// and close, and a first visit's write transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "host/database.h"
#include "host/text.h"

namespace zelkor {
namespace {

// Measures what the recordset layer costs over plain SQLite, on two temporary databases that are
// built on first use and shared by the benchmarks. Each C API run leaves its seconds per iteration
// in a global, and the layer runs registered after it divide their own time by that value, so the
// order of registration matters. If a filter leaves the C API run out, the global stays 0 and no
// ratio is reported. After the runs, main prints the category counts against their goal and
// deletes the files.
constexpr const char* kQuery =
    "select top 100 userid, username, u_groupid, u_email, u_emoney, u_money, u_tim from db_user order by userid";

// A database with the example site's schema and 120 members.
const std::string& DatabaseFile() {
  // The lambda runs once, at the first call; later calls return the same path. The benchmarks make
  // that first call before they start their clocks.
  static const std::string path = [] {
    std::ifstream in(std::string(ZELKOR_EXAMPLE_SITE) + "/database/schema.sql");
    std::ostringstream script;
    script << in.rdbuf();
    // Member 12 gets u_emoney 36, u_money 12.5 and the date 2006-1-13. Days run from 1 to 28, so
    // they exist in every month. The 20 members beyond the 100 selected give the row limit
    // something to cut off.
    for (int i = 1; i <= 120; ++i) {
      script << "insert into db_user (username, u_groupid, u_email, u_emoney, u_money, u_tim) values ('member"
             << i << "', 2, 'member" << i << "@example.com', " << i * 3 << ", " << i << ".5, '2006-"
             << (i % 12 + 1) << "-" << (i % 28 + 1) << " 9:5:7');\n";
    }
    // The process id keeps two runs at the same time from sharing a file. Ids are reused, so a
    // file left under the same name is removed before the script runs.
    const std::string file = std::filesystem::temp_directory_path() / ("zelkor-bench-db-" + std::to_string(getpid()));
    std::filesystem::remove(file);
    host::CreateSqliteDatabase(host::FromUtf8(file), script.str());
    return file;
  }();
  return path;
}

// Seconds per iteration. The library may call a benchmark several times with growing iteration
// counts, and the last call's value is the one that stays.
double c_api_seconds = 0;

void BM_SqliteCApi(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The layer's query with its "top 100" written as SQLite's "limit 100". Both texts must keep the
  // same columns and order, or the ratio compares different work.
  const std::string sql =
      "select userid, username, u_groupid, u_email, u_emoney, u_money, u_tim from db_user order by userid limit 100";
  size_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Prepared and finalized inside the loop, so each iteration pays for compiling the query as
    // well as for reading the rows.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Every column is read, and the sum goes to DoNotOptimize after the loop so that the reads
      // can't be dropped as unused.
      sum += static_cast<size_t>(sqlite3_column_int(stmt, 0));
      sum += static_cast<size_t>(sqlite3_column_bytes(stmt, 1));
      sum += static_cast<size_t>(sqlite3_column_int(stmt, 2));
      sum += static_cast<size_t>(sqlite3_column_bytes(stmt, 3));
      sum += static_cast<size_t>(sqlite3_column_int(stmt, 4));
      sum += static_cast<size_t>(sqlite3_column_double(stmt, 5));
      sum += static_cast<size_t>(sqlite3_column_bytes(stmt, 6));
      ++rows;
    }
    sqlite3_finalize(stmt);
    if (rows != 100) state.SkipWithError("expected 100 rows");
  }
  // The function keeps its own clock because the later runs need the time as a number, which the
  // library hands only to its reporter. Total time over iterations gives the time of one query.
  c_api_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(sum);
  sqlite3_close_v2(db);
}
BENCHMARK(BM_SqliteCApi);

void BM_RecordsetLayer(benchmark::State& state) {
  auto conn = std::make_shared<host::Connection>();
  conn->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + host::FromUtf8(DatabaseFile()));
  const Text sql = host::FromUtf8(kQuery);
  size_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new recordset for each iteration, on a connection opened once outside the clock: the ratio
    // covers the query and the walk, not connecting.
    host::Recordset rs;
    rs.Open(sql, conn);
    int rows = 0;
    for (; !rs.eof(); rs.MoveNext()) {
      sum += static_cast<size_t>(host::CLng(rs.field(u"userid")));
      sum += rs.field(u"username").text().size();
      sum += static_cast<size_t>(host::CLng(rs.field(u"u_groupid")));
      sum += rs.field(u"u_email").text().size();
      sum += static_cast<size_t>(host::CLng(rs.field(u"u_emoney")));
      sum += static_cast<size_t>(host::CDbl(rs.field(u"u_money")));
      // Here the date text becomes a date value, while the C API run takes only its length in
      // bytes, so the ratio includes that conversion.
      sum += static_cast<size_t>(host::CDate(rs.field(u"u_tim")));
      ++rows;
    }
    if (rows != 100) state.SkipWithError("expected 100 rows");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  // With 10 microseconds for the C API and 30 for the layer, the counter reads 3.
  if (c_api_seconds > 0) state.counters["ratio"] = seconds / c_api_seconds;
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RecordsetLayer);

// The same through GetRows, as the engine reads whole results.
void BM_RecordsetGetRows(benchmark::State& state) {
  auto conn = std::make_shared<host::Connection>();
  conn->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + host::FromUtf8(DatabaseFile()));
  const Text sql = host::FromUtf8(kQuery);
  size_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    host::Recordset rs;
    rs.Open(sql, conn);
    const Variant rows = rs.GetRows();
    // Dimension 2 runs over the rows. Only its upper bound is read, so the time is that of filling
    // the array, without any look-up by field name.
    sum += static_cast<size_t>(host::UBound(rows, 2));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  if (c_api_seconds > 0) state.counters["ratio"] = seconds / c_api_seconds;
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RecordsetGetRows);

// A first visit's write: the who-is-online look-up, the visitor's row and
// the counter twice, in one transaction, as the page sends them (texts that
// carry their values) through the layer, beside the same through the C API
// with statements prepared once and the values bound.
constexpr const char* kVisitUpdate = "update db_sys_config set [counter]=[counter]+1";

double visit_c_api_seconds = 0;

void BM_VisitWriteCApi(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Write-ahead mode is stored in the database file, so later connections to it find it too. The
  // synchronous setting holds for this connection alone; with both, a commit doesn't wait for a
  // disk sync each time.
  sqlite3_exec(db, "pragma journal_mode=wal; pragma synchronous=normal", nullptr, nullptr, nullptr);
  const char* const texts[] = {
      "begin immediate",
      "select l_id from db_user_online where userid=0 and username=?1 limit 1",
      "insert into db_user_online(userid,username,nsort,iid,l_where,l_tim_login,l_tim_end,l_ip,l_sys) "
      "values(0,?1,'index',0,'Home','2026-12-28 9:05:07','2026-12-28 9:05:07','127.0.0.1','Linux')",
      "update db_sys_config set counter=counter+1",
      "commit"};
  sqlite3_stmt* stmts[5] = {};
  // -1 lets SQLite read each text up to its terminating zero.
  for (int i = 0; i < 5; ++i) sqlite3_prepare_v2(db, texts[i], -1, &stmts[i], nullptr);
  int64_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new name each time, c1, c2 and so on, so the look-up finds no row and the insert stands
    // for a first visit.
    const std::string name = "c" + std::to_string(++n);
    // Indexes into stmts: begin, look-up, insert, the counter update twice, commit.
    for (int i : {0, 1, 2, 3, 3, 4}) {
      // SQLITE_TRANSIENT makes SQLite copy the name. A binding survives sqlite3_reset, so without
      // the copy it would point to a string that is gone after the iteration.
      if (i == 1 || i == 2) sqlite3_bind_text(stmts[i], 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(stmts[i]) == SQLITE_ROW) {
      }
      // A statement must be reset before it is bound again in the next iteration, and the reset of
      // the look-up also ends its read before the commit.
      sqlite3_reset(stmts[i]);
    }
  }
  visit_c_api_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
  for (sqlite3_stmt* s : stmts) sqlite3_finalize(s);
  // The numbering starts again at c1 in each call of this function, so the rows must go or the
  // next call's look-ups would find them.
  sqlite3_exec(db, "delete from db_user_online", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
}
BENCHMARK(BM_VisitWriteCApi)->Unit(benchmark::kMicrosecond);

void BM_VisitWriteLayer(benchmark::State& state) {
  const Text cs = u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + host::FromUtf8(DatabaseFile());
  int64_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const Text name = u"l" + host::NumText(static_cast<double>(++n));
    // Each iteration opens and closes its own connection, as a page does, while the C API run
    // keeps one open. The ratio therefore includes connecting.
    auto conn = std::make_shared<host::Connection>();
    conn->Open(cs);
    conn->BeginTrans();
    benchmark::DoNotOptimize(
        conn->Execute(u"select top 1 l_id from db_user_online where userid=0 and username='" + name + u"'")->eof());
    conn->Execute(u"insert into db_user_online(userid,username,nsort,iid,l_where,l_tim_login,l_tim_end,l_ip,l_sys) "
                  u"values(0,'" + name +
                  u"','index',0,'Home','2026-12-28 9:05:07','2026-12-28 9:05:07','127.0.0.1','Linux')");
    conn->Execute(host::FromUtf8(kVisitUpdate));
    conn->Execute(host::FromUtf8(kVisitUpdate));
    conn->CommitTrans();
    conn->Close();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  if (visit_c_api_seconds > 0) state.counters["ratio"] = seconds / visit_c_api_seconds;
}
BENCHMARK(BM_VisitWriteLayer)->Unit(benchmark::kMicrosecond);

// Sets the rows generated, the range of ids that BM_PageConnection asks for, and the number main
// prints.
constexpr int kArticles = 100000;

const std::string& ArticlesFile() {
  static const std::string path = [] {
    std::ifstream in(std::string(ZELKOR_EXAMPLE_SITE) + "/database/schema.sql");
    std::ostringstream script;
    // The extra semicolon ends a last schema statement that lacks one. The rows come from a
    // recursive query, which keeps the script short. Row 4 has 4 % 3 = 1, so it gets category 1 +
    // (4 / 3) % 3 = 2; row 5 has 5 % 3 = 2 and goes to category 4. Category 2 receives 22,222
    // rows, and categories 1 to 3 together 66,667.
    script << in.rdbuf() << "\n;\n"
           << "insert into db_article (classid, a_topic, a_summary, a_username, a_tim, a_hits) "
              "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
           << kArticles
           << ") select case when i % 3 < 2 then 1 + (i / 3) % 3 else 4 end, 'Bench article ' || i, "
              "'Summary ' || i, 'admin', '2006-' || (i % 12 + 1) || '-' || (i % 28 + 1) || ' 9:5:7', i % 5000 from n;\n";
    const std::string file =
        std::filesystem::temp_directory_path() / ("zelkor-bench-articles-" + std::to_string(getpid()));
    std::filesystem::remove(file);
    host::CreateSqliteDatabase(host::FromUtf8(file), script.str());
    return file;
  }();
  return path;
}

Text ArticlesConnectionString() { return u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + host::FromUtf8(ArticlesFile()); }

// The list page's count: arg 0 category 2 alone, 1 category 1 with its
// subcategories; counted afresh each time (a change to another table before
// each count, untimed, keeps the connection from giving its kept result).
void BM_CategoryCount(benchmark::State& state) {
  auto conn = std::make_shared<host::Connection>();
  conn->Open(ArticlesConnectionString());
  const Text sql = state.range(0) == 0 ? Text(u"select count(*) from db_article where (a_hidden=0 and classid in (2))")
                                       : Text(u"select count(*) from db_article where (a_hidden=0 and classid in (1,2,3))");
  int32_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    conn->Execute(u"update db_sys_config set [counter]=[counter]+1");
    state.ResumeTiming();
    // The count has no column name, so it is read by position. The recordset is a temporary that
    // lives until the end of this statement, long enough for CLng to read the field.
    count = host::CLng(conn->Execute(sql)->field(0));
  }
  state.counters["rows"] = count;
}
// The arguments become the name endings /0 and /1, by which main looks up the results.
BENCHMARK(BM_CategoryCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The same count again while nothing has changed: the page's usual case.
void BM_CategoryCountKept(benchmark::State& state) {
  auto conn = std::make_shared<host::Connection>();
  conn->Open(ArticlesConnectionString());
  const Text sql = u"select count(*) from db_article where (a_hidden=0 and classid in (1,2,3))";
  for (auto _ : state) benchmark::DoNotOptimize(host::CLng(conn->Execute(sql)->field(0)));
}
BENCHMARK(BM_CategoryCountKept)->Unit(benchmark::kMicrosecond);

// A page's connection: open, the view page's statement, close.
void BM_PageConnection(benchmark::State& state) {
  const Text cs = ArticlesConnectionString();
  int64_t id = 0;
  for (auto _ : state) {
    host::Connection conn;
    conn.Open(cs);
    // Ids stay between 1 and kArticles: the first is 2, the 99,999th is 100,000, and the next
    // wraps to 1. The id is part of the text, so consecutive iterations send different statements.
    auto rs = conn.Execute(u"select top 1 * from db_article where a_hidden=0 and id=" + host::NumText(int32_t(++id % kArticles + 1)));
    benchmark::DoNotOptimize(rs->eof());
    conn.Close();
  }
}
BENCHMARK(BM_PageConnection)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelkor

// Written out instead of BENCHMARK_MAIN because the times must be read back from the reporter
// after the runs, and the files deleted.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zelkor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double one = reporter.Seconds("BM_CategoryCount/0");
  const double tree = reporter.Seconds("BM_CategoryCount/1");
  const double kept = reporter.Seconds("BM_CategoryCountKept");
  // Both times must be above 0, so the line is left out when a filter skipped either count. Times
  // are in seconds: 0.0015 prints as 1.50 ms and is within the 0.002 goal, which both counts must
  // meet.
  if (one > 0 && tree > 0) {
    std::printf("category count at %d articles: %.2f ms, with subcategories %.2f ms (goal: at most 2 ms: %s)\n",
                zelkor::kArticles, one * 1000, tree * 1000, one <= 0.002 && tree <= 0.002 ? "met" : "not met");
  }
  if (kept > 0) std::printf("  the same count again, nothing changed since: %.3f ms\n", kept * 1000);
  benchmark::Shutdown();
  // With an error code, a failed removal doesn't throw, and main still returns 0.
  std::error_code ec;
  std::filesystem::remove(zelkor::DatabaseFile(), ec);
  // SQLite keeps the side files of write-ahead mode beside the database under these endings; one
  // that doesn't exist is no error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(zelkor::ArticlesFile() + suffix, ec);
  return 0;
}
