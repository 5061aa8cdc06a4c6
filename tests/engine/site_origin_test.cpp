// The request's origin and the return-address check, on addresses as
// browsers read them.
#include <gtest/gtest.h>

#include "engine/site_origin.h"
#include "host/web_objects.h"

namespace zelkor {
namespace {

host::Request RequestWith(const Text& https, const Text& host_header, const Text& name, const Text& port) {
  host::Request::Data data;
  data.server_variables.Add(u"HTTPS", https);
  if (!host_header.empty()) data.server_variables.Add(u"HTTP_HOST", host_header);
  data.server_variables.Add(u"SERVER_NAME", name);
  data.server_variables.Add(u"SERVER_PORT", port);
  return host::Request(std::move(data));
}

TEST(SiteOriginTest, OriginOfTheRequest) {
  const struct {
    const char16_t *https, *host, *name, *port, *scheme, *origin_host;
    int32_t origin_port;
  } cases[] = {
      {u"off", u"site.test", u"x", u"81", u"http", u"site.test", 80},
      {u"off", u"site.test:8080", u"x", u"81", u"http", u"site.test", 8080},
      {u"on", u"site.test", u"x", u"81", u"https", u"site.test", 443},
      {u"off", u"[::1]:8080", u"x", u"81", u"http", u"[::1]", 8080},
      {u"off", u"", u"localhost", u"81", u"http", u"localhost", 81},  // no Host header
      {u"off", u"site.test:x", u"x", u"81", u"http", u"site.test", -1},
  };
  for (const auto& c : cases) {
    const SiteOrigin o = RequestOrigin(RequestWith(c.https, c.host, c.name, c.port));
    EXPECT_EQ(o.scheme, c.scheme) << host::ToUtf8(c.host);
    EXPECT_EQ(o.host, c.origin_host) << host::ToUtf8(c.host);
    EXPECT_EQ(o.port, c.origin_port) << host::ToUtf8(c.host);
  }
}

TEST(SiteOriginTest, ReturnAddressesStayOnTheSite) {
  const SiteOrigin site{u"http", u"site.test", 8080};
  const Text kFallback = u"?mod=news&";
  const struct {
    const char16_t* address;
    bool own_site;   // passes ReturnCheck::kOwnSite
    bool no_script;  // passes ReturnCheck::kNoScript
  } cases[] = {
      {u"close", true, true},
      {u"back", true, true},
      {u"/news/list.asp?id=1", true, true},
      {u"?mod=news&action=list", true, true},
      {u"#top", true, true},
      {u"list.asp?page=2", true, true},
      {u"../up.asp", true, true},
      {u"\\path.asp", true, true},  // "\" is "/" after http: a path of the site
      {u"http://site.test:8080/a.asp", true, true},
      {u"HTTP://SITE.TEST:8080", true, true},  // browsers fold scheme and host
      {u"  http://site.test:8080/a.asp?x", true, true},
      // script
      {u"javascript:alert(1)", false, false},
      {u"JavaScript:alert(1)", false, false},
      {u" \x01javascript:alert(1)", false, false},
      {u"java\tscript:alert(1)", false, false},
      {u"java\r\nscript:alert(1)", false, false},
      {u"data:text/html,<script>", false, false},
      {u"vbscript:msgbox", false, false},
      // other hosts
      {u"//evil.example/", false, true},
      {u"/\\evil.example/", false, true},
      {u"\\\\evil.example/", false, true},
      {u"\t//evil.example/", false, true},
      {u"/\t/evil.example/", false, true},
      {u"http://evil.example/", false, true},
      {u"http://site.test/a.asp", false, true},        // another port (80)
      {u"https://site.test:8080/a.asp", false, true},  // another scheme
      {u"http://site.test:8080@evil.example/", false, true},
      {u"http://site.test.evil.example:8080/", false, true},
      {u"http:\\\\evil.example", false, true},
      {u"http:/\\evil.example:8080", false, true},
      {u"ht\ttp://evil.example/", false, true},
  };
  for (const auto& c : cases) {
    const Text a = c.address;
    const std::string what = host::ToUtf8(a);
    EXPECT_EQ(ReturnAddress(site, a, ReturnCheck::kOwnSite, kFallback), c.own_site ? a : kFallback) << what;
    EXPECT_EQ(ReturnAddress(site, a, ReturnCheck::kNoScript, kFallback), c.no_script ? a : kFallback) << what;
  }
}

}  // namespace
}  // namespace zelkor
