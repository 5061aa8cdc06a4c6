// The admin menu by grade and permission, its channel blocks and edition
// line; the category view of a channel.
#include "admin/admin_fixture.h"

namespace zelkor {
namespace {

using test::Has;

class ManageMenuTest : public test::AdminTest {
 protected:
  // Grade and permissions go straight into slots 22 and 25, so no sign-in is needed. The grade is
  // a Variant because that is what the slot takes.
  Text Menu(const Variant& grade, const Text& popedom, uint8_t strt = 0, const Text& power = Text()) {
    return Page([=](CMS_Main& cms, host::ScriptingContext&) {
      cms.web_set(22, grade);
      cms.web_set(25, popedom);
      cms.Manage_menu(strt, power);
    });
  }
  // The list with page slot 8 (the request's category) set to slot8.
  Text Class(const Variant& nsort, const Text& items, int32_t slot8 = 0) {
    return Page([=](CMS_Main& cms, host::ScriptingContext&) {
      cms.web_set(8, slot8);
      cms.manage_class(nsort, items);
    });
  }
};

// These opening tags are joined with Caption in the tests, so a match also proves that block,
// button and list follow each other with nothing between.
const char16_t kSystem[] = u"<div class=\"menu\" id=\"menu_common\">";
const char16_t kKernel[] = u"<div class=\"menu\" id=\"menu_manage\">";
const char16_t kFolded[] = u"<ul style=\"display:none;\">";

// A block's caption: a button that folds and unfolds the block's entries.
Text Caption(const Text& caption) {
  // The script folds this.nextSibling, so the list must follow the button directly; even a line
  // break between them would become the sibling and the button would stop working.
  return u"<button type=\"button\" class=\"menu_caption\" onclick=\"var u=this.nextSibling;u.style.display="
         u"u.style.display=='none'?'':'none';\">" + caption + u"</button>";
}

TEST_F(ManageMenuTest, BlocksByGrade) {
  // Digits 1 to 8 are granted throughout, so the differences between the cases come from the grade
  // alone.
  const Text all = Popedom({1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    // The system block appears from grade 5 and the kernel block at grade 10; 4 and 9 are the
    // values just below.
    int grade;
    bool system, kernel;
  } cases[] = {{4, false, false}, {5, true, false}, {9, true, false}, {10, true, true}};
  for (const Case& c : cases) {
    const Text menu = Menu(c.grade, all);
    EXPECT_EQ(Has(menu, kSystem), c.system) << c.grade;
    EXPECT_EQ(Has(menu, kKernel), c.kernel) << c.grade;
    EXPECT_TRUE(Has(menu, u"<div class=\"menu\" id=\"menu_2_article\">")) << c.grade;
    // The edition line must close the menu at every grade, hence ends_with and not a search.
    EXPECT_TRUE(menu.ends_with(u"\r\n<div class=\"edition\">Engine: <a href=\"http://localhost/\" class=h_menu "
                               u"target=_blank><font style=\"font-family:Verdana,Arial; font-size:10px;\">CMS System"
                               u"</font></a></div>"))
        << host::ToUtf8(menu);
  }
}

TEST_F(ManageMenuTest, SystemBlockEntriesByPermission) {
  // The search text runs on into the name of the next line, so only the record of Last events gets
  // index -1.
  Edit(u"common/data/channel/sys_system.xcml", u"<nsort></nsort>\r\n    <name>Last events",
       u"<nsort>-1</nsort>\r\n    <name>Last events");
  const Text menu = Menu(9, Popedom({}));
  // The main page entry shows without any granted digit and comes first in the folded list.
  EXPECT_TRUE(Has(menu, Text(kSystem) + Caption(u"System") + u"<ul style=\"display:none;\">"
                                        u"\r\n<li><a href=\"Zelkor_CMS.asp\" class=h_menu>Main page</a></li>"));
  EXPECT_FALSE(Has(menu, u">Last events<"));  // index -1 below grade 10
  EXPECT_FALSE(Has(menu, u">Static pages<"));  // the article channel's permission
  // Digit 1 is the article channel's index, and granting it alone brings the entry back.
  EXPECT_TRUE(Has(Menu(9, Popedom({1})), u">Static pages<"));
  EXPECT_TRUE(Has(Menu(10, Popedom({})), u">Last events<"));
}

TEST_F(ManageMenuTest, ChannelBlocksSkipCloneAndClose) {
  // Grade 4 keeps the system and kernel blocks out, so the entries found below come from channels.
  // The last argument takes the place of CMS System in the edition link.
  const Text menu = Menu(4, Popedom({1, 2, 3, 4, 5, 6, 7, 8}), 0, u"Mine");
  EXPECT_FALSE(Has(menu, u"menu_1_review"));  // type 1, hidden 0
  // A clone reads its base channel's file; its own key and name fill the
  // caption and the entries.
  EXPECT_TRUE(Has(menu, u"<div class=\"menu\" id=\"menu_5_news\">" + Caption(u"News") + kFolded +
                            u"\r\n<li><a href=\"class.asp?nsort=news\" class=h_menu>News: categories"
                            u"</a></li>\r\n<li><a href=\"article.asp?mod=news\" class=h_menu>News: list"
                            u"</a></li>\r\n</ul></div>"))
      << host::ToUtf8(menu);
  EXPECT_TRUE(Has(menu, u"<div class=\"menu\" id=\"menu_2_article\">" + Caption(u"\u6587\u7ae0\u4e2d\u5fc3")));
  EXPECT_TRUE(Has(menu, u">Mine</font></a>"));
}

TEST_F(ManageMenuTest, RecordOnlyAndEntrylessBlocks) {
  // An entry with an empty nsort goes by its channel's own permission. Index 0 asks for none, so
  // these entries show even where the channel is refused.
  Edit(u"common/data/channel/chn_down.xcml", u"<nsort></nsort>", u"<nsort>0</nsort>");
  Edit(u"common/data/channel/chn_gallery.xcml", u"<nsort></nsort>", u"<nsort>9</nsort>");
  // Shop stays permitted by digit 5, so its block is still written, but there is nothing left to
  // read a caption or entries from.
  host::DeleteFile(dir_.Path(u"common/data/channel/chn_shop.xcml"));
  const Text menu = Menu(4, Popedom({4, 5}));  // gallery 4 and shop 5, not article 1 or down 3
  // down: its own permission fails, the record naming index 0 shows.
  EXPECT_TRUE(Has(menu, u"id=\"menu_3_down\">" + Caption(u"Downloads") + kFolded +
                            u"\r\n<li><a href=\"class.asp?nsort=down\" class=h_menu>Downloads: categories</a></li>"));
  // gallery: permitted, but its one record needs index 9.
  EXPECT_TRUE(Has(menu, u"id=\"menu_2_gallery\">" + Caption(u"Gallery") + kFolded + u"\r\n</ul></div>"))
      << host::ToUtf8(menu);
  // shop: no menu file, an empty caption.
  EXPECT_TRUE(Has(menu, u"id=\"menu_7_shop\">" + Caption(Text()) + kFolded + u"\r\n</ul></div>"));
  // A block is written when its channel is permitted or one of its entries is. Article and news
  // have neither, so not even an empty block remains.
  EXPECT_FALSE(Has(menu, u"menu_2_article"));
  EXPECT_FALSE(Has(menu, u"menu_5_news"));
}

TEST_F(ManageMenuTest, KernelBlockUnfoldsWithStrtOne) {
  // With strt 0 even grade 10 gets the kernel block folded.
  EXPECT_TRUE(Has(Menu(10, Popedom({}), 0), Text(kKernel) + Caption(u"Kernel") + kFolded));
  const Text open = Menu(10, Popedom({}), 1);
  // Logout comes first and is a posted form with a hidden _chk field, not a plain link like the
  // entries of the other blocks.
  EXPECT_TRUE(Has(open, Text(kKernel) + Caption(u"Kernel") + u"<ul >" +
                            u"\r\n<li><form action=\"index.asp?action=logout\" method=post style=\"display:inline;margin:0\">"
                            u"<input type=hidden name=_chk value=\"yes\"><button type=submit class=h_menu style=\""))
      << host::ToUtf8(open);
  // The argument unfolds the kernel block alone; the system block of the same menu stays folded.
  EXPECT_TRUE(Has(open, Text(kSystem) + Caption(u"System") + kFolded));
}

TEST_F(ManageMenuTest, MissingEditionTemplateGivesTheLinkAlone) {
  // Renaming the entry makes the lookup miss. Only the surrounding line is lost: the edition link
  // is still written at the end of the menu.
  Edit(u"common/template/sys_common.xcml", u"<name>menu_edition</name>", u"<name>menu_editions</name>");
  const Text menu = Menu(4, Popedom({}));
  EXPECT_FALSE(Has(menu, u"class=\"edition\""));
  EXPECT_TRUE(menu.ends_with(u"<a href=\"http://localhost/\" class=h_menu target=_blank><font style=\""
                             u"font-family:Verdana,Arial; font-size:10px;\">CMS System</font></a>"))
      << host::ToUtf8(menu);
}

// A list of name=value items split at semicolons: url is the address to which the category number
// is appended, classid the current category.
constexpr char16_t kItems[] = u"url=c.asp?id=;classid=6";

TEST_F(ManageMenuTest, CategoryViewOfTheCurrentGroup) {
  // Category 6 lies in the group of 4, so only that group is opened and the children of 1 stay
  // out. The classes tops and subs mark the current top category and the current category itself,
  // and each level below the top adds one indent, giving Style sheets two.
  const Text view = Class(Text(u"article"), kItems);
  EXPECT_EQ(view, u"\r\n<ul class=\"class\">"
                  u"\r\n<li class=\"top\"><a href=\"c.asp?id=1\">Site news</a></li>"
                  u"\r\n<li class=\"tops\"><a href=\"c.asp?id=4\">Technique</a></li>"
                  u"\r\n<li class=\"sub\">\r\n&nbsp;&nbsp;&nbsp;<a href=\"c.asp?id=5\">Web design</a></li>"
                  u"\r\n<li class=\"subs\">\r\n&nbsp;&nbsp;&nbsp;\r\n&nbsp;&nbsp;&nbsp;<a href=\"c.asp?id=6\">Style sheets</a></li>"
                  u"\r\n</ul>");
}

TEST_F(ManageMenuTest, CategoryViewUnfoldedAndItsPatterns) {
  // The flag puts the number inside the address, so category 1 gives id=1&x=1 instead of a number
  // at the end. With tp=1 every group is open. The classid x is not a number, so the current
  // category comes from slot 8, here 2.
  const Text all = Class(Text(u"article"), u"tp=1;url=c.asp?id={$ClassID}&x=1;classid=x", 2);
  EXPECT_TRUE(Has(all, u"<li class=\"tops\"><a href=\"c.asp?id=1&x=1\">Site news</a></li>")) << host::ToUtf8(all);
  EXPECT_TRUE(Has(all, u"<li class=\"subs\">\r\n&nbsp;&nbsp;&nbsp;<a href=\"c.asp?id=2&x=1\">Announcements</a></li>"));
  EXPECT_TRUE(Has(all, u"<li class=\"sub\">\r\n&nbsp;&nbsp;&nbsp;<a href=\"c.asp?id=3&x=1\">Releases</a></li>"));
  EXPECT_TRUE(Has(all, u"<li class=\"top\"><a href=\"c.asp?id=4&x=1\">Technique</a></li>"));
  EXPECT_TRUE(Has(all, u">Style sheets</a>"));

  // A number that matches no row marks no group as current, and without tp=1 no subcategory is
  // shown.
  const Text none = Class(Text(u"article"), u"url=c.asp?id=;classid=99");  // matches no row
  EXPECT_FALSE(Has(none, u"class=\"tops\""));
  EXPECT_FALSE(Has(none, u"Web design"));
}

TEST_F(ManageMenuTest, CategoryViewWritesNothingWithoutATable) {
  // Nothing at all is written in these cases, not even the empty list element.
  EXPECT_EQ(Class(Text(u"nothing"), kItems), u"");
  EXPECT_EQ(Class(Text(u"review"), kItems), u"");  // a channel without categories
  // The first argument may also be an array. A one-dimensional one, and the small two-dimensional
  // one below, are passed over without an error.
  Variant list = Variant::Array1(3);
  EXPECT_EQ(Class(list, kItems), u"");
  EXPECT_EQ(Class(Variant::Array2(2, 1), kItems), u"");
}

}  // namespace
}  // namespace zelkor
