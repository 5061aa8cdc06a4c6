// Two copies of the example site over loopback HTTP: A's send page posts
// a typed text to B's exchange page and shows B's answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "components/lib_wsap.h"
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/pages.h"
#include "host/codepage.h"
#include "host/http_server.h"
#include "host/page_host.h"
#include "host/temp_dir.h"
#include "host/wire_client.h"
#include "host/xml.h"
#include "support/lib_ini.h"

namespace zelkor {
namespace {

using test::Reply;

// One request on its own connection; an empty reply when none came.
Reply Get(int port, const std::string& target) {
  const std::optional<Reply> r = test::Client(port).Get(target);
  return r ? *r : Reply();
}
Reply Post(int port, const std::string& target, const test::Headers& headers, const std::string& body,
           const std::string& type) {
  const std::optional<Reply> r = test::Client(port).Post(target, headers, body, type);
  return r ? *r : Reply();
}

// A copy of the example site served on a free loopback port.
struct Site {
  Site() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(host);
    server = std::make_unique<host::HttpServer>(host, host::HttpServer::Options{.port = 0});
    EXPECT_TRUE(server->Start()) << server->error();
  }
  ~Site() { server->Stop(); }
  void Set(const char16_t* key, const Text& value) {
    LIB_INI ini;
    ini.filename(dir.Path(u"common/Zelkor_CMS_common.ini"));
    ini.key(u"Exchange", key, value);
  }
  int port() const { return server->port(); }

  test::TempDir dir;
  host::PageHost host{{.physical_root = dir.path(), .extra_roots = {}}};
  std::unique_ptr<host::HttpServer> server;
};

bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

TEST(ExchangeEndToEnd, SendPageShowsThePeersAnswer) {
  Site a, b;
  a.Set(u"peer", host::FromUtf8("http://127.0.0.1:" + std::to_string(b.port()) + "/interface/wsap.asp"));

  const Reply form = Get(a.port(), "/interface/send.asp");
  EXPECT_EQ(form.status, 200);
  EXPECT_TRUE(Has(host::FromAnsi(form.body), u"name=\"text\""));

  // "hello <b>中</b>" typed, code-page URL-encoded.
  const test::Headers referer = {
      {"Referer", "http://127.0.0.1:" + std::to_string(a.port()) + "/interface/send.asp"}};
  const Reply sent = Post(a.port(), "/interface/send.asp", referer, "_chk=yes&text=hello+%3Cb%3E%D6%D0%3C%2Fb%3E",
                          "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.status, 200);
  const Text page = host::FromAnsi(sent.body);
  EXPECT_TRUE(Has(page, u"<td>Echo</td><td>hello&nbsp;&lt;b&gt;\u4E2D&lt;/b&gt;</td>")) << host::ToUtf8(page);
  EXPECT_TRUE(Has(page, u"<td>Greeting</td><td>\u4F60\u597D\uFF0CZelkor&nbsp;Example&nbsp;Site</td>"));
  EXPECT_TRUE(Has(page, u"<td>Note</td><td>\u53EA\u7ED9\u540C\u4F34\u770B:&nbsp;"));
  EXPECT_TRUE(Has(page, u"<td>Peer</td><td>http://127.0.0.1:" + host::NumText(b.port()) + u"/interface/wsap.asp</td>"));

  // A post that no secret signed is refused, and so is a GET.
  const std::string forged =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"WSAP\">\r\n<configure>\r\n"
      "<node>item</node>\r\n<field>key,value</field>\r\n<encrypt_field></encrypt_field>\r\n"
      "<send_url>http://x/</send_url>\r\n</configure>\r\n<item>\r\n<key>text</key>\r\n<value>hi</value>\r\n</item>\r\n"
      "</xcml>";
  const Reply refused = Post(b.port(), "/interface/wsap.asp", {}, forged, "text/xml");
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(Has(host::FromAnsi(refused.body), u"<xcml"));
  EXPECT_EQ(Get(b.port(), "/interface/wsap.asp").status, 400);

  // With another secret on B, A's send page shows that the answer was refused.
  b.Set(u"secret", u"not-the-same");
  const Reply other =
      Post(a.port(), "/interface/send.asp", referer, "_chk=yes&text=again", "application/x-www-form-urlencoded");
  EXPECT_TRUE(Has(host::FromAnsi(other.body), u"The peer answered with status 400.")) << other.body;
}

TEST(ExchangeEndToEnd, TheAnswerDeclaresItsCodePage) {
  // A message signed by the site itself, posted to its exchange page: the
  // answer's bytes are in the code page, and its head and its declaration
  // say so, so that a parser reading the bytes gets the text back.
  Site b;
  std::string message;
  b.host.AddPage(u"/make.asp", [&message](host::ScriptingContext& ctx) {
    auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
    cms->Zelkor_CMS_Loader();
    auto w = CreatePageObject<LIB_WSAP>(ctx, u"Zelkor_CMS_3.LIB_WSAP");
    w->SendAdd(u"text", u"\u4E2D\u6587");
    message = host::ToUtf8(w->SendData());
  });
  host::Visitor(b.host).Get("/make.asp");
  ASSERT_NE(message.find("<sign>"), std::string::npos);
  host::HostRequest r;
  r.method = "POST";
  r.path = "/interface/wsap.asp";
  r.headers = {{"Content-Type", "text/xml"}};
  r.body = message;
  const host::HostResponse answer = host::Visitor(b.host).Send(r);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.Header("Content-Type"), "text/xml; charset=gbk");
  EXPECT_TRUE(answer.body.starts_with("<?xml version=\"1.0\" encoding=\"gbk\"?>")) << answer.body;
  EXPECT_NE(answer.body.find("\xD6\xD0\xCE\xC4"), std::string::npos);  // the echo, in code page 936
  host::XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes(answer.body));
  const auto items = doc.SelectNodes(u"//xcml/item");
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].SelectSingleNode(u"value").text(), u"\u4E2D\u6587");
}

TEST(ExchangeEndToEnd, FrontPageLinksTheExchangePages) {
  Site a;
  const Text front = host::FromAnsi(Get(a.port(), "/index.asp").body);
  EXPECT_TRUE(Has(front, u"href=\"/interface/send.asp\""));
  // The exchange page answers the peer's posts only: named, not linked.
  EXPECT_TRUE(Has(front, u"/interface/wsap.asp answers messages posted by the peer site"));
}

}  // namespace
}  // namespace zelkor
