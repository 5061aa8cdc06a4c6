// Paged lists and category trees against hand-written baselines:
//
// - label_list over 100,000 articles on the first, a middle and the last
//   page (definition, template and category caches warm) beside its own two
//   statements, taken from sql_tmp and stepped on the SQLite C API, building
//   the same HTML bytes with the page bar (checked equal once);
// - label_class as a tree of 1,000 categories beside a hand loop over the
//   same category table building the same HTML.
//
// The counter "ratio" is the label's time over its baseline's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/page_host.h"
#include "host/sql_dialect.h"
#include "host/text.h"

namespace zelkor {
namespace {

// Where a and b first differ, with some text of each around it.
std::string Difference(const std::string& a, const std::string& b) {
  // When one string is the start of the other, i ends at the shorter one's length, so from never
  // lies past the end of either and substr cannot throw.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // A difference at byte 200 shows bytes 120 to 359 of each; one at byte 30 shows them from the
  // start.
  const size_t from = i > 80 ? i - 80 : 0;
  return "at byte " + std::to_string(i) + ":\n" + a.substr(from, 240) + "\n--\n" + b.substr(from, 240);
}

// The seed script, the page arguments and the baseline's page count rest on these: 100000 / 20
// makes 5000 pages. kPerPage has to agree with the cnum of kListItems.
constexpr int kArticles = 100000;
constexpr int kPerPage = 20;
constexpr int kPages = kArticles / kPerPage;

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text written first ends inside an open field element, so items must begin with the field
// names and close field and configure itself before its first item.
void WriteTemplate(const std::filesystem::path& file, const std::string& items) {
  std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" "
                                           "model=\"template\"><configure><node>item</node><field>"
                                        << items << "</xcml>";
}

// A copy of the example site with its own database: 100,000 articles in
// category 2 and, for the article channel, 100 top categories of 9 children
// each; its own list, class and page-bar templates.
const std::filesystem::path& SiteDir() {
  // Runs once, on the first call; later calls from any benchmark get the same folder and database.
  static const std::filesystem::path dir = [] {
    const std::filesystem::path site =
        std::filesystem::temp_directory_path() / ("zelkor-bench-lists-" + std::to_string(getpid()));
    std::filesystem::remove_all(site);
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, site, std::filesystem::copy_options::recursive);
    // The seed rows of both tables are replaced, so the counts are exact. Articles get ids 1 to
    // 100000, all in category 1000. Categories use integer division to find their group: i = 37
    // becomes category 1037 with c_class 1030 and c_star 2, while i = 30 becomes 1030 with c_class
    // 1030 and c_star 1. c_order follows i, which puts each top category right before its nine
    // children.
    std::ostringstream script;
    script << ReadFile(std::filesystem::path(ZELKOR_EXAMPLE_SITE) / "database/schema.sql") << "\n;\n"
           << ReadFile(std::filesystem::path(ZELKOR_EXAMPLE_SITE) / "database/seed.sql") << "\n;\n"
           << "delete from db_article;\n"
           << "with recursive n(i) as (select 1 union all select i + 1 from n where i < " << kArticles << ") "
           << "insert into db_article (id, classid, a_topic, a_tim) select i, 1000, 'Bench article ' || i, "
              "'2006-3-5 9:5:7' from n;\n"
           << "delete from db_sys_class where nsort = 'article';\n"
           << "with recursive n(i) as (select 0 union all select i + 1 from n where i < 999) "
           << "insert into db_sys_class (classid, nsort, c_class, c_name, c_star, c_f, c_order) "
              "select 1000 + i, 'article', 1000 + i / 10 * 10, 'Category ' || i, "
              "case when i % 10 = 0 then 1 else 2 end, 0, i from n;\n";
    const std::filesystem::path db = site / "common/database/zelkor.db";
    // The copied database goes first, so the script starts on an empty file.
    std::filesystem::remove(db);
    host::CreateSqliteDatabase(host::FromUtf8(db.string()), script.str());
    // The page bar's place is after the closing ul, and CApiList appends its bar at that same
    // point.
    WriteTemplate(site / "common/template/label/list.xcml",
                  "id,name,value,tpl,flag</field></configure><item><id>1</id><name>list_bench</name><value><![CDATA["
                  "<li><a href=\"{$linkurl}\">{$topic}</a></li>]]></value><tpl><![CDATA[<ul>{$tpl}</ul>{$pagecute}]]>"
                  "</tpl><flag></flag></item>");
    // The value has four parts split by "$$$": the HTML of a top category, that of a child, and
    // two marks. HandTree writes a child as "<li>-" and its link, so the space mark comes out as
    // "-" there.
    WriteTemplate(site / "common/template/label/class.xcml",
                  "id,name,value,tpl,flag</field></configure><item><id>1</id><name>tree_bench</name><value><![CDATA["
                  "<li>{$name}<ul>{$item}</ul></li>$$$<li>{$space}{$item_name}</li>$$$..$$$-]]></value><tpl><![CDATA["
                  "<ul>{$tpl}</ul>]]></tpl><flag></flag></item>");
    // The first, previous, next and last links are empty, which leaves the bar with page numbers
    // alone: page_item for the current page and page_items for the others. For page 1 the table
    // item starts "<p>100000 1/5000 <b>1</b>". The end of CApiList builds the same text by hand.
    WriteTemplate(site / "common/template/pagecute/default.xcml",
                  "name,value</field></configure>"
                  "<item><name>page_first</name><value></value></item>"
                  "<item><name>page_firsts</name><value></value></item>"
                  "<item><name>page_prev</name><value></value></item>"
                  "<item><name>page_prevs</name><value></value></item>"
                  "<item><name>page_next</name><value></value></item>"
                  "<item><name>page_nexts</name><value></value></item>"
                  "<item><name>page_last</name><value></value></item>"
                  "<item><name>page_lasts</name><value></value></item>"
                  "<item><name>page_item</name><value><![CDATA[<b>{$page_item}</b>]]></value></item>"
                  "<item><name>page_items</name><value><![CDATA[<a href=\"{$urls}\">{$page_item}</a>]]></value></item>"
                  "<item><name>table</name><value><![CDATA[<p>{$sum} {$page}/{$pages} {$pagecute}</p>]]></value></item>");
    return site;
  }();
  return dir;
}

// Runs body inside one page of the bench site at url, after the loader.
void InPage(const std::string& url, const std::function<void(CMS_Main&)>& body) {
  // The page number reaches label_list only through the query of url. body is held by reference
  // and runs within Get, before this function returns.
  host::PageHost site({.physical_root = host::FromUtf8(SiteDir().string()), .extra_roots = {}});
  site.AddPage(u"/bench.asp", [&body](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    body(*cms);
    cms->OnEndPage();
  });
  host::Visitor(site).Get(url);
}

sqlite3* OpenDb() {
  sqlite3* db = nullptr;
  // The caller owns the handle and has to close it.
  sqlite3_open_v2((SiteDir() / "common/database/zelkor.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  // The statements run here come from TranslateAccessSql, so the dialect is registered before any
  // of them is prepared.
  host::RegisterAccessDialect(db);
  return db;
}

// Has to match the label's escaping exactly: both kinds of blank become "&nbsp;", line breaks are
// dropped, and an ampersand is kept as it is. The string must not be null.
void HtmlEscape(std::string& out, const char* s) {
  for (; *s; ++s) {
    switch (*s) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&quot;"; break;
      case ' ':
      case '\t': out += "&nbsp;"; break;
      case '\r':
      case '\n': break;
      default: out += *s;
    }
  }
}

// The list page from the two statements, as label_list shows it.
std::string CApiList(sqlite3* db, const std::string& count_sql, const std::string& page_sql, int page) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, count_sql.c_str(), -1, &stmt, nullptr);
  // A count that yields no row is taken as zero.
  int64_t sum = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  sqlite3_finalize(stmt);
  // Rounds up, so a part page counts: 100000 rows give 5000 pages and 41 rows would give 3.
  const int64_t pages = (sum + kPerPage - 1) / kPerPage;

