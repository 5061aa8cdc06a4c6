// The collected error block, created by name on a page of the in-process
// host.
#include <gtest/gtest.h>

#include "components/lib_error.h"
#include "engine/library.h"
#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// Checks LIB_Error in two ways: as a bare object whose texts are compared directly, and on a page
// of the in-process host, where its output must land between two writes of that page. Both tests
// compare with Block, which rebuilds the expected HTML character by character, so one changed
// blank or line break in the component fails here. The rows passed to Block are the text msg()
// gives, and with no message collected that is still an empty table.
const Text kEmptyRows = u"\r\n  <table border=0>\r\n  </table>";

Text Block(const Text& tit, const Text& rows, const Text& button) {
  Text out = u"\r\n<!--------------- Error Start --------------->\r\n<table border=0 cellspacing=0 cellpadding=0>"
             u"\r\n<tr><td align=center height=30><font class=t>" + tit + u"</font></td></tr>\r\n<tr><td>" + rows +
             u"</td></tr>";
  // An empty button text leaves out the whole row, not just the label; the check after back(false)
  // relies on this.
  if (!button.empty()) {
    out += u"\r\n<tr><td align=center height=30><input type=button class=btn value=\"" + button +
           u"\" onclick=\"javascript:history.go(-1);\"></td></tr>";
  }
  return out + u"\r\n</table>\r\n<!---------------  Error End  --------------->";
}

TEST(LibErrorTest, CollectsAndRenders) {
  LIB_Error e;
  e.init(1);
  EXPECT_FALSE(e.chk());
  EXPECT_EQ(e.msg(), kEmptyRows);
  EXPECT_EQ(e.info(), Block(u"Error Info", kEmptyRows, u"Go to Back"));

  e.add(u"");
  EXPECT_FALSE(e.chk());
  e.add(u"<b>first</b>");
  // The $$$ mark splits one text into several messages, so two filled add calls give three rows.
  e.add(u"second$$$third");
  EXPECT_TRUE(e.chk());
  const Text rows = u"\r\n  <table border=0>\r\n  <tr><td>-<b>first</b></td></tr>\r\n  <tr><td>-second</td></tr>"
                    u"\r\n  <tr><td>-third</td></tr>\r\n  </table>";
  EXPECT_EQ(e.msg(), rows);

  // The rows were added before this call and still lose their dash, so the head is applied when
  // the text is built, not in add.
  e.head(u"");
  e.tit(u"Check");
  e.goback(u"Back");
  e.back(false);
  EXPECT_EQ(e.info(), Block(u"Check", host::Replace(rows, u"<td>-", u"<td>"), u""));

  // init 0 keeps the texts the page set, init 1 restores them
  e.init();
  EXPECT_FALSE(e.chk());
  // The button row is back although back(false) came before: init() resets that switch but not its
  // label.
  EXPECT_EQ(e.info(), Block(u"Check", kEmptyRows, u"Back"));
  e.init(1);
  e.add(u"x");
  EXPECT_EQ(e.info(), Block(u"Error Info", u"\r\n  <table border=0>\r\n  <tr><td>-x</td></tr>\r\n  </table>",
                            u"Go to Back"));
}

TEST(LibErrorTest, EchoWritesTheBlockWhereThePageIs) {
  RegisterLibraryClasses();
  test::TempDir dir;
  host::PageHost site({.physical_root = dir.path()});
  site.AddPage(u"/t.asp", [](host::ScriptingContext& ctx) {
    ctx.Response()->Write(u"before");
    auto e = CreatePageObject<LIB_Error>(ctx, u"Zelkor_CMS_3.LIB_Error");
    // A failed ASSERT_NE leaves only this lambda, so the body comparison below still runs and
    // fails too.
    ASSERT_NE(e, nullptr);
    e->add(u"m");
    e->echo();
    ctx.Response()->Write(u"after");
  });
  EXPECT_EQ(host::Visitor(site).Get("/t.asp").BodyText(),
            u"before" + Block(u"Error Info", u"\r\n  <table border=0>\r\n  <tr><td>-m</td></tr>\r\n  </table>",
                              u"Go to Back") +
                u"after");
}

}  // namespace
}  // namespace zelkor
