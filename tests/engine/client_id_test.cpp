// Client identification and the address shield on a copy of the example
// site: addresses and agent texts as the request brings them, their display
// forms, and listed addresses stopped with the error page.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cms_main.h"
#include "engine/example_site_page.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"
#include "host/temp_dir.h"
#include "support/lib_ini.h"

namespace zelkor {

namespace {

using host::HostResponse;
using host::ScriptingContext;
using host::Visitor;

// Checks what CMS_Main takes a visitor's address and agent to be, how it displays them, and which
// addresses it stops. SetUp copies the example site into a temporary folder, so tests may rewrite
// settings, templates and the shield list freely. Run serves a body as /t.asp to a given visitor,
// and Fresh does the same for a new one. The difference matters because address, agent and shield
// verdict stay with the session: reuse a Visitor to test what is kept, and use Fresh or a new
// Visitor for independent cases.
class ClientIdTest : public ::testing::Test {
 protected:
  using Body = std::function<Text(CMS_Main&)>;

  void SetUp() override {
    // ini_ is pointed at the copy, so SetSwitch changes the settings the pages read and leaves the
    // example site as it is.
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    ini_.filename(dir_.Path(u"common/Zelkor_CMS_common.ini"));
  }

  // Runs body on a configured page object for the visitor and writes what
  // it returns.
  HostResponse Run(Visitor& visitor, const Body& body,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    // The handler captures body by value because it stays registered with site_ after Run returns.
    // A later Run registers the same path again with its own body. The page object is set up by
    // Configure between OnStartPage and OnEndPage, without the loader calls of a real page, so
    // tests of the shield have to call its check themselves.
    site_.AddPage(u"/t.asp", [body](ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      CMS_MainTestAccess::Configure(*cms);
      ctx.Response()->Write(body(*cms));
      cms->OnEndPage();
    });
    return visitor.Get("/t.asp", std::move(headers));
  }

  // The text body returns for a new visitor from address remote_addr.
  Text Fresh(const Body& body, const std::string& remote_addr = "127.0.0.1",
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    // A new Visitor starts without a session, so no address, agent or verdict from an earlier
    // request can answer for this one.
    Visitor v(site_);
    v.remote_addr = remote_addr;
    return Run(v, body, std::move(headers)).BodyText();
  }

  // Sets switch n (from 1) of setting "09".
  void SetSwitch(int n, char16_t digit) {
    // The setting is a string with one digit per switch. It is read whole, changed at n - 1 and
    // written back, so the other switches keep their values; n must lie within its length.
    Text s = ini_.key(u"Zelkor_CMS", u"09");
    s[n - 1] = digit;
    ini_.key(u"Zelkor_CMS", u"09", s);
  }

  // Writes the shield list with the given entries and drops its cached copy.
  void PutShield(const std::vector<std::string>& entries) {
    // Entries go into the XML as they are, so they must not contain markup characters.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n"
        "<configure><node>item</node><field>ip,remark</field></configure>\r\n";
    for (const std::string& e : entries) xml += "<item><ip>" + e + "</ip><remark>r</remark></item>\r\n";
    dir_.Put("common/data/sys_ip_shield.xcml", xml + "</xcml>\r\n");
    // This empties the whole application store, not just the list, so the next page has to read
    // the file again. Sessions are left alone, which the test of kept verdicts relies on.
    site_.application()->RemoveAll();
  }

  // Declaration order matters: scoped_ needs clock_ and site_ needs the path of dir_, and
  // destruction runs the other way round, so the site goes before its folder.
  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path()}};
  LIB_INI ini_;
};

Text Address(CMS_Main& cms) { return cms.ip_sys(); }
Text Agent(CMS_Main& cms) { return cms.ip_sys(1); }

