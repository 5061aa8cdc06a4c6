// The page object's lifecycle, its request properties and the state store,
// through the in-process page host.
#include <gtest/gtest.h>

#include <tuple>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::HostResponse;
using host::ScriptingContext;

class PageObjectTest : public test::SiteTest {};

// Dates and times carry no leading zeros: the fixture's clock stands at 5 March 2006, 09:05:07,
// and reads as 2006-3-5 and 9:5:7. Rows stamped by the engine have the same form, so padding here
// would show up in stored data too.
TEST_F(PageObjectTest, ClockTexts) {
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    ctx.Response()->Write(cms.time_today() + u"|" + cms.time_now());
  });
  EXPECT_EQ(r.BodyText(), u"2006-3-5|2006-3-5 9:5:7");
}

TEST_F(PageObjectTest, SetWeb) {
  // Only web_cookies() is compared in this table. Target "/" derives the prefix from the path with
  // its slashes removed, so "a/b" gives "ab", while a bare "/" leaves the default "zr". Target
  // "cookies" sets the prefix directly and ignores an empty value, "." also strips the slash, and
  // an unknown target changes nothing.
  const struct {
    const char16_t* target;
    const char16_t* value;
    const char16_t* expected;  // prefix|common|root as seen through paths
  } cases[] = {
      {u"/", u"/", u"zr"},         {u"/", u"site", u"site"}, {u"/", u"a/b", u"ab"},
      {u"cookies", u"", u"zr"},    {u"cookies", u"cx", u"cx"}, {u".", u"x/", u"x"},
      {u"other", u"q", u"zr"},
  };
  for (const auto& c : cases) {
    HostResponse r = Run([&](CMS_Main& cms, ScriptingContext& ctx) {
      cms.set_web(c.target, c.value);
      ctx.Response()->Write(cms.web_cookies());
    });
    EXPECT_EQ(r.BodyText(), c.expected) << host::ToUtf8(c.target) << " " << host::ToUtf8(c.value);
  }
  // The root moves with "/": the cookie path at page end shows it.
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext&) {
    cms.set_web(u"/", u"a/b");
    cms.cookies_set(u"k", u"v");
  });
  // One call moves two things: the cookie is looked up under the new prefix "ab", and its path
  // keeps the slashes that the prefix lost, with one added at the end.
  EXPECT_NE(r.SetCookie("ab").find("path=/a/b/"), std::string::npos) << r.SetCookie("ab");
}

TEST_F(PageObjectTest, AddressesByPortAndScheme) {
  const struct {
    int port;
    bool https;
    const char16_t* urls;
    const char16_t* browse;
  } cases[] = {
      {80, false, u"http://localhost/", u"http://localhost/news/list.asp?page=2"},
      {443, true, u"https://localhost:443/", u"https://localhost:443/news/list.asp?page=2"},
      {8080, false, u"http://localhost:8080/", u"http://localhost:8080/news/list.asp?page=2"},
  };
  for (const auto& c : cases) {
    host::Visitor v(site_);
    v.port = c.port;
    v.https = c.https;
    HostResponse r = Run(
        [](CMS_Main& cms, ScriptingContext& ctx) {
          ctx.Response()->Write(cms.web_urls() + u"|" + cms.web_browse() + u"|" + cms.web_browse_file());
        },
        "/news/list.asp?page=2", &v);
    EXPECT_EQ(r.BodyText(), Text(c.urls) + u"|" + c.browse + u"|/news/list.asp?page=2");
  }
}

TEST_F(PageObjectTest, HttpsVariableSpellings) {
  const struct {
    const char* https;
    const char16_t* scheme;
  } cases[] = {{"off", u"http://"}, {"OFF", u"http://"}, {"", u"https://"}, {"on", u"https://"}};
  // Only the word "off", in either case, means plain http. An empty but present variable counts as
  // https, so emptiness must not be read as "not secure".
  for (const auto& c : cases) {
    site_.AddPage(u"/s.asp", [](ScriptingContext& ctx) {
      CMS_Main cms;
      cms.OnStartPage(ctx);
      ctx.Response()->Write(cms.web_http());
    });
    // The host sets HTTPS itself; send the spelling through a request of our own.
    host::HostRequest rq;
    rq.path = "/s.asp";
    // A second host on the same folder keeps this page apart from the fixture's own pages and lets
    // the test build the request that the page object sees.
    host::PageHost other({.physical_root = dir_.path()});
    other.AddPage(u"/s.asp", [&](ScriptingContext& ctx) {
      host::Request::Data data;
      data.server_variables.Add(u"HTTPS", host::FromUtf8(c.https));
      // Only the request is replaced. Response, server, session and application are those of the
      // running page, so text written through ctx still reaches the body that the test reads.
      ScriptingContext fake(std::make_shared<host::Request>(data), ctx.Response(), ctx.Server(), ctx.Session(),
                            ctx.Application());
      CMS_Main cms;
      cms.OnStartPage(fake);
      ctx.Response()->Write(cms.web_http());
    });
    EXPECT_EQ(other.Run(rq).BodyText(), c.scheme) << c.https;
  }
}

