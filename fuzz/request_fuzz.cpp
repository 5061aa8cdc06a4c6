// Whole requests through the in-process page host serving the example
// site's pages (a scratch copy, the clock fixed; one host for all inputs). The input reads as an
// HTTP request: "METHOD target [version]", header lines up to a blank line,
// then the body. The host answers every request with one well-formed
// status and header lines, and never crashes; a request that sets cookies
// is sent a second time with them. Visitor input shown on a page is
// HTML-coded: the marker "<zfz" (in no site file) never reaches a body.
//
// The server name stays "localhost": the HTTP front passes on only the
// site's own host names, whatever the Host header says.
#include <memory>

#include "examples/pages/pages.h"
#include "fuzz_support.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"

using namespace zelkor;

namespace {

std::string_view Line(std::string_view& in) {
  const size_t lf = in.find('\n');
  std::string_view line = in.substr(0, lf);
  in.remove_prefix(lf == std::string_view::npos ? in.size() : lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

host::HostRequest ReadRequest(std::string_view in) {
  host::HostRequest r;
  std::string_view start = Line(in);
  const size_t sp = start.find(' ');
  r.method = std::string(start.substr(0, sp));
  std::string_view target = sp == std::string_view::npos ? std::string_view() : start.substr(sp + 1);
  target = target.substr(0, target.rfind(" HTTP/"));
  const size_t q = target.find('?');
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
  while (!in.empty()) {
    const std::string_view line = Line(in);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  r.body = std::string(in);
  return r;
}

bool OneLine(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchDir site(ZELKOR_EXAMPLE_SITE);
  static const auto clock = std::make_shared<host::FixedClock>();
  static const host::ScopedClock scoped(clock);
  // Each input comes a second after the one before (over a year, then
  // again) and sessions last a minute, so that the sessions of earlier
  // inputs expire and are swept at the rate they are made, while the
  // minute-long caches of the pages still serve most inputs.
  static int64_t input = 0;
  clock->Set(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7) + static_cast<double>(input++ % 40'000'000) / 86400);

  // One page host serves every input, as a running site does.
  static host::PageHost& host = [] () -> host::PageHost& {
    static host::PageHost h({.physical_root = site.path(), .extra_roots = {}, .session_timeout = 1});
    examples::RegisterPages(h);
    return h;
  }();

  const host::HostRequest request = ReadRequest(fuzz::Bytes(data, size));
  // Sent again with the cookies the first answer set, as a browser would.
  host::Visitor visitor(host);
  for (int round = 0; round < 2; ++round) {
    const host::HostResponse r = visitor.Send(request);
    FUZZ_CHECK(r.status >= 100 && r.status <= 599, std::to_string(r.status));
    FUZZ_CHECK(OneLine(r.reason), r.reason);
    for (const auto& [name, value] : r.headers) {
      FUZZ_CHECK(!name.empty() && OneLine(name) && name.find(':') == std::string::npos, name);
      FUZZ_CHECK(OneLine(value), name + ": " + value);
    }
    for (const std::string& c : r.set_cookies) FUZZ_CHECK(OneLine(c), "Set-Cookie: " + c);
    FUZZ_CHECK(r.body.find("<zfz") == std::string::npos, "visitor input shown without HTML coding");
    if (r.set_cookies.empty()) break;
  }
  return 0;
}