TEST_F(ClientIdTest, AddressFromTheRequest) {
  const struct {
    const char* remote_addr;
    const char* forwarded;  // X-Forwarded-For, nullptr: not sent
    const char16_t* expected;
  } cases[] = {
      {"10.1.2.3", nullptr, u"10.1.2.3"},
      {"", "10.1.2.3, 172.16.0.1", u"10.1.2.3"},
      {"10.9.9.9", "10.1.2.3", u"10.9.9.9"},  // the forwarded header only stands in for a missing address
      {"", nullptr, u"127.1.1.1"},
      {"256.1.1.1", nullptr, u"127.1.1.1"},
      {"1.2.3", nullptr, u"127.1.1.1"},
      {"1.2.3.4.5", nullptr, u"127.1.1.1"},
      {"a.b.c.d", nullptr, u"127.1.1.1"},
      {"1.2..4", nullptr, u"127.1.1.1"},
      {"::1", nullptr, u"127.1.1.1"},
      {"", "1.2.3.4' or 1=1", u"127.1.1.1"},
      {"0.0.0.255", nullptr, u"0.0.0.255"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    // A null pointer means that the header is left out, which is not the same as sending it empty.
    if (c.forwarded) headers.emplace_back("X-Forwarded-For", c.forwarded);
    EXPECT_EQ(Fresh(Address, c.remote_addr, headers), c.expected)
        << c.remote_addr << " / " << (c.forwarded ? c.forwarded : "");
  }
}

TEST_F(ClientIdTest, AddressAndAgentAreKeptForTheSession) {
  Visitor v(site_);
  v.remote_addr = "10.1.2.3";
  auto both = [](CMS_Main& cms) { return cms.ip_sys() + u"|" + cms.ip_sys(1); };
  EXPECT_EQ(Run(v, both, {{"User-Agent", "First/1.0"}}).BodyText(), u"10.1.2.3|First/1.0");
  // The same visitor comes back with another address and agent, yet the page still reports the
  // first pair, because the session answers before the request is looked at.
  v.remote_addr = "10.7.7.7";
  EXPECT_EQ(Run(v, both, {{"User-Agent", "Second/2.0"}}).BodyText(), u"10.1.2.3|First/1.0");
  // A malformed address is kept as its replacement.
  Visitor w(site_);
  w.remote_addr = "999.1.1.1";
  Run(w, Address);
  w.remote_addr = "10.1.2.3";
  EXPECT_EQ(Run(w, Address).BodyText(), u"127.1.1.1");
}

TEST_F(ClientIdTest, AgentText) {
  const Text replacement = u"Mozilla/4.0 (compatible; MSIE 1.0; Windows AD 1.0; Agent Debug)";
  // "Mozilla/5.0 " has 12 characters, so 288 more make 300, enough to pass the cut at 250.
  const std::string long_agent = "Mozilla/5.0 " + std::string(288, 'x');  // 300 characters
  // An SQL word in any case replaces the whole agent text, even inside a longer word, as "Deleter"
  // shows. A semicolon alone does not, since the ordinary browser text in the first row contains
  // several and is kept.
  const struct {
    std::string agent;
    Text expected;
  } cases[] = {
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
       u"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0"},
      {"Bot SELECT * FROM members", replacement},
      {"Bot'); drop table x; --", replacement},
      {"x;Update y", replacement},
      {"Deleter", replacement},
      {"Insert/1.0", replacement},
      {long_agent, host::FromUtf8(long_agent.substr(0, 250))},
  };
  for (const auto& c : cases) {
    // The session keeps the first agent it sees, so each row needs its own visitor.
    Visitor v(site_);
    EXPECT_EQ(Run(v, Agent, {{"User-Agent", c.agent}}).BodyText(), c.expected) << c.agent;
  }
  // The session keeps the whole text; only the result is cut.
  Visitor v(site_);
  Run(v, Agent, {{"User-Agent", long_agent}});
  EXPECT_EQ(Run(v, [](CMS_Main& cms) { return host::NumText(host::Len(host::CStr(cms.session_get(u"init_agent")))); })
                .BodyText(),
            u"300");
}

