// form_load of the example site's topic definition on a loaded page, beside
// a bare parse of the same file with the host's XML layer that walks its
// input elements and reads their items. The ratio is printed after the
// runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "engine/cms_main.h"
#include "host/files.h"
#include "host/page_host.h"
#include "host/xml.h"

namespace zelkor {
namespace {

const char* const kItems[] = {"ae", "type", "name", "value", "values", "td", "style", "caption_title",
                              "caption_remark", "att", "note", "remark"};

// A copy of the example site, served in process.
class BenchSite {
 public:
  BenchSite() {
    std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/zelkor-bench-forms-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, root_, std::filesystem::copy_options::recursive);
    host_ = std::make_unique<host::PageHost>(host::PageHost::Options{.physical_root = host::FromUtf8(root_)});
  }
  ~BenchSite() {
    host_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  host::PageHost& host() { return *host_; }
  std::string definition() const { return root_ + "/common/data/form/chn_topic.xcml"; }

 private:
  std::string root_;
  std::unique_ptr<host::PageHost> host_;
};

BenchSite& Site() {
  static BenchSite site;
  return site;
}

void BM_BareParse(benchmark::State& state) {
  const Text path = host::FromUtf8(Site().definition());
  for (auto _ : state) {
    std::string bytes;
    host::ReadFileBytes(path, bytes);
    host::XmlDocument doc;
    doc.LoadBytes(bytes);
    size_t length = 0;
    for (const host::XmlNode& input : doc.SelectNodes(u"//xcml/input")) {
      for (const char* item : kItems) length += input.FirstChildElement(host::FromUtf8(item)).text().size();
    }
    benchmark::DoNotOptimize(length);
  }
}

// The loop runs inside one page of the site, after the loader, as a forum
// page would call form_load.
void BM_FormLoad(benchmark::State& state) {
  host::PageHost& site = Site().host();
  site.AddPage(u"/forum/post.asp", [&state](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    cms->web_nsort(u"forum");
    cms->form_file(u"chn_topic");
    cms->form_tit(u"Post");
    cms->form_set(u"fid", u"2");
    cms->form_load_cod(u"add", 1);
    for (auto _ : state) {
      ctx.Response()->Clear();
      cms->form_load(u"add");
    }
    cms->OnEndPage();
  });
  host::Visitor(site).Get("/forum/post.asp?fid=2");
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelkor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zelkor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.Seconds("BM_BareParse");
  const double form = reporter.Seconds("BM_FormLoad");
  if (bare > 0 && form > 0) std::printf("form_load / bare parse: %.1f (goal: at most 5)\n", form / bare);
  benchmark::Shutdown();
  return 0;
}
