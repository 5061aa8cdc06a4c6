// The publisher writing 500 pages of a page template file built from the
// example's templates (the frame module, the process table's head and foot,
// an uncached record label of each page's category) over a site copy with
// 100,000 articles, beside writing the same bytes to new files the way the
// publisher writes a file (a temporary file renamed into place). Prints
// pages/s of both and their ratio.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/page_host.h"
#include "host/text.h"

namespace zelkor {
namespace {

namespace fs = std::filesystem;

constexpr int kArticles = 100000;
constexpr int kPages = 500;
constexpr int kRuns = 3;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The site copy: its database with 100,000 more articles (one transaction,
// every category) and the page template file sys_bench of 500 pages.
fs::path MakeSite() {
  const fs::path site = fs::temp_directory_path() / ("zelkor-bench-publisher-" + std::to_string(getpid()));
  fs::remove_all(site);
  fs::copy(ZELKOR_EXAMPLE_SITE, site, fs::copy_options::recursive);
  std::ostringstream script;
  script << ReadFile(fs::path(ZELKOR_EXAMPLE_SITE) / "database/schema.sql") << "\n;\n"
         << ReadFile(fs::path(ZELKOR_EXAMPLE_SITE) / "database/seed.sql") << "\n;\n"
         << "insert into db_article (classid, a_topic, a_summary, a_username, a_tim, a_hits) "
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
         << kArticles
         << ") select i % 6 + 1, 'Bench article ' || i, 'Summary ' || i, 'admin', "
            "'2006-' || (i % 12 + 1) || '-' || (i % 28 + 1) || ' 9:5:7', i from n;\n";
  const fs::path db = site / "common/database/zelkor.db";
  fs::remove(db);
  host::CreateSqliteDatabase(host::FromUtf8(db.string()), script.str());

  std::ostringstream pages;
  pages << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"page\">\r\n<configure>"
           "<node>item</node><field>page,name,filename,dir,remark,tpl_process,tpl,content</field></configure>\r\n";
  for (int i = 1; i <= kPages; ++i) {
    pages << "<item><page>p" << i << "</page><name>Page " << i << "</name><filename>p" << i
          << ".html</filename><dir>/article/bench/</dir><remark></remark><tpl_process>modc.index</tpl_process>"
             "<tpl><![CDATA[{$head}\r\n<h1>Page "
          << i << "</h1>\r\n{$=label_show(\"article\",\"list\",\"default\",\"cnum=10;tnum=40;classid=" << (i % 6 + 1)
          << "\")$}\r\n{$foot}]]></tpl><content>mod.frame</content></item>\r\n";
  }
  pages << "</xcml>\r\n";
  std::ofstream(site / "common/template/page/sys_bench.xcml", std::ios::binary) << pages.str();
  fs::create_directories(site / "article/bench");
  return site;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace
}  // namespace zelkor

int main() {
  using namespace zelkor;
  const fs::path site_dir = MakeSite();
  host::PageHost site({.physical_root = host::FromUtf8(site_dir.string()), .extra_roots = {}});
  double publish_best = 1e9;
  site.AddPage(u"/bench.asp", [&](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    for (int run = 0; run < kRuns; ++run) {
      const auto start = std::chrono::steady_clock::now();
      cms->Manage_template_update(u"sys_bench", Text());
      publish_best = std::min(publish_best, Seconds(start));
      cms->sql_tmp.clear();
    }
    cms->OnEndPage();
  });
  host::Visitor(site).Get("/bench.asp");

  // The same bytes to new files (a fresh folder each run), each written to a
  // temporary file and renamed into place.
  std::vector<std::pair<std::string, std::string>> files;
  size_t bytes = 0;
  for (int i = 1; i <= kPages; ++i) {
    const std::string path = (site_dir / "article/bench" / ("p" + std::to_string(i) + ".html")).string();
    files.emplace_back(path, ReadFile(path));
    bytes += files.back().second.size();
  }
  if (files.front().second.find("<li>") == std::string::npos) {
    std::fprintf(stderr, "the published page holds no label rows:\n%s\n", files.front().second.c_str());
    return 1;
  }
  double write_best = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const fs::path dir = site_dir / "article" / ("bench-write-" + std::to_string(run));
    fs::create_directories(dir);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [path, text] : files) {
      const std::string target = (dir / fs::path(path).filename()).string();
      const std::string temp = target + ".tmp";
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
      ::close(fd);
      if (::rename(temp.c_str(), target.c_str()) != 0) return 1;
    }
    write_best = std::min(write_best, Seconds(start));
  }

  const double publish_rate = kPages / publish_best;
  const double write_rate = kPages / write_best;
  std::printf("publisher: %d pages (%zu bytes) over %d articles, labels uncached\n", kPages, bytes, kArticles);
  std::printf("  Manage_template_update  %10.0f pages/s\n", publish_rate);
  std::printf("  temp file + rename      %10.0f pages/s\n", write_rate);
  std::printf("  ratio (write / publish) %10.1f\n", write_rate / publish_rate);
  std::error_code ec;
  fs::remove_all(site_dir, ec);
  return 0;
}
