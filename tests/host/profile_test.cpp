/*
 * Checks ini handling at two levels: Profile parses and edits text in memory, and the path
 * functions read and change a file on disk. The Profile tests edit a small text and compare
 * bytes() with the exact result, so lines that an edit must leave alone are checked too. The
 * ProfileFile tests each work in their own TempDir and cover new files, outside changes between
 * reads, failed writes and writers running at once.
 */
#include "host/profile.h"

#include <gtest/gtest.h>

#include "error_of.h"
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/codepage.h"
#include "host/errors.h"
#include "host/files.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using test::ErrorOf;

// Mixes the line ends \n, \r\n and a lone \r with blanks round a key and a line of odd bytes that
// has no '='.
const char kSample[] =
    "; site settings\n"
    "[Main]\r\n"
    "  Name = My Site  \r\n"
    "\xff\xfe odd bytes line\r"
    "url=http://x/?a=b\r\n"
    "\r\n"
    "; database\r\n"
    "[Database]\n"
    "type=access\n";

// A value starts after the first '=', so url keeps the later one in ?a=b. SectionLines leaves out
// comments, blank lines and the line without '='.
TEST(Profile, ReadsNamesWithoutCaseAndTrimsValues) {
  const Profile p(kSample);
  Text v;
  EXPECT_TRUE(p.Get(u"main", u"NAME", v));
  EXPECT_EQ(v, u"My Site");
  EXPECT_TRUE(p.Get(u"Main", u"url", v));
  EXPECT_EQ(v, u"http://x/?a=b");
  EXPECT_FALSE(p.Get(u"Main", u"type", v));
  EXPECT_FALSE(p.Get(u"Nope", u"name", v));
  EXPECT_EQ(p.SectionLines(u"MAIN"), (std::vector<Text>{u"Name=My Site", u"url=http://x/?a=b"}));
  EXPECT_TRUE(p.SectionLines(u"Nope").empty());
}

// A changed line loses the blanks round its '=', while the odd bytes pass through as they are. The
// added key lands before the blank line that ends [Main], and [Extra] gets a blank line ahead of
// it.
TEST(Profile, RewriteKeepsOtherLinesAndUsesCrLf) {
  Profile p(kSample);
  p.Set(u"MAIN", u"name", u"New");        // in place, the file's spelling kept
  p.Set(u"main", u"added", u"1");         // after the section's last key
  p.Set(u"Extra", u"k", u"v");            // new section at the end
  p.Set(u"database", u"type", u"sqlserver");
  EXPECT_EQ(p.bytes(),
            "; site settings\r\n"
            "[Main]\r\n"
            "Name=New\r\n"
            "\xff\xfe odd bytes line\r\n"
            "url=http://x/?a=b\r\n"
            "added=1\r\n"
            "\r\n"
            "; database\r\n"
            "[Database]\r\n"
            "type=sqlserver\r\n"
            "\r\n"
            "[Extra]\r\n"
            "k=v\r\n");
}

// The comment above [Database] belongs to the lines of [Main], so it survives when the section
// below it is removed.
TEST(Profile, RemoveKeyAndSection) {
  Profile p(kSample);
  EXPECT_TRUE(p.RemoveKey(u"main", u"URL"));
  EXPECT_FALSE(p.RemoveKey(u"main", u"URL"));
  EXPECT_FALSE(p.RemoveKey(u"Database", u"name"));
  EXPECT_TRUE(p.RemoveSection(u"DATABASE"));
  EXPECT_FALSE(p.RemoveSection(u"Database"));
  EXPECT_EQ(p.bytes(),
            "; site settings\r\n"
            "[Main]\r\n"
            "  Name = My Site  \r\n"
            "\xff\xfe odd bytes line\r\n"
            "\r\n"
            "; database\r\n");
}

// Written out, the value v\r\n[Database] would open a section of its own. Keys that are blank,
// hold '=' or start with ';' or '[' could not be read back as the same key.
TEST(Profile, RefusesWhatOneLineCannotHold) {
  const struct {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"a]b", u"k", u"v"}, {u"s\r\n[x", u"k", u"v"}, {u"s", u"", u"v"},   {u"s", u"  ", u"v"},
      {u"s", u"k=1", u"v"}, {u"s", u";k", u"v"},      {u"s", u"[k]", u"v"}, {u"s", u"k", u"v\r\n[Database]"},
      {u"s", u"k", u"v\n"},
  };
  for (const auto& c : cases) {
    Profile p("[s]\r\n");
    EXPECT_EQ(ErrorOf([&] { p.Set(c.section, c.key, c.value); }), kInvalidProcedureCall) << ToUtf8(c.key);
    EXPECT_EQ(p.bytes(), "[s]\r\n");
  }
}

TEST(ProfileFile, WritesCreateFileAndKeepLongAndDoubleByteValues) {
  test::TempDir dir;
  const Text path = dir.Path(u"site.ini");
  Text long_value;
  // 201 numbers of five digits and 200 bars make 1205 characters, past the 1023 checked below.
  for (int i = 0; i <= 200; ++i) long_value += (i ? u"|" : u"") + NumText(10000 + i);
  ASSERT_GT(long_value.size(), 1023u);

  WriteProfileString(path, u"Zelkor_CMS", u"10", long_value);
  WriteProfileStrings(path, u"Zelkor_CMS", {{u"01", u"中文站点"}, {u"02", u"x"}});
  // The Chinese value is stored as ToAnsi bytes, not as UTF-8; the digits and bars of the long
  // value are the same in both.
  EXPECT_EQ(dir.Get("site.ini"), "[Zelkor_CMS]\r\n10=" + ToUtf8(long_value) + "\r\n01=" + ToAnsi(u"中文站点") +
                                     "\r\n02=x\r\n");

  Text v;
  EXPECT_TRUE(ReadProfileString(path, u"zelkor_cms", u"10", v));
  EXPECT_EQ(v, long_value);
  EXPECT_TRUE(ReadProfileString(dir.Path(u"SITE.INI"), u"zelkor_cms", u"01", v));
  EXPECT_EQ(v, u"中文站点");
  std::vector<Text> lines;
  EXPECT_TRUE(ReadProfileSection(path, u"ZELKOR_CMS", lines));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_FALSE(ReadProfileString(dir.Path(u"missing.ini"), u"s", u"k", v));
}

