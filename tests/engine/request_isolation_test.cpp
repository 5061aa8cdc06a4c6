// Texts kept for the whole application (data files evaluated once) hold
// nothing of the request that happened to evaluate them: a hostile first
// request leaves no trace for the next visitor.
#include "engine/site_fixture.h"
#include "examples/pages/pages.h"

namespace zelkor {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const char kHostileHost[] = "evil.example\"><script>alert(1)</script>";

// An include template file "inc_NAME" whose template "p" is text.
std::string IncludeFile(const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xcml version=\"1.0\" model=\"template\">\n"
         "<configure><node>item</node><field>id,name,content</field></configure>\n"
         "<item><id>1</id><name>p</name><content><![CDATA[" +
         text + "]]></content></item>\n</xcml>\n";
}

class RequestIsolationTest : public test::SiteTest {
 protected:
  // The template "p" of the include sort `sort` as the page /p.asp shows it
  // to a new visitor, after the loader and the member start.
  Text Show(const Text& sort, const std::string& url, const Headers& headers = {},
            const std::string& server_name = "localhost") {
    site_.AddPage(u"/p.asp", [sort](host::ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      cms->Zelkor_CMS_Loader();
      cms->Zelkor_CMS_Load();
      ctx.Response()->Write(cms->tpl(sort, u"p"));
      cms->OnEndPage();
    });
    host::Visitor v(site_);
    v.server_name = server_name;
    return v.Get(url, headers).BodyText();
  }

  bool Kept(const Text& cache_name) { return !host::IsEmpty(site_.application()->Get(u"zr_" + cache_name)); }
};

TEST_F(RequestIsolationTest, FrontPageAfterAHostileHost) {
  examples::RegisterPages(site_);
  host::Visitor attacker(site_);
  attacker.server_name = kHostileHost;
  const Text first = attacker.Get("/index.asp").BodyText();
  host::Visitor guest(site_);
  const Text second = guest.Get("/index.asp").BodyText();
  for (const Text* body : {&first, &second}) {
    EXPECT_EQ(body->find(u"evil.example"), Text::npos) << host::ToUtf8(*body);
    EXPECT_EQ(body->find(u"<script>"), Text::npos);
    // The site address in the kept template is the configured one.
    EXPECT_NE(body->find(u"<a href=\"http://localhost/\">http://localhost/</a>"), Text::npos) << host::ToUtf8(*body);
  }
  EXPECT_TRUE(Kept(u"tpl_inc_index"));
}

// A template that reads the request serves each page its own value and is
// not kept; one that reads nothing of the request is kept.
TEST_F(RequestIsolationTest, RequestReadingTemplatesAreNotKept) {
  const struct {
    const char* sort;
    const char* text;
    const char* hostile_url;
    Headers hostile_headers;
    const char16_t* plain;  // what a plain request for /p.asp sees
    bool kept;
  } cases[] = {
      {"urls", "{$=web_urls$}", "/p.asp", {}, u"http://localhost/", true},
      {"browse", "{$=web_browse$}", "/p.asp?q=<evil>", {}, u"http://localhost/p.asp", false},
      {"file", "{$=web_browse_file$}", "/p.asp?q=<evil>", {}, u"/p.asp", false},
      {"encoded", "{$=web_browse_url$}", "/p.asp?q=evil", {}, u"%2Fp%2Easp", false},
      {"agent", "{$=ip_sys(1)$}", "/p.asp", {{"User-Agent", "evil-agent"}}, u"plain-agent", false},
      {"action", "[{$=web(5)$}]", "/p.asp?action=evil", {}, u"[]", false},
      {"nested", "<{$=tpl(agent,p)$}>", "/p.asp", {{"User-Agent", "evil-agent"}}, u"<plain-agent>", false},
      {"plain", "{$=web_name$}", "/p.asp?q=evil", {}, u"Zelkor Example Site", true},
  };
  for (const auto& c : cases) dir_.Put(std::string("common/template/inc_") + c.sort + ".xcml", IncludeFile(c.text));
  for (const auto& c : cases) {
    const Text sort = host::FromUtf8(c.sort);
    site_.application()->RemoveAll();
    Show(sort, c.hostile_url, c.hostile_headers, kHostileHost);
    EXPECT_EQ(Show(sort, "/p.asp", {{"User-Agent", "plain-agent"}}), c.plain) << c.sort;
    EXPECT_EQ(Kept(u"tpl_inc_" + sort), c.kept) << c.sort;
  }
}

}  // namespace
}  // namespace zelkor
