// The public classes are created by name through the page host, which runs
// their page hooks.
#include "engine/library.h"

#include <gtest/gtest.h>

#include "engine/cms_main.h"
#include "host/page_host.h"
#include "host/temp_dir.h"
#include "support/lib_tree.h"

namespace zelkor {
namespace {

TEST(Library, ClassesAreCreatedByName) {
  RegisterLibraryClasses();
  test::TempDir dir;
  host::PageHost site({.physical_root = dir.path()});
  site.AddPage(u"/t.asp", [](host::ScriptingContext& ctx) {
    Text out;
    for (const char16_t* name : {u"CMS", u"CMS_Main", u"LIB_FILE", u"LIB_INI", u"LIB_XML", u"LIB_Pagecute",
                                 u"LIB_Tree", u"LIB_XCML", u"LIB_Coder", u"LIB_Search"}) {
      out += ctx.Server()->CreateObject(Text(u"Zelkor_CMS_3.") + name) ? u"+" : u"-";
    }
    // OnStartPage ran init: the list is empty and usable at once.
    auto tree = CreatePageObject<LIB_Tree>(ctx, u"zelkor_cms_3.lib_tree");
    tree->add(u"a", u"1");
    out += u"|" + tree->item(u"a");
    auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
    out += u"|" + cms->web_cookies();
    try {
      ctx.Server()->CreateObject(u"Zelkor_CMS_3.Nothing");
    } catch (const host::ScriptError& e) {
      out += u"|" + host::NumText(e.number());
    }
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(host::Visitor(site).Get("/t.asp").BodyText(), u"++++++++++|1|zr|429");
}

}  // namespace
}  // namespace zelkor
