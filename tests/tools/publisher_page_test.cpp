// The static page publisher through the in-process host: the example's
// publisher page (/admin/template.asp) and the pages of small page
// template files written into a copy of the example site.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/pages.h"
#include "host/codepage.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "host/wire_client.h"

namespace zelkor {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
namespace fs = std::filesystem;

bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

// Publishes ?f= with the selection ?sel=; an error is written as
// "ERR number description".
void PublishPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  // Only the publishing call is guarded, so an error raised while the loader runs is not turned
  // into text. With nothing written on success, an empty body means that the run went through, and
  // the tests compare with u"" for that.
  try {
    cms->Manage_template_update(cms->code_query(u"f"), cms->code_query(u"sel"));
  } catch (const host::ScriptError& e) {
    ctx.Response()->Write(u"ERR " + host::NumText(e.number()) + u" " + e.description());
  }
}

// The publisher's page without the admin start: only its own check guards
// the publishing post.
void BarePublisherPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  // The section is fixed here, so the posts to /admin/bare.asp need no nsort in their query as
  // those to /admin/template.asp do.
  cms->web_nsort(u"article");
  cms->Manage_template(u"", 1);
}

// One record of a page template file. The process, tpl and content texts go in CDATA, so markup
// and {$...} need no escaping, but none of them may contain "]]>". The other values are inserted
// raw and must already be valid XML text. With the tpl "A" and the content "{$tpl}" the published
// page is "A" and a line end.
std::string Record(const std::string& page, const std::string& dir, const std::string& filename,
                   const std::string& process, const std::string& tpl, const std::string& content) {
  return "<item><page>" + page + "</page><name>N " + page + "</name><filename>" + filename + "</filename><dir>" + dir +
         "</dir><remark>R " + page + "</remark><tpl_process><![CDATA[" + process + "]]></tpl_process><tpl><![CDATA[" +
         tpl + "]]></tpl><content><![CDATA[" + content + "]]></content></item>";
}