TEST_F(ClientIdTest, OfflineDownloaders) {
  // True means the agent is acceptable: the two download tools give "no", while a browser and a
  // request without an agent give "yes".
  auto verdict = [](CMS_Main& cms) { return Text(cms.ip_sys_agent() ? u"yes" : u"no"); };
  EXPECT_EQ(Fresh(verdict, "10.1.2.3", {{"User-Agent", "Mozilla/4.0 (compatible; WebZIP/7.0)"}}), u"no");
  EXPECT_EQ(Fresh(verdict, "10.1.2.3", {{"User-Agent", "FlashGet"}}), u"no");
  EXPECT_EQ(Fresh(verdict, "10.1.2.3", {{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0"}}), u"yes");
  EXPECT_EQ(Fresh(verdict), u"yes");  // no agent at all
}

TEST_F(ClientIdTest, AddressMasks) {
  const struct {
    char16_t mode;
    const char16_t* address;
    uint8_t level;
    const char16_t* expected;
  } cases[] = {
      {u'1', u"192.168.1.5", 1, u"192.168.*.*"},
      {u'1', u"192.168.1.5", 0, u"192.168.*.*"},
      {u'1', u"192.168.1.5", 2, u"192.168.1.5"},
      {u'0', u"192.168.1.5", 0, u"192.168.1.5"},
      {u'2', u"192.168.1.5", 1, u"*.*.*.*"},
      {u'9', u"192.168.1.5", 1, u"*.*.*.*"},
      {u'2', u"192.168.1.5", 3, u"192.168.1.5"},
      {u'1', u"not an address", 0, u"not an address"},
      {u'2', u"1.2.3", 0, u"1.2.3"},
      {u'2', u"", 0, u""},
  };
  for (const auto& c : cases) {
    // The switch is written before Fresh creates its page object, so each row runs under its own
    // mode.
    SetSwitch(6, c.mode);
    const Text address = c.address;
    const uint8_t level = c.level;
    EXPECT_EQ(Fresh([&](CMS_Main& cms) { return cms.ip_view(address, level); }), c.expected)
        << host::ToUtf8(address) << " mode " << char(c.mode) << " level " << int(level);
  }
}

TEST_F(ClientIdTest, SystemAndBrowserOfAgentTexts) {
  // NT 5.0, 5.1 and 5.2 are turned into product names, while NT 6.1 and 10.0 stay as the agent
  // writes them. When several browser names are recognised they are joined, as in "Safari 537.36
  // Edg 120.0.2210.91". Without any, a "compatible" Mozilla text gives "(unknown)" and other text
  // an empty browser. The blank after "Opera 9.80" is part of the expected result.
  const struct {
    const char16_t* agent;
    const char16_t* expected;  // "{$os}|{$browse}"
  } cases[] = {
      {u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", u"Windows XP|Internet Explorer 6.0"},
      {u"Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)", u"Windows 2000|Internet Explorer 5.01"},
      {u"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.2; .NET CLR 1.1.4322)",
       u"Windows Server 2003|Internet Explorer 7.0"},
      {u"Mozilla/4.0 (compatible; MSIE 5.5; Win98)", u"Win 98|Internet Explorer 5.5"},
      {u"Mozilla/4.0 (compatible; MSIE 4.01; WinNT)", u"Win NT|Internet Explorer 4.01"},
      // Chrome names itself after Safari; Win64 reads Win 64 but the longer
      // Windows NT 10.0 wins.
      {u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       u"Safari/537.36",
       u"Windows NT 10.0|Safari 537.36"},
      {u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
       u"Safari/537.36 Edg/120.0.2210.91",
       u"Windows NT 10.0|Safari 537.36 Edg 120.0.2210.91"},
      {u"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", u"Linux x86_64|Firefox 121.0"},
      {u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
       u"Safari/605.1.15",
       u"Mac OS X 10_15_7|Safari 605.1.15"},
      {u"Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.289 Version/12.00", u"Windows NT 6.1|Opera 9.80 "},
      // A bot that calls itself compatible Mozilla: no system matches, so the
      // whole text stands; the browser is unknown.
      {u"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
       u"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)|(unknown)"},
      {u"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
       u"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)|(unknown)"},
      {u"curl/8.5.0", u"curl/8.5.0|"},
  };
  for (const auto& c : cases) {
    const Text agent = c.agent;
    EXPECT_EQ(Fresh([&](CMS_Main& cms) { return cms.ip_sys_view(agent, u"{$os}|{$browse}"); }), c.expected)
        << host::ToUtf8(agent);
  }
  // An empty agent gives an empty result; not even the "|" of the template is left.
  EXPECT_EQ(Fresh([](CMS_Main& cms) { return cms.ip_sys_view(Text(), u"{$os}|{$browse}"); }), u"");
}

TEST_F(ClientIdTest, BrowseTemplate) {
  // The site's system template stands in for a text without either flag.
  dir_.Put("common/template/sys_common.xcml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"template\">\r\n"
           "<configure><node>item</node><field>id,title,name,remark,content</field></configure>\r\n"
           "<item><id>1</id><title>t</title><name>common_browse_os</name><remark>r</remark>"
           "<content>  OS: {$os}, {$browse}  </content></item>\r\n</xcml>\r\n");
  const Text ie6 = u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
  // With no text passed, the stored template is used, and the blanks around its content are
  // trimmed away.
  EXPECT_EQ(Fresh([&](CMS_Main& cms) { return cms.ip_sys_view(ie6); }), u"OS: Windows XP, Internet Explorer 6.0");
  // A text without flags is discarded entirely: "no flags" does not appear in the result.
  EXPECT_EQ(Fresh([&](CMS_Main& cms) { return cms.ip_sys_view(ie6, u"no flags"); }),
            u"OS: Windows XP, Internet Explorer 6.0");
  // A flag in capitals passes the test for flags but is not filled.
  EXPECT_EQ(Fresh([&](CMS_Main& cms) { return cms.ip_sys_view(ie6, u"{$OS} / {$browse}"); }),
            u"{$OS} / Internet Explorer 6.0");
}

Text ShieldPage(CMS_Main& cms) {
  // The word "passed" can show up only if the check lets the page go on, so its absence tells the
  // tests that the page was stopped.
  CMS_MainTestAccess::ip_shield_check(cms);
  return u"passed";
}

TEST_F(ClientIdTest, ShieldEntries) {
  const struct {
    std::vector<std::string> entries;
    const char* address;
    bool blocked;
  } cases[] = {
      {{"10.0"}, "10.0.3.4", true},
      {{"10.0"}, "10.01.3.4", false},
      {{"10.0"}, "110.0.3.4", false},
      {{"10.0.3.4"}, "10.0.3.4", true},
      {{"10.0.3.4"}, "10.0.3.40", false},
      {{"10.0.3.4"}, "10.0.3.5", false},
      {{"10"}, "10.200.1.1", true},
      {{"172.16", "10.0.3"}, "10.0.3.9", true},
      {{}, "10.0.3.4", false},
      // A malformed address is checked as its replacement.
      {{"127.1.1.1"}, "300.0.0.1", true},
  };
  for (const auto& c : cases) {
    PutShield(c.entries);
    const Text page = Fresh(ShieldPage, c.address);
    const std::string shown = c.address;
    if (c.blocked) {
      EXPECT_EQ(page.find(u"passed"), Text::npos) << shown;
      // Looking for the error page as well keeps an empty or broken response from counting as a
      // block.
      EXPECT_NE(page.find(u"System Error"), Text::npos) << shown;
    } else {
      EXPECT_EQ(page, u"passed") << shown;
    }
  }
}

TEST_F(ClientIdTest, ShieldVerdictIsKeptForTheSession) {
  PutShield({"10.9"});
  Visitor passed(site_);
  passed.remote_addr = "10.1.1.1";
  EXPECT_EQ(Run(passed, ShieldPage).BodyText(), u"passed");
  Visitor blocked(site_);
  blocked.remote_addr = "10.9.0.1";
  EXPECT_NE(Run(blocked, ShieldPage).BodyText(), u"passed");

  // The list changes: the sessions keep their verdicts, a new one sees it.
  PutShield({"10.1"});
  EXPECT_EQ(Run(passed, ShieldPage).BodyText(), u"passed");
  const Text again = Run(blocked, ShieldPage).BodyText();
  EXPECT_NE(again.find(u"Your address 10.9.0.1 is blocked on this site."), Text::npos) << host::ToUtf8(again);
  EXPECT_NE(Fresh(ShieldPage, "10.1.1.1"), u"passed");
  EXPECT_EQ(Fresh(ShieldPage, "10.9.0.1"), u"passed");
}

TEST_F(ClientIdTest, MissingShieldListBlocksNobody) {
  // The copied site comes with a list, so it has to be removed first. A missing list counts as an
  // empty one and does not stop the page.
  std::filesystem::remove(dir_.Native("common/data/sys_ip_shield.xcml"));
  EXPECT_EQ(Fresh(ShieldPage, "192.0.2.66"), u"passed");
}

// The member-page start stops a listed address with the error page.
TEST_F(ClientIdTest, MemberPageStartStopsAListedAddress) {
  // This page starts with the real loader calls and does not call the shield check itself, so a
  // block here shows that the start sequence runs it.
  site_.AddPage(u"/member.asp", [](ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    cms->Zelkor_CMS_Load();
    ctx.Response()->Write(u"member page");
    cms->OnEndPage();
  });
  Visitor listed(site_);
  listed.remote_addr = "198.51.100.7";  // the example site lists 198.51.100
  const HostResponse r = listed.Get("/member.asp");
  const Text body = r.BodyText();
  EXPECT_EQ(body.find(u"member page"), Text::npos);
  EXPECT_NE(body.find(u"System Error"), Text::npos);
  EXPECT_NE(body.find(u"Your address 198.51.100.7 is blocked on this site."), Text::npos) << host::ToUtf8(body);

  Visitor other(site_);
  // As plain text "198.51.10" is the beginning of the listed "198.51.100", but the third parts
  // differ, so this visitor gets through. That also shows that the page works when nothing blocks
  // it.
  other.remote_addr = "198.51.10.7";
  EXPECT_NE(other.Get("/member.asp").BodyText().find(u"member page"), Text::npos);
}

}  // namespace
}  // namespace zelkor
