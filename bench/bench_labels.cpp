// A record label of 10 rows through label_show (definition, template and
// category caches warm, no output cache) beside the same statement stepped
// on the SQLite C API building the same HTML bytes (checked equal once), and
// a hit of the label output cache. The counter "ratio" of the label run is
// its time over the C API's; "hit_ratio" of the cache run is its time over
// the uncached label's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/page_host.h"
#include "host/text.h"

namespace zelkor {
namespace {

// Reads in binary mode so that line ends stay as they are. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A copy of the example site with its own database (the seed rows and 40
// more articles) and one label template of its own.
const std::filesystem::path& SiteDir() {
  // The static is built on the first call, so all the benchmarks of the process share one site and
  // one database.
  static const std::filesystem::path dir = [] {
    const std::filesystem::path site = std::filesystem::temp_directory_path() /
                                       ("zelkor-bench-labels-" + std::to_string(getpid()));
    std::filesystem::remove_all(site);
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, site, std::filesystem::copy_options::recursive);
    std::ostringstream script;
    // The semicolon on its own line closes the last statement of each file, whether or not the
    // file ends it itself.
    script << ReadFile(std::filesystem::path(ZELKOR_EXAMPLE_SITE) / "database/schema.sql") << "\n;\n"
           << ReadFile(std::filesystem::path(ZELKOR_EXAMPLE_SITE) / "database/seed.sql") << "\n;\n";
    // Ids run from 101 to 140. For i = 13 the date is '2006-2-14 9:5:7', without leading zeros, so
    // both sides have to pad it. The " <b>" in the topic puts escaping into the compared bytes.
    for (int i = 1; i <= 40; ++i) {
      script << "insert into db_article (id, classid, a_topic, a_summary, a_username, a_tim, a_hits) values (" << 100 + i
             << ", 2, 'Bench article number " << i << " <b>', 'Summary " << i << "', 'admin', '2006-" << (i % 12 + 1)
             << "-" << (i % 28 + 1) << " 9:5:7', " << i << ");\n";
    }
    // The example's own database came along with the copy and is removed, so the script builds its
    // tables in a new file.
    const std::filesystem::path db = site / "common/database/zelkor.db";
    std::filesystem::remove(db);
    host::CreateSqliteDatabase(host::FromUtf8(db.string()), script.str());
    // The name list_bench answers to the "list" and "bench" arguments of label_show. The value is
    // the HTML of one row and tpl the frame around the rows; CApiHtml repeats both by hand, so a
    // change here needs the same change there. The stream is a temporary, so the file is flushed
    // and closed at the end of this statement.
    std::ofstream(site / "common/template/label/show.xcml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"template\">"
           "<configure><node>item</node><field>id,name,value,tpl,flag</field></configure>"
           "<item><id>1</id><name>list_bench</name><value><![CDATA[<li><a href=\"{$linkurl}\">{$topic}</a> "
           "{$tim}</li>]]></value><tpl><![CDATA[<ul>{$tpl}</ul>]]></tpl><flag></flag></item></xcml>";
    return site;
  }();
  return dir;
}

// Runs body inside one page of the bench site, after the loader.
void InPage(const std::function<void(CMS_Main&)>& body) {
  // The page function holds body by reference, which is sound as the page runs within Get below,
  // before InPage returns.
  host::PageHost site({.physical_root = host::FromUtf8(SiteDir().string()), .extra_roots = {}});
  site.AddPage(u"/bench.asp", [&body](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    body(*cms);
    cms->OnEndPage();
  });
  host::Visitor(site).Get("/bench.asp");
}

// The label's statement (the "article" definition, Access "top" as limit).
constexpr const char* kSql =
    "select id,classid,a_topic as topic,a_tim as tim,a_pic as pic,a_summary as summary,a_username as username,"
    "a_isreview as isreview,a_istop as istop,a_isgood as isgood,a_linkurl as linkurl,a_emoney as emoney,"
    "a_hits as hits from db_article where a_hidden=0 order by id desc limit 10";

// Follows the label's escaping byte for byte, which the check in BM_LabelShow relies on: "a <b>"
// becomes "a&nbsp;&lt;b&gt;", line breaks vanish and an ampersand passes unchanged. The string
// must not be null.
void HtmlEscape(std::string& out, const char* s) {
  for (; *s; ++s) {
    switch (*s) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      case ' ': out += "&nbsp;"; break;
      case '\t': out += "&nbsp;"; break;
      case '\r': case '\n': break;
      default: out += *s;
    }
  }
}

// The rows of the statement as the label shows them, on the C API.
std::string CApiHtml(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kSql, -1, &stmt, nullptr);
  std::string out = "<ul>";
  char date[16];
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out += "\r\n<li><a href=\"/article/view.asp?id=";
    // Columns are read by their position in kSql: 0 is id, 2 is topic, 3 is tim. Reordering the
    // select list means changing these numbers.
    out += std::to_string(sqlite3_column_int(stmt, 0));
    out += "\">";
    HtmlEscape(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
    out += "</a> ";
    int y = 0, m = 0, d = 0;
    // The scan stops after the day, so "2006-2-14 9:5:7" gives 2006, 2 and 14 and is printed as
    // 2006-02-14.
    std::sscanf(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), "%d-%d-%d", &y, &m, &d);
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    out += date;
    out += "</li>";
  }
  sqlite3_finalize(stmt);
  return out + "</ul>";
}

