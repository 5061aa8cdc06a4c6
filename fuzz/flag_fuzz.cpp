// Flag expressions ("{$=name(args)$}") evaluated by a page object of the
// example site (a scratch copy, the clock fixed), configured from the site's
// file as a load would configure it. Any text gives a text, never a crash.
#include <memory>

#include "engine/cms_main.h"
#include "engine/library.h"
#include "fuzz_support.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"
#include "tests/engine/cms_main_test_access.h"

using namespace zelkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir site(ZELKOR_EXAMPLE_SITE);
  static const auto clock = std::make_shared<host::FixedClock>();
  static const host::ScopedClock scoped(clock);
  static std::vector<Text> settings;
  clock->Set(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));

  const Text text = host::FromUtf8(fuzz::Bytes(data, size));
  Text result;
  bool ran = false;
  host::PageHost host({.physical_root = site.path(), .extra_roots = {}, .session_timeout = 20});
  host.AddPage(u"/t.asp", [&](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    if (settings.empty()) settings = CMS_MainTestAccess::ReadSettings(*cms);
    CMS_MainTestAccess::Configure(*cms, settings);
    result = cms->flag_dispose(text);
    ran = true;
    cms->OnEndPage();
  });
  const host::HostResponse r = host::Visitor(host).Get("/t.asp");
  // A name that needs what the loader would have opened (the database)
  // ends the page with the system error page.
  FUZZ_CHECK(ran || !r.body.empty(), "the page ran or ended with an answer");
  FUZZ_CHECK(!ran || text.find(u"{$=") != Text::npos || result == text, "a text without expressions stays as it is");
  return 0;
}
