// flag_dispose over a 64 KB template holding 100 distinct flag expressions,
// beside a plain copy of the same text (each the best of several
// repetitions) (and, to show the evaluator's own
// share, over the same layout with unknown names); and a cached data_array read of a
// 500-record data file beside its first, parsing read. The ratios of each
// pair are printed after the runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "engine/cms_main.h"
#include "host/files.h"
#include "host/web_objects.h"

namespace zelkor {

// Fills the page object's settings as a load would, without the loader's
// channel file, member groups and database.
class CMS_MainTestAccess {
 public:
  static void Configure(CMS_Main& cms) {
    cms.common_data = Variant::Array1(149);
    for (int32_t k = 0; k < 150; ++k) cms.common_data(k) = u"setting " + host::NumText(k);
    cms.common_data(1) = u"Bench Site";
    cms.common_data(9) = Text(100, u'1');
    cms.common_data(15) = u"/|/style/|/editor/|/verifycode/|/interface/|/common/|/upload/|/images/|/skin/|/css/|"
                          u"/search/|/passport/|/member/|/support/|/ads/|/xml/";
    cms.dirs_data = host::Split(host::CStr(cms.common_data(15)), u"|");
  }
};

namespace {

const char* const kDirNames[] = {"style", "editor", "verifycode", "interface", "common", "upload", "img",
                                 "skin",  "css",    "search",     "passport",  "member", "support", "ads",
                                 "xml",   "data",   "inc",        "lang",      "tpl",    "mod"};

std::string Record(const std::string& name, const std::string& value) {
  return "<item><name>" + name + "</name><value><![CDATA[" + value + "]]></value></item>\r\n";
}

std::string Document(const std::string& fields, const std::string& records) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n<configure>"
         "<node>item</node><field>" + fields + "</field></configure>\r\n" + records + "</xcml>\r\n";
}

// A site folder with a language pack, include templates and a 500-record
// data file, and a page object on host objects of its own.
class BenchSite {
 public:
  BenchSite() {
    std::string tmpl = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/zelkor-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    host::AddDiskRoot(host::FromUtf8(root_));

    std::string pack;
    for (int i = 0; i < 20; ++i) pack += Record("msg_" + std::to_string(i), "Message number " + std::to_string(i));
    Put("common/language/Zelkor_CMS_common.xcml", Document("name,value", pack));
    std::string inc;
    for (int i = 0; i < 15; ++i) {
      inc += "<item><id>" + std::to_string(i) + "</id><name>inc_" + std::to_string(i) +
             "</name><content><![CDATA[<div class=\"inc\">{$title} " + std::to_string(i) +
             "</div>]]></content></item>\r\n";
    }
    Put("common/template/inc_common.xcml", Document("id,name,content", inc));
    std::string rows;
    for (int i = 1; i <= 500; ++i) {
      rows += "<item><id>" + std::to_string(i) + "</id><name>record " + std::to_string(i) +
              "</name><title><![CDATA[<b>Title " + std::to_string(i) + "</b> of {$=web_name$}]]></title>"
              "<content><![CDATA[<p>Some content of the record, with a flag {$title} and markup.</p>]]></content>"
              "</item>\r\n";
    }
    Put("common/data/records.xcml", Document("id,name,title,content", rows));

    auto request = std::make_shared<host::Request>(host::Request::Data{});
    auto response = std::make_shared<host::Response>(request.get());
    context_ = std::make_unique<host::ScriptingContext>(request, response, nullptr,
                                                        std::make_shared<host::Session>(u"bench", 1),
                                                        std::make_shared<host::Application>());
    context_->AttachServer(std::make_shared<host::Server>(context_.get(), host::FromUtf8(root_), u"/"));
    cms_.OnStartPage(*context_);
    CMS_MainTestAccess::Configure(cms_);
  }
  ~BenchSite() {
    cms_.OnEndPage();
    host::RemoveDiskRoot(host::FromUtf8(root_));
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  CMS_Main& cms() { return cms_; }

 private:
  void Put(const std::string& rel, const std::string& bytes) {
    const std::filesystem::path p = root_ + "/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  std::string root_;
  std::unique_ptr<host::ScriptingContext> context_;
  CMS_Main cms_;
};

BenchSite& Site() {
  static BenchSite site;
  return site;
}

// 64 KB of HTML holding 100 distinct expressions, each three times; with
// `prefix` in front of every name, none of them is a known name.
Text MakeTemplate(const std::string& prefix) {
  std::vector<std::string> exprs;
  auto add = [&](const std::string& call) { exprs.push_back("{$=" + prefix + call + "$}"); };
  for (int i = 0; i < 30; ++i) add("lang(\"common\",\"msg_" + std::to_string(i) + "\")");
  for (int i = 0; i < 20; ++i) add("tpl(inc_" + std::to_string(i) + ")");
  for (int i = 0; i < 20; ++i) add(std::string("dirs(") + kDirNames[i] + "," + (i % 2 ? "1" : "0") + ")");
  for (int i = 0; i < 10; ++i) add("path(page_" + std::to_string(i) + ",tpl)");
  for (int i = 1; i <= 10; ++i) add("web(" + std::to_string(i) + ")");
  for (int i = 1; i <= 5; ++i) add("num(" + std::to_string(i) + ")");
  for (int i = 1; i <= 4; ++i) add("common(0" + std::to_string(i) + ")");
  add("web_name");
  const std::string filler =
      "<tr><td class=\"cell\"><a href=\"/news/view.asp?id=12\">A headline of the day</a></td>"
      "<td>2006-3-5</td></tr>\r\n";
  std::string s;
  size_t next = 0;
  const size_t slots = exprs.size() * 3;
  while (s.size() < 65536) {
    s += filler;
    if (next < slots) s += exprs[next++ % exprs.size()];
  }
  s.resize(65536);
  return host::FromUtf8(s);
}

const Text& Template() {
  static const Text text = MakeTemplate("");
  return text;
}

void BM_PlainCopy(benchmark::State& state) {
  const Text& text = Template();
  for (auto _ : state) {
    Text copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_FlagDispose(benchmark::State& state) {
  const Text& text = Template();
  CMS_Main& cms = Site().cms();
  cms.tpl(u"warm");  // keep the template and pack tables cached
  cms.lang(u"common", u"warm");
  for (auto _ : state) benchmark::DoNotOptimize(cms.flag_dispose(text));
}

// The evaluator's own share: the same layout, every name unknown.
void BM_FlagDisposeUnknownNames(benchmark::State& state) {
  static const Text text = MakeTemplate("no_");
  CMS_Main& cms = Site().cms();
  for (auto _ : state) benchmark::DoNotOptimize(cms.flag_dispose(text));
}

void BM_DataArrayFirstRead(benchmark::State& state) {
  CMS_Main& cms = Site().cms();
  for (auto _ : state) {
    cms.cache_del(u"data_records");
    benchmark::DoNotOptimize(cms.data_array(u"data.records"));
  }
}

void BM_DataArrayCached(benchmark::State& state) {
  CMS_Main& cms = Site().cms();
  cms.data_array(u"data.records");
  for (auto _ : state) benchmark::DoNotOptimize(cms.data_array(u"data.records"));
}

// Repeated, and the best repetition counted: a single run lands in the
// processor's slow copy mode about half the time.
constexpr int kRepetitions = 7;
BENCHMARK(BM_PlainCopy)->Repetitions(kRepetitions);
BENCHMARK(BM_FlagDispose)->Repetitions(kRepetitions);
BENCHMARK(BM_FlagDisposeUnknownNames)->Repetitions(kRepetitions);
BENCHMARK(BM_DataArrayFirstRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataArrayCached);

}  // namespace
}  // namespace zelkor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zelkor::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = reporter.Seconds("BM_PlainCopy");
  const double dispose = reporter.Seconds("BM_FlagDispose");
  const double first = reporter.Seconds("BM_DataArrayFirstRead");
  const double cached = reporter.Seconds("BM_DataArrayCached");
  const double unknown = reporter.Seconds("BM_FlagDisposeUnknownNames");
  if (copy > 0 && dispose > 0) std::printf("flag_dispose / plain copy: %.1f (goal: at most 20)\n", dispose / copy);
  if (copy > 0 && unknown > 0) std::printf("  the same with unknown names (no member called): %.1f\n", unknown / copy);
  if (first > 0 && cached > 0) {
    std::printf("cached data_array / first read: 1/%.0f (goal: at most 1/100)\n", first / cached);
  }
  benchmark::Shutdown();
  return 0;
}
