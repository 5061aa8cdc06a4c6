// Script blocks and includes written into the response.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/cms_main.h"
#include "engine/example_site_page.h"
#include "host/page_host.h"
#include "host/temp_dir.h"
#include "support/lib_ini.h"

namespace zelkor {

namespace {

// Runs one script writer at a time on a configured page object, without the loader, and compares
// everything the page wrote.
class ScriptOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
  }

  // What body writes into the page.
  Text Written(const std::function<void(CMS_Main&)>& body) {
    site_.AddPage(u"/t.asp", [body](host::ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      CMS_MainTestAccess::Configure(*cms);
      // A script error becomes text in the page, so a test can compare its number like any other
      // output, and the page object still ends normally.
      try {
        body(*cms);
      } catch (const host::ScriptError& e) {
        ctx.Response()->Write(u"error " + host::NumText(e.number()));
      }
      cms->OnEndPage();
    });
    host::Visitor v(site_);
    return v.Get("/t.asp").BodyText();
  }

  // Must precede `site_`, which takes its path.
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path()}};
};

// The frame `js_put` writes around its statements.
Text Block(const Text& inner) {
  return u"\r\n<script language=JavaScript>\r\n<!-- Zelkor CMS\r\n" + inner + u"\r\n-->\r\n</script>";
}

TEST_F(ScriptOutputTest, ScriptBlocks) {
  // With `strt` 0 the message becomes an alert: its quotes are escaped and its line break turns
  // into one blank. With 1 or 2 it is written as script, unchanged. An empty message leaves no
  // alert, but the line break before the address statement remains, hence the leading break in
  // those rows.
  const struct {
    Text message;
    Text url;
    Text strt;
    Text expected;
  } cases[] = {
      {u"Saved", u"", u"0", Block(u"alert(\"Saved\");")},
      {u"Saved", u"back", u"0", Block(u"alert(\"Saved\");\r\nhistory.back(1);")},
      {u"", u"close", u"0", Block(u"\r\nwindow.close();")},
      {u"Done", u"close", u"0", Block(u"alert(\"Done\");\r\nwindow.close();")},
      {u"Say \"hi\"\r\nnow", u"", u"0", Block(u"alert(\"Say \\\"hi\\\" now\");")},
      {u"x=1;", u"", u"1", Block(u"x=1;")},
      {u"x=1;", u"", u"2", Block(u"x=1;")},
      {u"Go", u"list.asp?id=3", u"0", Block(u"alert(\"Go\");\r\nlocation.href=\"list.asp?id=3\";")},
      // The address cannot end its string or the script block.
      {u"", u"a.asp?q=\"</script><script>x()//\\'\r\n", u"0",
       Block(u"\r\nlocation.href=\"a.asp?q=\\\"\\x3C/script>\\x3Cscript>x()//\\\\\\'\";")},
      // The words are compared with case: "Back" is an address.
      {u"", u"Back", u"0", Block(u"\r\nlocation.href=\"Back\";")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](CMS_Main& cms) { cms.js_put(c.message, c.url, c.strt); }), c.expected)
        << host::ToUtf8(c.message) << " / " << host::ToUtf8(c.url);
  }
  // The default strt is "0".
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.js_put(u"Hi"); }), Block(u"alert(\"Hi\");"));
}

TEST_F(ScriptOutputTest, StrtThatIsNoNumberIsTheCallersError) {
  // 13 is the script engine's type mismatch: the text "yes" cannot be converted to a number.
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.js_put(u"Hi", u"", u"yes"); }), u"error 13");
}

TEST_F(ScriptOutputTest, ScriptInclude) {
  // By default the name is taken from the style folder; with 0 the address is written as given.
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.js_src(u"menu.js"); }),
            u"\r\n<script language=JavaScript src=\"/style/menu.js\"></script>");
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.js_src(u"/js/menu.js", 0); }),
            u"\r\n<script language=JavaScript src=\"/js/menu.js\"></script>");
}

}  // namespace
}  // namespace zelkor