  std::string out = "<ul>";
  sqlite3_prepare_v2(db, page_sql.c_str(), -1, &stmt, nullptr);
  // The select list is whatever label_list wrote, so the two columns are found by name instead of
  // by a fixed position. The names are known once the statement is prepared, before the first
  // step, and are looked up once to keep the row loop cheap.
  int id_col = -1;
  int topic_col = -1;
  for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
    const std::string name = sqlite3_column_name(stmt, c);
    if (name == "id") id_col = c;
    if (name == "topic") topic_col = c;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out += "\r\n<li><a href=\"/article/view.asp?id=";
    out += std::to_string(sqlite3_column_int64(stmt, id_col));
    out += "\">";
    HtmlEscape(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, topic_col)));
    out += "</a></li>";
  }
  sqlite3_finalize(stmt);
  out += "</ul>";

  // the page bar: a window of five page numbers
  int64_t first = page - 2;
  // Page 2500 gives 2498 to 2502. Page 1 would start at -1 and is moved to 1 to 5.
  int64_t last = first + 4;
  if (first < 1) {
    first = 1;
    last = pages < 5 ? pages : 5;
  }
  // Near the end the window slides back to stay five wide: page 5000 gives 4998 to 5002, which
  // becomes 4996 to 5000. With fewer than five pages the start is held at 1. The overrun has to be
  // taken from first before last is cut, or it would be zero.
  if (last > pages) {
    first -= last - pages;
    last = pages;
    if (first < 1) first = 1;
  }
  out += "<p>" + std::to_string(sum) + " " + std::to_string(page) + "/" + std::to_string(pages) + " ";
  for (int64_t i = first; i <= last; ++i) {
    if (i == page) {
      out += "<b>" + std::to_string(i) + "</b>";
    } else {
      // The classid in the link is the one in kListItems; the two have to change together.
      out += "<a href=\"/article/list.asp?classid=1000&page=" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
    }
  }
  return out + "</p>";
}

