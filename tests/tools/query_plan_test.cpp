// The example site's pages read its tables through indexes: every statement
// that the pages a visitor reaches from the front page run (a returning
// visitor's, so the who-is-online steps are among them) is planned with
// EXPLAIN QUERY PLAN, and none may read the whole of a table that can grow
// past a few hundred rows. A scan in the order asked for that stops after
// its TOP rows is no full read.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>

#include "examples/pages/pages.h"
#include "host/database.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// Tables that hold a site's settings and its category trees: a few rows
// to a few hundred, read whole by design.
const std::set<std::string> kSmallTables = {"db_sys_config", "db_sys_class",  "db_bbs_class",
                                            "db_sys_server", "db_sys_manager", "db_announce"};

// The daily roll and the who-is-online clean-up run once a day or once per
// time-out for the whole site and go through every row on purpose.
const std::set<std::string> kSiteWideSteps = {
    "update db_user set u_emoney_con=0,u_online=0,u_bbs_new=0",
    "delete from db_user_online where datediff('s',l_tim_end,now())>20*60", "select count(*) from db_user_online"};

class QueryPlanTest : public ::testing::Test {
 protected:
  QueryPlanTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
    host::SetStatementObserver([this](TextView sql) { statements_.insert(host::ToUtf8(sql)); });
  }
  ~QueryPlanTest() override { host::SetStatementObserver(nullptr); }

  // Visits the pages reachable from the front page (the administration's
  // own pages left out), up to limit of them.
  void Crawl(size_t limit) {
    static const std::regex link("href=\"?([^\" >#]+)", std::regex::icase);
    host::Visitor visitor(site_);
    std::set<std::string> seen{"/index.asp"};
    std::deque<std::string> todo{"/index.asp", "/index.asp"};  // the second visit carries cookies
    while (!todo.empty() && seen.size() < limit) {
      const std::string url = todo.front();
      todo.pop_front();
      const host::HostResponse r = visitor.Get(url);
      if (r.Header("Content-Type").find("text/html") == std::string::npos) continue;
      for (std::sregex_iterator i(r.body.begin(), r.body.end(), link), e; i != e; ++i) {
        std::string target = std::regex_replace(std::string((*i)[1]), std::regex("&amp;"), "&");
        if (target.rfind("http://localhost", 0) == 0) target = target.substr(16);
        if (target.empty() || target[0] != '/' || target.rfind("/admin", 0) == 0) continue;
        if (target.find(".asp") == std::string::npos) continue;
        if (seen.insert(target).second) todo.push_back(target);
      }
    }
  }

  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  std::set<std::string> statements_;
};

bool IsSelect(const std::string& sql) {
  static const std::regex select("^\\s*\\(?\\s*select\\b", std::regex::icase);
  return std::regex_search(sql, select);
}

TEST_F(QueryPlanTest, PagesReadNoLargeTableWhole) {
  Crawl(400);
  // The list pages' later pages and the largest category with its
  // subcategories.
  host::Visitor extra(site_);
  for (const char* url : {"/article/list.asp?classid=1", "/article/list.asp?classid=1&page=2",
                          "/article/list.asp?classid=4&page=3", "/article/view.asp?id=3"}) {
    extra.Get(url);
    extra.Get(url);
  }
  host::SetStatementObserver(nullptr);
  ASSERT_GT(statements_.size(), 20u);

  auto conn = std::make_shared<host::Connection>();
  conn->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.path() + u"/common/database/zelkor.db");
  std::set<std::string> tables;
  for (auto t = conn->Execute(u"select name from sqlite_master where type='table'"); !t->eof(); t->MoveNext()) {
    tables.insert(host::ToUtf8(host::CStr(t->field(0))));
  }
  static const std::regex scan("^SCAN (\\w+)( USING (COVERING )?INDEX \\w+)?$");
  static const std::regex top("\\btop\\s+\\d+", std::regex::icase);
  size_t planned = 0;
  for (const std::string& sql : statements_) {
    if (!IsSelect(sql) && sql.rfind("update", 0) != 0 && sql.rfind("delete", 0) != 0) continue;
    if (kSiteWideSteps.contains(sql)) continue;
    std::shared_ptr<host::Recordset> plan;
    try {
      plan = conn->Execute(u"explain query plan " + host::FromUtf8(sql));
    } catch (const host::ScriptError& e) {
      ADD_FAILURE() << sql << ": " << host::ToUtf8(e.description());
      continue;
    }
    ++planned;
    std::string lines;
    std::set<int32_t> sorted;  // the plan steps whose rows are sorted afterwards
    std::vector<std::pair<std::string, int32_t>> scanned;
    for (; !plan->eof(); plan->MoveNext()) {
      const std::string detail = host::ToUtf8(host::CStr(plan->field(u"detail")));
      const int32_t parent = host::CLng(plan->field(u"parent"));
      lines += "  " + detail + "\n";
      if (detail.find("TEMP B-TREE FOR ORDER BY") != std::string::npos) sorted.insert(parent);
      std::smatch m;
      if (std::regex_match(detail, m, scan) && tables.contains(m[1]) && !kSmallTables.contains(m[1])) {
        scanned.emplace_back(m[1], parent);
      }
    }
    // A scan in the asked order stops after its TOP rows.
    const bool limited = std::regex_search(sql, top) && sql.find("count(") == std::string::npos;
    for (const auto& [table, parent] : scanned) {
      EXPECT_TRUE(limited && !sorted.contains(parent)) << table << " read whole by:\n" << sql << "\n" << lines;
    }
  }
  EXPECT_GT(planned, 20u);
}

}  // namespace
}  // namespace zelkor