TEST_F(PageObjectTest, LenUserAryBounds) {
  // len_user_ary has no reader of its own; the member array that uses it comes
  // later, so check only that out-of-range values leave the object usable.
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    // The list holds plain integers that are narrowed to uint8_t one by one; 201 still fits, so
    // the setter receives exactly the numbers listed.
    for (uint8_t v : {30, 31, 200, 201}) cms.len_user_ary(v);
    ctx.Response()->Write(u"ok");
  });
  EXPECT_EQ(r.BodyText(), u"ok");
}

TEST_F(PageObjectTest, CookieExpiryWordsAtPageEnd) {
  const struct {
    const char* word;
    int days;  // -1: no expiry
  } cases[] = {{"no", -1}, {"day", 1}, {"Week", 7}, {"month", 30}, {"year", 365}, {"", 3650}, {"x", 3650}};
  // The word arrives in the visitor's own cookie under "iscookies" and is matched without case, as
  // "Week" shows. From 5 March 2006, "month" means 30 days and ends on 4 April, while an empty or
  // unknown word gives 3650 days, ending on 2 March 2016.
  for (const auto& c : cases) {
    host::Visitor v(site_);
    v.SetCookie("zr", std::string("iscookies=") + c.word);
    HostResponse r = Run([](CMS_Main& cms, ScriptingContext&) { cms.cookies_set(u"a", u"1"); }, "/t.asp", &v);
    const std::string set = r.SetCookie("zr");
    ASSERT_FALSE(set.empty()) << c.word;
    EXPECT_NE(set.find("path=/"), std::string::npos);
    // With "no" the cookie is still sent, path included; only the expiry is missing, which makes
    // it a browser session cookie.
    if (c.days < 0) {
      EXPECT_EQ(set.find("expires="), std::string::npos) << set;
    } else {
      const host::DateParts p = host::SplitDate(host::DateSerial(2006, 3, 5) + c.days);
      char want[32];
      // HTTP dates write the day with two digits, so 6 March is searched for as "06 ", unlike the
      // page object's own unpadded texts.
      std::snprintf(want, sizeof want, "%02d ", p.day);
      EXPECT_NE(set.find(std::to_string(p.year) + " 00:00:00 GMT"), std::string::npos) << set;
      EXPECT_NE(set.find(want), std::string::npos) << set;
    }
  }
  // A word the page writes holds from its own response on.
  for (const auto& [brought, written, expires] :
       {std::tuple{"month", u"no", false}, std::tuple{"", u"no", false}, std::tuple{"no", u"day", true}}) {
    host::Visitor v(site_);
    v.SetCookie("zr", std::string("iscookies=") + brought);
    // A plain local is needed for the lambda to capture: before C++20 a structured binding cannot
    // be captured.
    const Text word = written;
    HostResponse r = Run([&](CMS_Main& cms, ScriptingContext&) { cms.cookies_set(u"iscookies", word); }, "/t.asp", &v);
    // The written word wins over the one brought in: "month" followed by "no" loses its expiry,
    // and "no" followed by "day" gains one.
    EXPECT_EQ(r.SetCookie("zr").find("expires=") != std::string::npos, expires) << r.SetCookie("zr");
  }
  // No cookie written: no cookie header at all.
  HostResponse none = Run([](CMS_Main&, ScriptingContext&) {});
  EXPECT_EQ(none.SetCookie("zr"), "");
  // Only cookies_delete: the emptied subkeys go out without expiry or path.
  host::Visitor v(site_);
  v.SetCookie("zr", "login_id=5&guest_name=g");
  HostResponse del = Run([](CMS_Main& cms, ScriptingContext&) { cms.cookies_delete(); }, "/t.asp", &v);
  EXPECT_EQ(del.SetCookie("zr"), "zr=login_id=&guest_name=; HttpOnly; SameSite=Lax");
}

