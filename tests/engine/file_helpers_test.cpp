// File helpers on real files of a site copy.
#include "engine/example_site_page.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

// Runs the file members of CMS_Main against a temporary copy of the site. Tests place files
// through dir_, make their calls on a page object inside Page or Run, and compare the page's text
// or what is left on disk; the disk checks come after Page returns, when the page has ended. The
// numeric kind picks the base folder: here 1 lands in upload, 3 in common/data and 9 beside the
// running page. TrimAndApart works on a bare object, because those members only handle text.
class FileHelpersTest : public test::ExampleSiteTest {};

TEST_F(FileHelpersTest, FileGetCountsEveryReadAndMapsByKind) {
  dir_.Put("news/a.txt", "\r\n\r\nrelative\r\n");
  dir_.Put("a.txt", "root\r\n");
  dir_.Put("common/data/a.txt", "data\r\n");
  Text out = Page(
      [](CMS_Main& cms) {
        Text s = cms.file_get(u"missing.txt") + u"|" + cms.file_get(u"a.txt", 9) + u"|" + cms.file_get(u"a.txt", 3) +
                 u"|" + cms.file_get(u"/a.txt") + u"|" + cms.file_get(Text());
        // The counter is read in a later statement because the operands of the sum above have no
        // fixed order of evaluation. The five calls give 5, so the missing file and the empty name
        // count too.
        return s + u"|" + host::NumText(CMS_MainTestAccess::file_count(cms));
      },
      "/news/t.asp");
  // Kind 9 reads as kind 0: relative to the page, not the site root.
  EXPECT_EQ(out, u"|relative|data|root||5");
}

TEST_F(FileHelpersTest, FileCreateTrimsLineEndsAndAddsOne) {
  const Text disk = dir_.Path(u"abs.txt");
  Page([&](CMS_Main& cms) {
    // Line ends go from both ends and one CR LF is added, while the blanks and the inner break
    // stay.
    cms.file_create(u"new.txt", u"\r\n\r\n line one\r\nline two \r\n\n", 9);
    cms.file_create(u"empty.txt", Text(), 9);
    cms.file_create(disk, u"disk", 3);  // a disk path is used as given
    cms.file_create(u"d.txt", u"data", 3);
    return Text();
  });
  EXPECT_EQ(dir_.Get("new.txt"), " line one\r\nline two \r\n");
  EXPECT_EQ(dir_.Get("empty.txt"), "\r\n");
  EXPECT_EQ(dir_.Get("abs.txt"), "disk\r\n");
  EXPECT_EQ(dir_.Get("common/data/d.txt"), "data\r\n");
}

TEST_F(FileHelpersTest, WriteErrorsReachTheCaller) {
  host::HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    try {
      // The folder is not created on the way; the error leaves file_create as number 76, path not
      // found.
      cms.file_create(u"no/such/dir/x.txt", u"x", 9);
      ctx.Response()->Write(u"written");
    } catch (const host::ScriptError& e) {
      ctx.Response()->Write(host::NumText(e.number()));
    }
  });
  EXPECT_EQ(r.BodyText(), u"76");
}

TEST_F(FileHelpersTest, CopyDeleteAndDirectories) {
  dir_.Put("upload/a.txt", "a");
  dir_.Put("upload/b.txt", "b");
  Page([](CMS_Main& cms) {
    // The fourth argument 1 guards only an existing target, so the next call still creates c.txt.
    cms.file_copy(u"a.txt", u"b.txt", 1, 1);  // keeps the existing target
    cms.file_copy(u"a.txt", u"c.txt", 1, 1);
    cms.file_copy(u"a.txt", u"d.txt", 1);
    cms.file_copy(u"b.txt", u"d.txt", 1);      // replaces it
    cms.file_delete(u"a.txt", 1);
    cms.dir_created(u"2006/05", 1);
    cms.dir_create(u"one", 1);
    cms.dir_create(u"gone", 1);
    cms.dir_delete(u"gone", 1);
    return Text();
  });
  EXPECT_EQ(dir_.Get("upload/b.txt"), "b");
  EXPECT_EQ(dir_.Get("upload/c.txt"), "a");
  EXPECT_EQ(dir_.Get("upload/d.txt"), "b");
  EXPECT_FALSE(dir_.Exists("upload/a.txt"));
  EXPECT_TRUE(host::DirExists(dir_.Path(u"upload/2006/05")));
  EXPECT_TRUE(host::DirExists(dir_.Path(u"upload/one")));
  EXPECT_FALSE(dir_.Exists("upload/gone"));
}

TEST_F(FileHelpersTest, TrimAndApart) {
  CMS_Main cms;  // pure text members need no page
  EXPECT_EQ(cms.file_trim_vbcrlf(u"\r\n\n a \r\n\r\n\n"), u" a ");
  EXPECT_EQ(cms.file_trim_vbcrlf(u"\ta\r\nb\t"), u"\ta\r\nb\t");
  EXPECT_EQ(cms.file_trim_vbcrlf(u"\r\n"), u"");
  // Mode 1 gives the extension in lower case, 2 the file name, 0 the name up to its last dot; 7
  // acts as 1. Without a dot after the last slash each mode gives "", so x.d/file has no
  // extension.
  const struct {
    const char16_t* name;
    uint8_t mode;
    const char16_t* expected;
  } cases[] = {
      {u"C:\\up\\Photo.JPG", 1, u"jpg"}, {u"C:\\up\\Photo.JPG", 2, u"Photo.JPG"}, {u"C:\\up\\Photo.JPG", 0, u"Photo"},
      {u"dir/readme", 1, u""},          {u"dir/readme", 2, u""},              {u"dir/readme", 0, u""},
      {u"a.b.c", 0, u"a.b"},            {u"a.b.c", 7, u"c"},                  {u"x.d/file", 1, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cms.file_apart(c.name, c.mode), c.expected) << host::ToUtf8(c.name) << " " << int(c.mode);
  }
}

}  // namespace
}  // namespace zelkor