// Both list benchmarks pass this one text, so the statements taken for the baseline are those the
// timed label runs.
const Text kListItems = u"classid=1000;items=classid=1000;cnum=20";

// Keyed by page number, as each page has a baseline of its own. Reading a page that was not
// measured adds a zero, which the test in BM_LabelList takes as no ratio.
std::map<int, double> c_api_list_seconds;

void BM_CApiList(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  // the statements label_list runs for the page
  std::string count_sql;
  std::string page_sql;
  // The page runs just once here, outside the timing, to learn the statements. They are copied
  // into strings that outlive it.
  InPage("/bench.asp?page=" + std::to_string(page), [&](CMS_Main& cms) {
    cms.label_list(u"article", u"list", u"bench", kListItems);
    const std::vector<Text> statements = host::Split(cms.sql_tmp, u"\r\n<br>");
    // The last two entries are the count and then the page's rows. They are taken from the end
    // because statements run earlier in the page may stand before them.
    count_sql = host::TranslateAccessSql(statements[statements.size() - 2]);
    page_sql = host::TranslateAccessSql(statements.back());
  });
  sqlite3* db = OpenDb();
  size_t sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) sum += CApiList(db, count_sql, page_sql, page).size();
  c_api_list_seconds[page] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                             static_cast<double>(state.iterations());
  benchmark::DoNotOptimize(sum);
  sqlite3_close_v2(db);
}
// Pages 1, 2500 and 5000. BM_LabelList needs the same arguments to find its baselines, and has to
// be registered after this.
BENCHMARK(BM_CApiList)->Arg(1)->Arg(kPages / 2)->Arg(kPages)->Unit(benchmark::kMillisecond);