TEST_F(PageObjectTest, CookieReadsAndDeletes) {
  host::Visitor v(site_);
  v.SetCookie("zr", "login_id=%207%20&guest_name=g");
  HostResponse r = Run(
      [](CMS_Main& cms, ScriptingContext& ctx) {
        // The cookie value decodes to " 7 " and the read trims it to "7". A missing subkey reads
        // as empty text and raises no error.
        ctx.Response()->Write(host::CStr(cms.cookies_get(u"login_id")) + u"|" +
                              host::CStr(cms.cookies_get(u"missing")));
        cms.cookies_del(u"guest_name");
      },
      "/t.asp", &v);
  EXPECT_EQ(r.BodyText(), u"7|");
  const std::string set = r.SetCookie("zr");
  // Trimming happens on reading only, so the rewritten cookie still holds "+7+", the encoded form
  // of " 7 ". The deleted subkey keeps its name with an empty value. Searching backwards from
  // position 0 makes this a test of the start of the text.
  EXPECT_EQ(set.rfind("zr=login_id=+7+&guest_name=;", 0), 0u) << set;
  // Unlike cookies_delete, cookies_del sends the cookie with an expiry.
  EXPECT_NE(set.find("expires="), std::string::npos);
}

TEST_F(PageObjectTest, ApplicationStoreByPrefix) {
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    auto app = ctx.Application();
    cms.cache_set(u"cfg_common", u"x");
    cms.cache_set(u"data_a", 1);
    cms.cache_init_set(u"config", 2);
    // An entry with empty text still exists: is_cache must answer T for it and F for a name that
    // was never set.
    cms.cache_set(u"empty", u"");
    app->Set(u"ab_cfg_common", 3);
    app->Set(u"ZR_other", 4);
    Text out = host::CStr(cms.cache_get(u"cfg_common"));
    // Five names start with "zr_" when case is ignored: cfg_common, data_a, init_config, empty and
    // ZR_other. The entry of prefix "ab" brings the total to six.
    out += u"|" + host::NumText(cms.cache_count()) + u"/" + host::NumText(cms.cache_counts());
    out += cms.is_cache(u"empty") ? u"|T" : u"|F";
    out += cms.is_cache(u"nothing") ? u"T" : u"F";
    out += cms.is_caches(u"OTHER") ? u"T" : u"F";
    // A partial name removes the entries that begin with it, here data_a alone, so the count falls
    // from 5 to 4. The call without a name then clears the rest of this prefix.
    cms.cache_delete(u"data_");
    out += u"|" + host::NumText(cms.cache_count());
    cms.cache_delete();
    for (const Text& n : app->Names()) out += u"|" + n;
    ctx.Response()->Write(out);
  });
  // ZR_other is counted (prefix compared without case) but kept by the
  // case-sensitive removal; init entries and other sites survive.
  EXPECT_EQ(r.BodyText(), u"x|5/6|TFT|4|zr_init_config|ab_cfg_common|ZR_other");
}

TEST_F(PageObjectTest, SessionItemsByPrefix) {
  host::Visitor v(site_);
  Run([](CMS_Main& cms, ScriptingContext&) { cms.session_set(u"user_info", u"u"); }, "/t.asp", &v);
  // The same visitor is passed again, so this page finds the session that the page before it
  // filled.
  HostResponse r = Run(
      [](CMS_Main& cms, ScriptingContext& ctx) {
        Text out = host::CStr(cms.session_get(u"user_info")) + u"|" +
                   host::CStr(ctx.Session()->Get(u"zr_user_info")) + u"|" + host::NumText(cms.session_count());
        cms.session_del(u"user_info");
        out += u"|" + host::NumText(cms.session_count()) + u"|" + (cms.session_id().empty() ? u"-" : u"id");
        ctx.Response()->Write(out);
      },
      "/t.asp", &v);
  EXPECT_EQ(r.BodyText(), u"u|u|1|0|id");
}

TEST_F(PageObjectTest, SecondEndPageDoesNothing) {
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    ctx.Response()->Write(u"a");
    // The first call ends the response. The second must return quietly, without an error or
    // further output.
    cms.OnEndPage();
    cms.OnEndPage();
    ctx.Response()->Write(u"b");  // the response has ended
  });
  EXPECT_EQ(r.BodyText(), u"a");
}

}  // namespace
}  // namespace zelkor
