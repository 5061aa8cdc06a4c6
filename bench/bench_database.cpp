// A select of 100 member rows through the recordset layer (dialect, fetch
// into Variants, walk by field name) beside the same query through the
// SQLite C API alone, on the same file in the same run. The counter
// "ratio" of the layer's run is its time over the C API's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/database.h"
#include "host/text.h"

namespace zelkor {
namespace {

constexpr const char* kQuery =
    "select top 100 userid, username, u_groupid, u_email, u_emoney, u_money, u_tim from db_user order by userid";

// A database with the example site's schema and 120 members.
const std::string& DatabaseFile() {
  static const std::string path = [] {
    const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
    std::ifstream in(here / "../examples/site/database/schema.sql");
    std::ostringstream script;
    script << in.rdbuf();
    for (int i = 1; i <= 120; ++i) {
      script << "insert into db_user (username, u_groupid, u_email, u_emoney, u_money, u_tim) values ('member"
             << i << "', 2, 'member" << i << "@example.com', " << i * 3 << ", " << i << ".5, '2006-"
             << (i % 12 + 1) << "-" << (i % 28 + 1) << " 9:5:7');\n";
    }
    const std::string file = std::filesystem::temp_directory_path() / ("zelkor-bench-db-" + std::to_string(getpid()));
    std::filesystem::remove(file);
    host::CreateSqliteDatabase(host::FromUtf8(file), script.str());
    return file;
  }();
  return path;
}

double c_api_seconds = 0;

void BM_SqliteCApi(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  const std::string sql =
      "select userid, username, u_groupid, u_email, u_emoney, u_money, u_tim from db_user order by userid limit 100";
  size_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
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
      sum += static_cast<size_t>(host::CDate(rs.field(u"u_tim")));
      ++rows;
    }
    if (rows != 100) state.SkipWithError("expected 100 rows");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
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
    sum += static_cast<size_t>(host::UBound(rows, 2));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
  if (c_api_seconds > 0) state.counters["ratio"] = seconds / c_api_seconds;
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_RecordsetGetRows);

}  // namespace
}  // namespace zelkor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove(zelkor::DatabaseFile(), ec);
  return 0;
}