// Seconds per iteration, handed from one benchmark to the next. The library may call a benchmark
// several times while it looks for an iteration count; the last call's value stays.
double c_api_seconds = 0;
double label_seconds = 0;

void BM_SqliteCApiHtml(benchmark::State& state) {
  sqlite3* db = nullptr;
  // The connection is used by this thread alone, so SQLite's per-connection locking is left out of
  // the baseline.
  sqlite3_open_v2((SiteDir() / "common/database/zelkor.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  size_t sum = 0;
  // The library does not give its own measured time to the benchmark's body, so the loop is timed
  // here as well.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) sum += CApiHtml(db).size();
  c_api_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                  static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(sum);
  sqlite3_close_v2(db);
}
// Benchmarks run in the order they are registered, so this one has to stay ahead of BM_LabelShow,
// which divides by its time.
BENCHMARK(BM_SqliteCApiHtml);

void BM_LabelShow(benchmark::State& state) {
  InPage([&state](CMS_Main& cms) {
    // This call fills the caches before the clock starts and gives the HTML for the one
    // comparison.
    const Text html = cms.label_show(u"article", u"list", u"bench", u"cnum=10");
    sqlite3* db = nullptr;
    sqlite3_open_v2((SiteDir() / "common/database/zelkor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::string expected = CApiHtml(db);
    sqlite3_close_v2(db);
    if (host::ToUtf8(html) != expected) {
      state.SkipWithError(("label and C API differ:\n" + host::ToUtf8(html) + "\n" + expected).c_str());
      // After SkipWithError the loop makes no pass, so nothing is timed for a label whose output
      // differs.
      for (auto _ : state) {
      }
      return;
    }
    size_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      sum += cms.label_show(u"article", u"list", u"bench", u"cnum=10").size();
      // The label adds its statement to sql_tmp on each call; without the clear the text would
      // grow with the iterations and weigh on the time.
      cms.sql_tmp.clear();
    }
    label_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
    // Stays out when a filter left the baseline unrun, as the divisor is then zero.
    if (c_api_seconds > 0) state.counters["ratio"] = label_seconds / c_api_seconds;
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_LabelShow);

void BM_LabelShowCacheHit(benchmark::State& state) {
  InPage([&state](CMS_Main& cms) {
    // The fifth argument turns on the output cache. This call fills it, and the loop must pass the
    // same arguments to hit it.
    const Text first = cms.label_show(u"article", u"list", u"bench", u"cnum=10", u"bench=10");
    size_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) sum += cms.label_show(u"article", u"list", u"bench", u"cnum=10", u"bench=10").size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if (label_seconds > 0) state.counters["hit_ratio"] = seconds / label_seconds;
    // One statement leaves one "<br>" and so two pieces, which the filling call accounts for. An
    // empty text also passes: then even the first call was served from the cache. More pieces mean
    // that a call in the loop went to the database.
    if (!cms.sql_tmp.empty() && host::Split(cms.sql_tmp, u"<br>").size() != 2) state.SkipWithError("cache missed");
    benchmark::DoNotOptimize(sum + first.size());
  });
}
BENCHMARK(BM_LabelShowCacheHit);

}  // namespace
}  // namespace zelkor

// A main of its own, in place of the library's macro, so that the site copy can be removed after
// the last benchmark. The error_code form keeps a failed removal from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(zelkor::SiteDir(), ec);
  return 0;
}