// Reads keep the parsed file; every later change of it is still seen, as
// a rewrite in place (same size, same inode), a key written, a new file of
// another size under the same name, and the file gone.
TEST(ProfileFile, ReadsSeeEveryChangeOfAKeptFile) {
  test::TempDir dir;
  const Text path = dir.Path(u"kept.ini");
  dir.Put("kept.ini", "[s]\r\na=1\r\n");
  Text v;
  ASSERT_TRUE(ReadProfileString(path, u"s", u"a", v));
  EXPECT_EQ(v, u"1");
  // Past the settling time the parsed file is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ReadProfileString(path, u"s", u"a", v));
    EXPECT_EQ(v, u"1");
  }
  {
    std::FILE* f = std::fopen(ToUtf8(path).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The header line takes bytes 0 to 4 and "a=" bytes 5 and 6, so offset 7 is the digit. Mode
    // r+b overwrites it without truncating the file.
    std::fseek(f, 7, SEEK_SET);
    std::fputc('2', f);
    std::fclose(f);
  }
  ASSERT_TRUE(ReadProfileString(path, u"s", u"a", v));
  EXPECT_EQ(v, u"2");
  WriteProfileString(path, u"s", u"a", u"3");
  ASSERT_TRUE(ReadProfileString(path, u"s", u"a", v));
  EXPECT_EQ(v, u"3");
  dir.Put("kept.ini", "[s]\r\na=four\r\n");
  ASSERT_TRUE(ReadProfileString(path, u"s", u"a", v));
  EXPECT_EQ(v, u"four");
  ASSERT_EQ(unlink(ToUtf8(path).c_str()), 0);
  EXPECT_FALSE(ReadProfileString(path, u"s", u"a", v));
  std::vector<Text> lines;
  EXPECT_FALSE(ReadProfileSection(path, u"s", lines));
}

TEST(ProfileFile, DeletesAndWriteErrors) {
  test::TempDir dir;
  const Text path = dir.Path(u"a.ini");
  // Unlike Profile::RemoveKey, the file functions return true when there is nothing to delete.
  EXPECT_TRUE(DeleteProfileKey(path, u"s", u"k"));
  EXPECT_TRUE(DeleteProfileSection(path, u"s"));
  EXPECT_FALSE(dir.Exists("a.ini"));  // nothing to remove: no file made

  dir.Put("a.ini", "[s]\r\nk=1\r\nj=2\r\n[t]\r\nk=3\r\n");
  EXPECT_TRUE(DeleteProfileKey(path, u"S", u"K"));
  EXPECT_TRUE(DeleteProfileSection(path, u"T"));
  EXPECT_EQ(dir.Get("a.ini"), "[s]\r\nj=2\r\n");

  EXPECT_EQ(ErrorOf([&] { WriteProfileString(dir.Path(u"no/dir.ini"), u"s", u"k", u"v"); }), kPathNotFound);
}

TEST(ProfileFile, UnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::TempDir dir;
  dir.Put("a.ini", "[s]\r\nk=1\r\n");
  // Mode 0200 lets the owner write but not read. Since the present keys cannot be read, a write
  // has to fail; going ahead would leave j=2 and lose k=1.
  ASSERT_EQ(chmod(dir.Native("a.ini").c_str(), 0200), 0);
  EXPECT_EQ(ErrorOf([&] { WriteProfileString(dir.Path(u"a.ini"), u"s", u"j", u"2"); }), kPermissionDenied);
  EXPECT_FALSE(DeleteProfileKey(dir.Path(u"a.ini"), u"s", u"k"));
  chmod(dir.Native("a.ini").c_str(), 0600);
  EXPECT_EQ(dir.Get("a.ini"), "[s]\r\nk=1\r\n");
}

TEST(ProfileFile, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  test::TempDir dir;
  const Text path = dir.Path(u"c.ini");
  WriteProfileString(path, u"s", u"marker", u"here");
  constexpr int kThreads = 8;
  constexpr int kKeys = 25;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      Text v;
      if (!ReadProfileString(path, u"s", u"marker", v) || v != u"here") ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      // Names are t * 100 + k, so thread 3 writes keys 300 to 324 and no two threads share a name.
      for (int k = 0; k < kKeys; ++k) WriteProfileString(path, u"s", NumText(t * 100 + k), NumText(k));
    });
  }
  for (auto& w : writers) w.join();
  // Set only after the writers are joined, so that reading goes on through all the writes; the
  // reader's loop ends on this flag, so it must come before the join.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  std::vector<Text> lines;
  ASSERT_TRUE(ReadProfileSection(path, u"s", lines));
  // 200 keys and the marker make 201 lines; an update lost between two writers would leave fewer.
  EXPECT_EQ(lines.size(), size_t{kThreads * kKeys + 1});
}

}  // namespace
}  // namespace zelkor::host
