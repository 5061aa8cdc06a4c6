// The example site's front page run in-process (a returning visitor: the
// session cookie sent, caches warm), without the HTTP front: what one page
// costs the engine.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/page_host.h"
#include "host/text.h"

namespace zelkor {
namespace {

void BM_FrontPage(benchmark::State& state) {
  // The process id in the name keeps two runs at the same time out of each other's copy.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelkor-bench-front-" + std::to_string(getpid()));
  // A folder left by an earlier run would make the copy throw, as existing files are not
  // overwritten.
  std::filesystem::remove_all(dir);
  std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir, std::filesystem::copy_options::recursive);
  {
    // The inner block ends the host's life before its folder is removed.
    host::PageHost::Options options;
    options.physical_root = host::FromUtf8(dir.string());
    host::PageHost site(options);
    examples::RegisterPages(site);
    host::HostRequest request;
    request.path = "/index.asp";
    // This untimed run warms the caches and yields the session cookie.
    const host::HostResponse first = site.Run(request);
    std::string cookies;
    // Only the name and value of each cookie go back: "a=1; path=/" and "b=2" become "a=1; b=2".
    for (const std::string& c : first.set_cookies) {
      if (!cookies.empty()) cookies += "; ";
      cookies += c.substr(0, c.find(';'));
    }
    request.headers.emplace_back("Cookie", cookies);
    size_t bytes = 0;
    for (auto _ : state) {
      const host::HostResponse r = site.Run(request);
      if (r.status != 200) {
        state.SkipWithError(("the front page answered " + std::to_string(r.status) + " " + r.body.substr(0, 300)).c_str());
        break;
      }
      bytes = r.body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FrontPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelkor

BENCHMARK_MAIN();