void BM_LabelList(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  InPage("/bench.asp?page=" + std::to_string(page), [&](CMS_Main& cms) {
    // Warms the caches for the timed loop, and leaves its statements in sql_tmp, which must be
    // read before the loop clears it.
    const Text html = cms.label_list(u"article", u"list", u"bench", kListItems);
    const std::vector<Text> statements = host::Split(cms.sql_tmp, u"\r\n<br>");
    sqlite3* db = OpenDb();
    const std::string expected = CApiList(db, host::TranslateAccessSql(statements[statements.size() - 2]),
                                          host::TranslateAccessSql(statements.back()), page);
    sqlite3_close_v2(db);
    if (host::ToUtf8(html) != expected) {
      state.SkipWithError(("label_list and C API differ " + Difference(host::ToUtf8(html), expected)).c_str());
      // The error is already set, so this loop makes no pass and the page ends without a timing.
      for (auto _ : state) {
      }
      return;
    }
    size_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      sum += cms.label_list(u"article", u"list", u"bench", kListItems).size();
      // Each call appends its statements, so the text is emptied to keep every iteration alike.
      cms.sql_tmp.clear();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if (c_api_list_seconds[page] > 0) state.counters["ratio"] = seconds / c_api_list_seconds[page];
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_LabelList)->Arg(1)->Arg(kPages / 2)->Arg(kPages)->Unit(benchmark::kMillisecond);

// The tree from the category table, by hand.
std::string HandTree(const Variant& table) {
  // block holds the start of the current top category and list its children so far; the two are
  // joined when the next top category arrives. Rows 1000, 1001 and 1010 give 1000 with 1001 inside
  // it, then 1010 with an empty ul. This works only while the children directly follow their
  // parent in the table.
  std::string out = "\r\n<ul>";
  std::string list;
  std::string block;
  bool open = false;
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    // Column 1 holds the category id, column 2 its name and column 3 its level, where 1 is a top
    // category.
    const std::string id = host::ToUtf8(host::CStr(table(r, 1)));
    const std::string link =
        "<a href=\"/article/list.asp?classid=" + id + "\">" + host::ToUtf8(host::CStr(table(r, 2))) + "</a>";
    if (host::CLng(table(r, 3)) == 1) {
      if (open) out += block + list + "</ul></li>";
      block = "\r\n<li>" + link + "<ul>";
      // The children belong to the block just closed, so the list starts empty for the new one.
      list.clear();
      open = true;
    } else {
      list += "<li>-" + link + "</li>";
    }
  }
  // No further top category comes to close the last block, so it is closed here. A table without
  // top categories leaves an empty ul.
  if (open) out += block + list + "</ul></li>";
  return out + "</ul>";
}

double hand_tree_seconds = 0;

void BM_HandTree(benchmark::State& state) {
  InPage("/bench.asp", [&](CMS_Main& cms) {
    size_t sum = 0;
    // Fetched once before the clock starts, so a first load of the table does not fall into the
    // timing.
    const Variant table = cms.class_array(u"article");
    const auto start = std::chrono::steady_clock::now();
    // class_array is called in each pass, so the baseline bears the cost of getting the table as
    // well as of building the HTML.
    for (auto _ : state) sum += HandTree(cms.class_array(u"article")).size();
    hand_tree_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(sum + table.ubound(1));
  });
}
// Must come before BM_LabelClassTree, which divides by hand_tree_seconds.
BENCHMARK(BM_HandTree)->Unit(benchmark::kMillisecond);

void BM_LabelClassTree(benchmark::State& state) {
  InPage("/bench.asp", [&](CMS_Main& cms) {
    // Gives the HTML to compare and warms the caches ahead of the timed loop.
    const Text html = cms.label_class(u"article", u"tree", u"bench", u"");
    const std::string expected = HandTree(cms.class_array(u"article"));
    if (host::ToUtf8(html) != expected) {
      state.SkipWithError(("label_class and the hand loop differ " + Difference(host::ToUtf8(html), expected)).c_str());
      for (auto _ : state) {
      }
      return;
    }
    size_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) sum += cms.label_class(u"article", u"tree", u"bench", u"").size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    // With the baseline filtered out the divisor is zero and no ratio is reported.
    if (hand_tree_seconds > 0) state.counters["ratio"] = seconds / hand_tree_seconds;
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_LabelClassTree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Removed only after the last benchmark, since they all share the folder. A failure lands in ec
  // and does not throw.
  std::filesystem::remove_all(zelkor::SiteDir(), ec);
  return 0;
}