// Gives each test its own copy of the example site, with the two extra pages added beside the
// example's own. A test writes template files into the copy with PageFile, runs them through
// Publish or a signed-in visitor, and reads the resulting files back from the same directory.
class PublisherTest : public ::testing::Test {
 protected:
  PublisherTest() {
    fs::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), fs::copy_options::recursive);
    examples::RegisterPages(site_);
    site_.AddPage(u"/admin/publish.asp", PublishPage);
    site_.AddPage(u"/admin/bare.asp", BarePublisherPage);
  }

  fs::path Root() const { return fs::path(dir_.native()); }
  // Makes the missing parent folders and replaces a file that is already there. Binary mode keeps
  // CR and LF as given, and the temporary stream is closed at the end of the statement, so the
  // next request sees the whole text.
  void WriteFile(const std::string& rel, const std::string& text) {
    fs::create_directories((Root() / rel).parent_path());
    std::ofstream(Root() / rel, std::ios::binary) << text;
  }
  // Replaces the whole template file, so a test can call it again under the same name and only the
  // new records count. The field list names the elements in the order in which Record writes them.
  void PageFile(const std::string& name, const std::string& records) {
    WriteFile("common/template/page/" + name + ".xcml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xcml version=\"1.0\" model=\"page\"><configure>"
              "<node>item</node><field>page,name,filename,dir,remark,tpl_process,tpl,content</field></configure>" +
                  records + "</xcml>");
  }
  // A file that cannot be opened reads as "". That differs from a page published empty, which
  // still holds its line end "\r\n".
  std::string Read(const std::string& rel) {
    std::ifstream in(Root() / rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Follows symbolic links, so a link whose target is missing counts as not existing.
  bool Exists(const std::string& rel) { return fs::exists(Root() / rel); }
  // Both arguments go into the address as they are, so special characters must come already
  // percent-encoded, as in "..%2Fsys_common". An empty selection publishes all records of the
  // file. Each call is a new visitor without cookies from an earlier one.
  Text Publish(const std::string& name, const std::string& sel = "") {
    host::Visitor v(site_);
    return v.Get("/admin/publish.asp?f=" + name + "&sel=" + sel).BodyText();
  }
  // The redirect to Zelkor_CMS.asp is the sign of success. A failed ASSERT leaves only this
  // function, which must return void for it; the calling test goes on with a visitor who is not
  // signed in.
  static void SignIn(host::Visitor& v) {
    ASSERT_EQ(v.Post("/admin/index.asp", "_chk=yes&username=admin&password=admin&valcode=",
                     Headers{{"Referer", "http://localhost/admin/index.asp"}})
                  .Header("Location"),
              "Zelkor_CMS.asp");
  }

  // Must stay declared before site_, whose initializer reads its path. Members are destroyed in
  // reverse order, so the host is gone before the directory object is.
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

TEST_F(PublisherTest, SelectionAndDirectories) {
  // The publishing page lies in /admin, so the directory "sub" of record "c" means admin/sub,
  // which is made ready here.
  fs::create_directories(Root() / "admin/sub");
  // Three forms of directory: an empty one falls back to the channel's folder, article; "/" is the
  // site root; "sub" is relative.
  PageFile("chn_article", Record("a", "", "a.html", "", "A", "{$tpl}") + Record("B", "/", "b.html", "", "B", "{$tpl}") +
                              Record("c", "sub", "c.html", "", "C", "{$tpl}"));
  // The selection differs from the records in order and in the case of its letters: "b" must find
  // the record "B", and "A" the record "a".
  Publish("chn_article", "b,A");
  EXPECT_EQ(Read("article/a.html"), "A\r\n");
  EXPECT_EQ(Read("b.html"), "B\r\n");
  EXPECT_FALSE(Exists("sub/c.html"));
  Publish("chn_article");
  EXPECT_EQ(Read("admin/sub/c.html"), "C\r\n");  // no "/": relative to the page's folder
  // A "sys_" file has no channel directory: the name alone, from the page.
  PageFile("sys_test", Record("x", "", "x.html", "", "X", "{$tpl}"));
  Publish("sys_test");
  EXPECT_EQ(Read("admin/x.html"), "X\r\n");
}

TEST_F(PublisherTest, SubstitutionsModulesAndLineEnds) {
  WriteFile("common/module/news/list.mod", "<div>{$=web_name$}\r\n{$tpl}</div>");
  // The row is named "Idx" while p1 asks for "MODC.idx", so the lookup must ignore case. Its
  // content "t===from row" then serves as p1's process text and turns "[{$t}]" into "[from row]".
  WriteFile("common/module/process.xcml",
            "<?xml version=\"1.0\"?><xcml version=\"1.0\" model=\"module\"><configure><node>item</node>"
            "<field>items,content</field></configure><item><items>Idx</items><content><![CDATA[t===from row]]>"
            "</content></item></xcml>");
  fs::create_directories(Root() / "news");
  // In a process text "$$$" separates the assignments and "===" the name from the value. In p2, x
  // becomes "{$y}", the part without a name has no effect, and y becomes "Y" once blanks and line
  // ends around name and value are trimmed. So "[{$x}]" turns into "[{$y}]" and then "[Y]", which
  // needs y to be applied after x. In p4 "mod.dir.list" takes the module folder from the record's
  // directory, /news/, and so finds the same module as "mod.news.list".
  PageFile("chn_article",
           Record("p1", "", "p1.html", "MODC.idx", "[{$t}]", "{$tpl}") +
               Record("p2", "", "p2.html", "x==={$y}$$$===z$$$ y  ===\n\nY \n ", "[{$x}]", "{$tpl}") +
               Record("p3", "", "p3.html", "", "{$=web_name$}", "mod.news.list") +
               Record("p4", "/news/", "p4.html", "", "T", "mod.dir.list") + Record("p5", "", "p5.html", "", "T", "mod.none") +
               // Character references keep CR and LF apart from the XML reader.
               "<item><page>p6</page><filename>p6.html</filename><tpl>a&#13;&#10;&#13;&#10;b&#13;c&#10;&#10;d&#13;&#13;e"
               "</tpl><content>{$tpl}</content></item>");
  EXPECT_EQ(Publish("chn_article"), u"");
  EXPECT_EQ(Read("article/p1.html"), "[from row]\r\n");
  EXPECT_EQ(Read("article/p2.html"), "[Y]\r\n");
  // The module text is not evaluated; the template is.
  EXPECT_EQ(Read("article/p3.html"), "<div>{$=web_name$}\r\nZelkor Example Site</div>\r\n");
  EXPECT_EQ(Read("news/p4.html"), "<div>{$=web_name$}\r\nT</div>\r\n");
  EXPECT_EQ(Read("article/p5.html"), "\r\n");  // missing module: empty wrapper
  // A CR LF pair counts as one line end and both pairs after "a" are kept. A lone CR becomes CR
  // LF, while two LFs or two CRs in a row shrink to a single CR LF.
  EXPECT_EQ(Read("article/p6.html"), "a\r\n\r\nb\r\nc\r\nd\r\ne\r\n");
}

TEST_F(PublisherTest, RefusedAddressesAndFailedWrites) {
  // Used further down as the directory "/blocker/", where no file can be created because the name
  // belongs to a file.
  WriteFile("blocker", "a file, not a folder");
  const struct {
    std::string dir, filename;
  } refused[] = {
      {"/", "../x.html"}, {"/common/data/", "x.html"}, {"/COMMON/", "x.html"}, {"/", "a\\b.html"},
      {"/", "x:y.html"},  {"/.git/", "x.html"},        {"/", ".x.html"},
  };
  // The bad record stands between two good ones to show that records are published in order and
  // that the first error ends the run: ok1 is written and stays, ok2 is never reached.
  for (const auto& r : refused) {
    PageFile("chn_article", Record("ok1", "/", "ok1.html", "", "1", "{$tpl}") +
                                Record("bad", r.dir, r.filename, "", "2", "{$tpl}") +
                                Record("ok2", "/", "ok2.html", "", "3", "{$tpl}"));
    // The round before wrote this file; left in place, it would satisfy the check for ok1 even if
    // this round published nothing.
    fs::remove(Root() / "ok1.html");
    const Text body = Publish("chn_article");
    EXPECT_TRUE(Has(body, u"ERR 75 Path/File access error: ")) << r.dir << r.filename << ": " << host::ToUtf8(body);
    EXPECT_TRUE(Exists("ok1.html")) << r.dir << r.filename;
    EXPECT_FALSE(Exists("ok2.html")) << r.dir << r.filename;
  }
  EXPECT_FALSE(Exists("common/data/x.html"));
  // A directory that cannot hold the file: the error reaches the caller.
  PageFile("chn_article", Record("ok1", "/", "ok1.html", "", "1", "{$tpl}") +
                              Record("bad", "/blocker/", "x.html", "", "2", "{$tpl}") +
                              Record("ok2", "/", "ok2.html", "", "3", "{$tpl}"));
  const Text body = Publish("chn_article");
  // Only the prefix is compared, since this failure comes from the write and not from the address
  // check with its number 75.
  EXPECT_TRUE(Has(body, u"ERR ")) << host::ToUtf8(body);
  EXPECT_FALSE(Exists("ok2.html"));
  // A name that is no plain page template name publishes nothing.
  EXPECT_EQ(Publish("..%2Fsys_common"), u"");
}

TEST_F(PublisherTest, SymbolicLinksAreFollowed) {
  // Links in the site that lead out of it or into the common directory
  // refuse the page as any bad address does; nothing is written there.
  test::TempDir outside;
  std::ofstream(outside.native() + "/kept.html", std::ios::binary) << "kept";
  // The links cover a folder outside the site, the common directory under another name, an
  // existing file outside and a target that does not exist. Writing through the last one would
  // create missing.html outside the site.
  fs::create_symlink(outside.native(), Root() / "out");
  fs::create_symlink(Root() / "common", Root() / "inner");
  fs::create_symlink(outside.native() + "/kept.html", Root() / "kept.html");
  fs::create_symlink(outside.native() + "/missing.html", Root() / "dangling.html");
  fs::create_directory(Root() / "pages");
  fs::create_symlink(Root() / "pages", Root() / "alias");
  const struct {
    std::string dir, filename;
  } refused[] = {{"/out/", "x.html"}, {"/inner/", "x.html"}, {"/inner/data/", "x.html"},
                 {"/", "kept.html"}, {"/", "dangling.html"}};
  for (const auto& r : refused) {
    PageFile("chn_article", Record("bad", r.dir, r.filename, "", "2", "{$tpl}") +
                                Record("ok2", "/", "ok2.html", "", "3", "{$tpl}"));
    const Text body = Publish("chn_article");
    EXPECT_TRUE(Has(body, u"ERR 75 Path/File access error: ")) << r.dir << r.filename << ": " << host::ToUtf8(body);
    EXPECT_FALSE(Exists("ok2.html")) << r.dir << r.filename;
  }
  // The exact list of entries rules out both x.html written through "out" and missing.html created
  // through the dangling link; the next line shows that kept.html was not overwritten.
  EXPECT_EQ(outside.Entries(), std::vector<std::string>{"kept.html"});
  EXPECT_EQ(outside.Get("kept.html"), "kept");
  EXPECT_FALSE(Exists("common/x.html"));
  EXPECT_FALSE(Exists("common/data/x.html"));
  // A link that stays inside the site is followed.
  PageFile("chn_article", Record("in", "/alias/", "in.html", "", "4", "{$tpl}"));
  EXPECT_EQ(Publish("chn_article"), u"");
  EXPECT_TRUE(Exists("pages/in.html"));
}

TEST_F(PublisherTest, ListingAndPublishingThroughTheAdminPage) {
  host::Visitor v(site_);
  SignIn(v);
  const Text list = v.Get("/admin/template.asp?nsort=article").BodyText();
  EXPECT_TRUE(Has(list, u"<!--" + host::FromUtf8((Root() / "common/template/page/chn_article.xcml").string()) + u"-->"))
      << host::ToUtf8(list);
  EXPECT_TRUE(Has(list, u"<input type=hidden name=old_url value=\"/admin/template.asp?nsort=article\">"));
  // The checkbox carries the record's page name, which is what the post sends back as sel_id. The
  // last cell is the address that the record's directory and file name result in.
  EXPECT_TRUE(Has(list, u"<td><input type=checkbox name=sel_id value=\"index\"></td><td>index</td>"
                        u"<td>Article index</td><td>/article/index.html</td>"));
  EXPECT_TRUE(Has(list, u"<option value=\"update\"> update</option>"));

  // sel_id is sent twice, as by two ticked boxes, and both pages must be published. list_2 is left
  // out here, so its file must be missing until the second post below.
  const host::HostResponse r = v.Post("/admin/template.asp?nsort=article",
                                      "_chk=yes&old_url=%2Fadmin%2Ftemplate.asp%3Fnsort%3Darticle&sel_id=index"
                                      "&sel_id=list_1&sel_type=update",
                                      Headers{{"Referer", "http://localhost/admin/template.asp?nsort=article"}});
  EXPECT_TRUE(Has(r.BodyText(), u"alert(\"Articles page template update succeeded.\")")) << host::ToUtf8(r.BodyText());
  const std::string index = Read("article/index.html");
  EXPECT_NE(index.find("<title>Zelkor Example Site</title>"), std::string::npos) << index;
  EXPECT_NE(index.find("<li>"), std::string::npos) << index;
  // No placeholder may be left over in the finished page.
  EXPECT_EQ(index.find("{$"), std::string::npos) << index;
  EXPECT_NE(Read("article/list_1.html").find("<h1>Site news</h1>"), std::string::npos);
  EXPECT_FALSE(Exists("article/list_2.html"));
  // a whole document in the site's code page, with the site's stylesheet
  for (const char* page : {"article/index.html", "article/list_1.html"}) {
    const std::string html = Read(page);
    for (const char* part : {"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gb2312\">\r\n",
                             "<link rel=\"stylesheet\" href=\"/style/site.css\">", "</head>\r\n<body>\r\n",
                             "<div class=\"main\">", "</body>\r\n</html>"}) {
      EXPECT_NE(html.find(part), std::string::npos) << page << ": " << part << "\n" << html;
    }
  }

  // Chinese text stays in the code page's bytes.
  v.Post("/admin/template.asp?nsort=article", "_chk=yes&sel_id=list_2&sel_type=update",
         Headers{{"Referer", "http://localhost/admin/template.asp?nsort=article"}});
  const std::string announcements = Read("article/list_2.html");
  // The characters are given as escapes and converted to the code page, since the file is compared
  // as raw bytes and not as UTF-8.
  EXPECT_NE(announcements.find(host::ToAnsi(u"\u56FD\u5E86\u653E\u5047\u901A\u77E5")), std::string::npos)  // 国庆放假通知
      << announcements;

  // The published file is served over HTTP.
  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  const std::optional<test::Reply> served = test::Client(server.port()).Get("/article/index.html");
  // Stopped before the assertions, so that one that fails and leaves the test does not leave the
  // server running.
  server.Stop();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->Header("Content-Type"), "text/html; charset=gb2312");
  EXPECT_EQ(served->body, index);
  EXPECT_NE(served->body.find("<title>Zelkor Example Site</title>"), std::string::npos) << served->body;
}

TEST_F(PublisherTest, MissingFileAndRefusedPosts) {
  host::Visitor v(site_);
  SignIn(v);
  fs::remove(Root() / "common/template/page/chn_article.xcml");
  const Text list = v.Get("/admin/template.asp?nsort=article").BodyText();
  EXPECT_TRUE(Has(list, u"chn_article.xcml-->")) << host::ToUtf8(list);
  EXPECT_TRUE(Has(list, u"<td colspan=\"5\" class=\"error\">The page template file cannot be read.</td>"));

  // The column count: the text of "col" when it is a number, else 5.
  for (const auto& [col, span] : {std::pair<std::string, Text>{"3", u"3"}, {" 7 ", u"7"}, {"x", u"5"}}) {
    std::string tpl = Read("common/template/sys_common.xcml");
    const size_t at = tpl.find("<name>template_col</name>");
    // Finds the first CDATA section after the name and skips its opening mark, 9 characters long.
    // The replacement runs up to "]]>" and so covers whatever value the previous round left there.
    const size_t open = tpl.find("<![CDATA[", at) + 9;
    tpl.replace(open, tpl.find("]]>", open) - open, col);
    WriteFile("common/template/sys_common.xcml", tpl);
    // A new application: the template file is kept in the store once read.
    host::PageHost fresh{{.physical_root = dir_.path(), .extra_roots = {}}};
    examples::RegisterPages(fresh);
    host::Visitor m(fresh);
    // The sign-in with the first host does not carry over to a new host and visitor.
    SignIn(m);
    const Text shown = m.Get("/admin/template.asp?nsort=article").BodyText();
    EXPECT_TRUE(Has(shown, u"<td colspan=\"" + span + u"\" class=\"error\">")) << col << host::ToUtf8(shown);
    EXPECT_TRUE(Has(shown, u"<tr><td colspan=\"" + span + u"\" class=\"topic\">")) << col;
  }

  const std::string post = "_chk=yes&sel_id=index";
  const Headers from{{"Referer", "http://localhost/admin/bare.asp"}};
  // This visitor never signs in. The two redirects differ by who refuses: on bare.asp the
  // publisher's own check answers with error=popedom, on template.asp the admin start sends the
  // visitor to "./" first.
  host::Visitor guest(site_);
  EXPECT_EQ(guest.Post("/admin/bare.asp", post, from).Header("Location"), "Zelkor_CMS.asp?action=main&error=popedom");
  EXPECT_EQ(guest.Post("/admin/template.asp?nsort=article", post, from).Header("Location"), "./");
  EXPECT_FALSE(Exists("article/index.html"));
}

}  // namespace
}  // namespace zelkor
