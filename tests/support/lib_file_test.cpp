/*
 * Runs LIB_FILE against real files in a temporary directory. Tests put raw bytes on disk, call one
 * method and compare the text or the bytes left behind, which makes line-end and code-page
 * conversion visible. Paths that are not disk paths are ignored quietly, whereas a missing folder
 * on writing or a missing file in file_get2 raises a host error.
 */
#include "support/lib_file.h"

#include <gtest/gtest.h>

#include "error_of.h"
#include <stdlib.h>

#include <functional>
#include <string>

#include "host/codepage.h"
#include "host/errors.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

using test::ErrorOf;

TEST(LIB_FILE, FileGetReadsLines) {
  test::TempDir dir;
  // The text is rebuilt from lines joined by CR LF, so the end of the last line is lost:
  // "a\r\n\r\n" is the lines "a" and "", which join to "a\r\n".
  const struct {
    std::string bytes;
    Text want;
  } cases[] = {
      {"\r\n\r\na\r\n\r\nb\r\n", u"a\r\n\r\nb"},  // leading empty lines dropped
      {"a\r\nb", u"a\r\nb"},                       // last line end not represented
      {"a\r\n\r\n", u"a\r\n"},
      {"a\rb\r", u"a\r\nb"},                       // CR ends a line
      {"a\nb\nc\n", u"a\nb\nc\n"},                 // LF stays inside a line
      {"\n\r\nx", u"\n\r\nx"},                     // a line of one LF is not empty
      {"x\n\r\ny", u"x\n\r\ny"},
      {host::ToAnsi(u"中文\r\n行"), u"中文\r\n行"},
      {"", u""},
  };
  LIB_FILE f;
  f.init();
  for (const auto& c : cases) {
    dir.Put("t.txt", c.bytes);
    EXPECT_EQ(f.file_get(dir.Path(u"t.txt")), c.want) << c.bytes;
  }
  EXPECT_EQ(f.file_get(dir.Path(u"T.TXT")), u"");  // the last case: empty file
  EXPECT_EQ(f.file_get(dir.Path(u"missing.txt")), u"");
  EXPECT_EQ(f.file_get(u"t.txt"), u"");
  dir.Put("u.txt", "one\r\ntwo\r\n");
  // An empty result cannot tell an empty file from a missing one, so finding a name in another
  // case is proved here with real content.
  EXPECT_EQ(f.file_get(dir.Path(u"U.txt")), u"one\r\ntwo");
}

TEST(LIB_FILE, FileWriteAndGet2) {
  test::TempDir dir;
  LIB_FILE f;
  f.file_write(dir.Path(u"e.txt"));
  // file_write ends the text with a line end, even when no text is given.
  EXPECT_EQ(dir.Get("e.txt"), "\r\n");
  f.file_write(dir.Path(u"c.txt"), u"中\r\nb");
  EXPECT_EQ(dir.Get("c.txt"), host::ToAnsi(u"中") + "\r\nb\r\n");
  EXPECT_EQ(f.file_get2(dir.Path(u"c.txt")), u"中\r\nb\r\n");
  // Counts bytes, not characters: two for the Chinese character, two for each line end and one for
  // "b".
  EXPECT_EQ(f.file_size(dir.Path(u"c.txt")), 7);

  EXPECT_EQ(ErrorOf([&] { f.file_write(dir.Path(u"no/dir/x.txt"), u"x"); }), host::kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { f.file_get2(dir.Path(u"missing.txt")); }), host::kFileNotFound);
  EXPECT_EQ(f.file_size(dir.Path(u"missing.txt")), -1);

  // Paths that are no disk paths are ignored.
  f.file_write(u"c.txt", u"x");
  f.file_write(u"/no-such-root/c.txt", u"x");
  EXPECT_EQ(f.file_get2(u"c.txt"), u"");
  // A path that is not taken gives 0, while a disk path without a file gives -1.
  EXPECT_EQ(f.file_size(u"c.txt"), 0);
  EXPECT_EQ(f.file_size(u"/no-such-root/c.txt"), 0);
}

