// A select of 100 member rows through the whole stack (a page object's
// sql_plus and exec_array over the database layer) beside the same select
// through the SQLite C API alone, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/page_host.h"

namespace {

using namespace zelkor;

// BM_SqliteCApi spells this select with "limit 100" in place of "top 100". Columns and order have
// to stay the same in both texts, or the two timings no longer compare.
const char kSql[] =
    "select top 100 userid,username,u_groupid,u_grade,u_email,u_emoney,u_integral,u_rank,u_last_tim,u_nickname "
    "from db_user order by userid";

struct Site {
  std::string root;
  std::string db;
  // The process id in the folder name keeps parallel runs apart. A leftover folder of the same
  // name goes first, because the recursive copy is given no overwrite option and would fail on
  // files that exist.
  Site() {
    root = (std::filesystem::temp_directory_path() / ("zelkor-bench-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(root);
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, root, std::filesystem::copy_options::recursive);
    db = root + "/common/database/zelkor.db";
    auto conn = std::make_shared<host::Connection>();
    conn->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + host::FromUtf8(db));
    // Ids 100 to 199 add 100 rows, so the select can fill its limit even if the copied table was
    // empty.
    for (int i = 100; i < 200; ++i) {
      conn->Execute(u"insert into db_user (userid, username, u_email, u_last_tim) values (" + host::NumText(i) +
                    u", 'member" + host::NumText(i) + u"', 'm" + host::NumText(i) +
                    u"@example.com', '2006-3-5 9:5:7')");
    }
  }
  ~Site() { std::filesystem::remove_all(root); }
};

// Built on the first call and shared by both benchmarks, so they read the same database file; the
// static's destructor removes the folder at normal exit.
Site& TheSite() {
  static Site site;
  return site;
}

void BM_WholeStack(benchmark::State& state) {
  host::PageHost host({.physical_root = host::FromUtf8(TheSite().root)});
  // The timing loop sits inside the page handler, so page start, loader and sql_plus stay outside
  // the measured time. The text conversion of kSql is inside it.
  host.AddPage(u"/b.asp", [&](host::ScriptingContext& ctx) {
    CMS_Main cms;
    cms.OnStartPage(ctx);
    cms.Zelkor_CMS_Loader();
    cms.sql_plus(u"config");  // the named query table, built once
    for (auto _ : state) {
      Variant t = cms.exec_array(host::FromUtf8(kSql));
      benchmark::DoNotOptimize(t);
      if (host::UBound(t, 1) != 100) state.SkipWithError("expected 100 rows");
    }
    cms.OnEndPage();
  });
  host::Visitor(host).Get("/b.asp");
}
BENCHMARK(BM_WholeStack)->Unit(benchmark::kMicrosecond);

void BM_SqliteCApi(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheSite().db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const char* sql =
      "select userid,username,u_groupid,u_grade,u_email,u_emoney,u_integral,u_rank,u_last_tim,u_nickname "
      "from db_user order by userid limit 100";
  for (auto _ : state) {
    // Preparing and finalizing inside the loop counts the SQL compilation in every iteration; only
    // opening the database is left out.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // Reading each column as text makes SQLite convert the numeric ones too.
        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      }
      ++rows;
    }
    sqlite3_finalize(st);
    if (rows != 100) state.SkipWithError("expected 100 rows");
  }
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteCApi)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
