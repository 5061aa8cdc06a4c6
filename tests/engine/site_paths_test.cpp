// URL directories, site paths of the engine's directories and disk paths of
// site files by kind.
#include "engine/example_site_page.h"

namespace zelkor {
namespace {

class SitePathsTest : public test::ExampleSiteTest {};

TEST_F(SitePathsTest, DirsByNameAndMode) {
  const struct {
    const char16_t* name;
    uint8_t mode;
    const char16_t* expected;
  } cases[] = {
      // mode 1: entries of setting "15", names compared with letter case
      {u"skin", 1, u"/skin/"},
      {u"Skin", 1, u"/"},
      {u"img", 1, u"/images/"},
      {u"images", 1, u"/images/"},
      {u"xml", 1, u"/xml/"},
      {u"", 1, u"/"},
      // mode 0: site paths
      {u"skin", 0, u"/"},
      {u"", 0, u"/"},
      {u"inc", 0, u"/common/include/"},
      {u"include", 0, u"/"},
      {u"common", 0, u"/common/"},
      {u"upload", 0, u"/upload/"},
      {u"xml", 0, u"/xml/"},
      {u"style", 0, u"/common/style/"},
      {u"data", 0, u"/common/data/"},
      {u"lang", 0, u"/common/language/"},
      {u"tpl", 0, u"/common/template/"},
      {u"mod", 0, u"/common/module/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Page([&](CMS_Main& cms) { return cms.dirs(c.name, c.mode); }), c.expected)
        << host::ToUtf8(c.name) << " mode " << int(c.mode);
  }
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.dirs(); }), u"/");
}

TEST_F(SitePathsTest, MovedRootAndShortDirectoryList) {
  EXPECT_EQ(Page([](CMS_Main& cms) {
              cms.set_web(u"/", u"site");
              cms.set_web(u"common", u"inc");
              return cms.dirs(u"data", 0) + u"|" + cms.dirs(u"upload", 0) + u"|" + cms.dir_file(u"a.gif", 1);
            }),
            u"/site/inc/data/|/site/upload/|/site/upload/a.gif");
  // Entries past setting "15" read as empty text.
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.dir(8) + u"|" + cms.dir(16) + u"|" + cms.dir(255); }), u"/skin/||");
}

TEST_F(SitePathsTest, ChannelDirectories) {
  EXPECT_EQ(Page([](CMS_Main& cms) {
              CMS_MainTestAccess::LoadChannels(cms);
              cms.web_nsort(u"news");
              return cms.dirs_chn() + u"|" + cms.dirs_chn(u"", 0) + u"|" + cms.dirs_chn(u"article") + u"|" +
                     cms.dirs_chn(u"article", 0) + u"|" + cms.dirs_chn(u"none");
            }),
            u"/news/|news|/article/|article|");
}

TEST_F(SitePathsTest, DirFileByKind) {
  const struct {
    uint8_t kind;
    const char16_t* expected;
  } cases[] = {
      {1, u"/upload/f.txt"},          {2, u"/common/include/f.txt"}, {3, u"/common/data/f.txt"},
      {4, u"/common/language/f.txt"}, {5, u"/common/template/f.txt"}, {6, u"/common/module/f.txt"},
      {9, u"/f.txt"},                 {0, u"f.txt"},                  {7, u"f.txt"},
      {10, u"f.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Page([&](CMS_Main& cms) { return cms.dir_file(u"f.txt", c.kind); }), c.expected) << int(c.kind);
  }
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.dir_file(u"f.txt"); }), u"/f.txt");
}

TEST_F(SitePathsTest, DiskPathsAreMappedOnce) {
  const Text root = dir_.path();
  Text out = Page(
      [&](CMS_Main& cms) {
        return cms.dir_file_mappath(u"a.txt") + u"|" + cms.dir_file_mappath(u"a.txt", 3) + u"|" +
               cms.dir_file_mappath(root + u"/x/y.txt", 3) + u"|" + cms.dir_file_mappath(Text(), 3);
      },
      "/news/t.asp");
  EXPECT_EQ(out, root + u"/news/a.txt|" + root + u"/common/data/a.txt|" + root + u"/x/y.txt|");
}

TEST_F(SitePathsTest, PathByKindAndMode) {
  const Text root = dir_.path();
  const struct {
    Text name;
    const char16_t* kind;
    uint8_t mode;
    Text expected;
  } cases[] = {
      {u"channel/channel", u"data", 1, root + u"/common/data/channel/channel.xcml"},
      {u"a", u"tpl", 1, root + u"/common/template/a.tpl"},
      {u"a", u"tplc", 1, root + u"/common/template/a.xcml"},
      {u"a", u"mod", 1, root + u"/common/module/a.mod"},
      {u"a", u"modc", 1, root + u"/common/module/a.xcml"},
      {u"a", u"lang", 1, root + u"/common/language/a.xcml"},
      {u"a", u"", 1, root + u"/a"},
      {u"a", u"TPL", 1, root + u"/a"},
      {u"a", u"tpl", 5, root + u"/a.tpl"},
      // 9: the directory name relative to the page, not the template folder
      {u"a", u"tpl", 9, root + u"/news/tpl/a.tpl"},
      {u"a", u"", 9, root + u"/a"},
      {u"a", u"data", 2, root + u"/news/a.xcml"},
      {u"", u"data", 1, Text()},
      // a disk path is returned untouched, without a suffix
      {root + u"/common/x", u"tpl", 1, root + u"/common/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Page([&](CMS_Main& cms) { return cms.path(c.name, c.kind, c.mode); }, "/news/t.asp"), c.expected)
        << host::ToUtf8(c.name) << " " << host::ToUtf8(c.kind) << " " << int(c.mode);
  }
}

}  // namespace
}  // namespace zelkor