TEST(LIB_FILE, CopyAndDelete) {
  test::TempDir dir;
  LIB_FILE f;
  dir.Put("a.txt", "new");
  dir.Put("b.txt", "old");
  // The third argument 1 keeps an existing target; left out, the target is overwritten.
  f.file_copy(dir.Path(u"a.txt"), dir.Path(u"b.txt"), 1);
  EXPECT_EQ(dir.Get("b.txt"), "old");
  f.file_copy(dir.Path(u"a.txt"), dir.Path(u"b.txt"));
  EXPECT_EQ(dir.Get("b.txt"), "new");
  f.file_copy(dir.Path(u"a.txt"), u"c.txt");
  f.file_copy(dir.Path(u"missing"), dir.Path(u"c.txt"));
  EXPECT_FALSE(dir.Exists("c.txt"));

  f.file_delete(dir.Path(u"A.TXT"));
  EXPECT_FALSE(dir.Exists("a.txt"));
  f.file_delete(dir.Path(u"a.txt"));  // nothing reported
}

TEST(LIB_FILE, Directories) {
  test::TempDir dir;
  LIB_FILE f;
  f.directory_create(dir.Path(u"x/y"));  // parent missing: nothing
  EXPECT_FALSE(dir.Exists("x"));
  f.directory_create(dir.Path(u"x"));
  f.directory_create(dir.Path(u"x"));
  EXPECT_TRUE(dir.Exists("x"));
  dir.Put("x/file", "");
  f.directory_delete(dir.Path(u"x"));  // not empty: stays
  EXPECT_TRUE(dir.Exists("x"));

  // The second argument is the tail of the path that may be created. What remains in front, here
  // "site", is the base and must already exist.
  f.directory_created(dir.Path(u"site/upload/2006/05"), u"upload/2006/05");
  EXPECT_FALSE(dir.Exists("site"));  // the base is not created
  dir.Put("site/keep", "");
  f.directory_created(dir.Path(u"site/upload/2006/05"), u"upload/2006/05");
  EXPECT_TRUE(dir.Exists("site/upload/2006/05"));
  f.directory_created(dir.Path(u"site/a/b/"), u"\\a\\b\\");  // leading and trailing separators
  EXPECT_TRUE(dir.Exists("site/a/b"));
  f.directory_created(dir.Path(u"site/c/d"), u"c/e");         // path does not end with the chain
  f.directory_created(dir.Path(u"site/C/d"), u"c/d");         // compared with case
  f.directory_created(u"site/f", u"f");
  // The three refused calls above leave nothing behind, neither "c" nor "C" nor "f".
  EXPECT_EQ(dir.Entries("site"), (std::vector<std::string>{"a", "keep", "upload"}));

  f.directory_delete(dir.Path(u"site/upload/2006/05"));
  EXPECT_FALSE(dir.Exists("site/upload/2006/05"));
}

TEST(LIB_FILE, DirectorySystemFromEnvironment) {
  LIB_FILE f;
  // Cleared first so that values from the caller's environment cannot hide the defaults, and again
  // at the end because the environment is shared by the whole process.
  unsetenv("ZELKOR_WINDOWS_DIR");
  unsetenv("ZELKOR_SYSTEM_DIR");
  EXPECT_EQ(f.directory_system(), u"/etc");
  EXPECT_EQ(f.directory_system(2), u"/usr/lib");
  EXPECT_EQ(f.directory_system(3), u"");
  setenv("ZELKOR_WINDOWS_DIR", "/opt/win", 1);
  setenv("ZELKOR_SYSTEM_DIR", "/opt/sys", 1);
  EXPECT_EQ(f.directory_system(1), u"/opt/win");
  EXPECT_EQ(f.directory_system(2), u"/opt/sys");
  unsetenv("ZELKOR_WINDOWS_DIR");
  unsetenv("ZELKOR_SYSTEM_DIR");
}

}  // namespace
}  // namespace zelkor
