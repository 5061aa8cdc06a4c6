/*
 * Exercises path handling as plain text and file access on real temporary folders. The path tests
 * register a disk root and remove it again, because the roots outlive a single call and would
 * change what later tests see as a disk path. The file tests mostly ask for names in another
 * letter case than the one on disk, then look at the folder through TempDir, which takes exact
 * names. Failures appear either as a false or -1 result or as a thrown error, whose number ErrorOf
 * hands back.
 */
#include "host/files.h"

#include <gtest/gtest.h>

#include "error_of.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "host/errors.h"
#include "temp_dir.h"

namespace zelkor::host {
namespace {

using test::TempDir;

using test::ErrorOf;

// The normal form by the plain rule: split at "/" and "\\", drop empty and
// "." segments, let ".." remove the segment before, keep a leading and a
// trailing "/".
Text ReferenceNormal(TextView p) {
  // The first and last characters are read next, so an empty path has to leave here.
  if (p.empty()) return Text();
  const bool absolute = p[0] == u'/' || p[0] == u'\\';
  const bool trailing = p.back() == u'/' || p.back() == u'\\';
  std::vector<Text> parts;
  for (const Text& part : Split(Replace(p, u"\\", u"/"), u"/")) {
    if (part == u"..") {
      // With nothing left to remove, ".." is dropped: "/../../x" becomes "/x" and "../a" becomes
      // "a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
  }
  Text out = absolute ? u"/" : u"";
  out += Join(parts, u"/");
  // Without segments no slash is added, so "/a/../" gives "/" rather than "//", and "a/../" gives
  // an empty text.
  if (trailing && !parts.empty()) out += u"/";
  return out;
}

TEST(Paths, NormalizeAgreesWithThePlainRule) {
  // Only a letter, a dot and both separators are drawn, so that short paths often hold "..", "."
  // and doubled slashes. The fixed seed makes a failure repeatable.
  const char16_t alphabet[] = u"a/.\\";
  uint32_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    Text p;
    seed = seed * 1103515245 + 12345;
    // Lengths run from 0 to 8. The upper bits are used because the low bits of this kind of
    // generator repeat after a short cycle.
    const int len = static_cast<int>(seed >> 16) % 9;
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245 + 12345;
      p.push_back(alphabet[(seed >> 16) % 4]);
    }
    EXPECT_EQ(NormalizePath(p), ReferenceNormal(p)) << ToUtf8(p);
  }
}

TEST(Paths, Normalize) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"", u""},
      {u"/", u"/"},
      {u"/a//b/./c", u"/a/b/c"},
      {u"\\a\\b\\..\\c", u"/a/c"},
      {u"/a/b/", u"/a/b/"},
      {u"/a/b/..", u"/a"},
      {u"/../../x", u"/x"},
      {u"/a/../..", u"/"},
      {u"a/./b/../c", u"a/c"},
      {u"../a", u"a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizePath(in), want) << ToUtf8(in);
}

TEST(Paths, DiskPathsLieUnderARoot) {
  // The root is added with a trailing slash and removed below without one; both forms must name
  // the same root.
  AddDiskRoot(u"/srv/site/");
  EXPECT_TRUE(IsDiskPath(u"/srv/site"));
  EXPECT_TRUE(IsDiskPath(u"/srv/site/"));
  EXPECT_TRUE(IsDiskPath(u"/srv/site/common/a.xcml"));
  EXPECT_TRUE(IsDiskPath(u"\\srv\\site\\x"));
  EXPECT_TRUE(IsDiskPath(u"/srv/other/../site/x"));
  EXPECT_FALSE(IsDiskPath(u"/srv/site/../etc/passwd"));
  // A root matches only at a segment boundary, not as a bare text prefix.
  EXPECT_FALSE(IsDiskPath(u"/srv/site2/x"));
  EXPECT_FALSE(IsDiskPath(u"/srv/Site/x"));           // letter case counts
  EXPECT_FALSE(IsDiskPath(u"/common/data/"));          // a virtual path
  EXPECT_FALSE(IsDiskPath(u"srv/site/x"));
  EXPECT_FALSE(IsDiskPath(u"http://srv/site/x"));
  EXPECT_FALSE(IsDiskPath(u"/srv/site/a://b"));
  // The length of 13 keeps the null character inside the path; without it the text would end at
  // "a" and pass as a disk path.
  EXPECT_FALSE(IsDiskPath(Text(u"/srv/site/a\0b", 13)));
  RemoveDiskRoot(u"/srv/site");
  EXPECT_FALSE(IsDiskPath(u"/srv/site/common/a.xcml"));
}

TEST(Paths, MapVirtualPath) {
  const Text root = u"/srv/site";
  AddDiskRoot(root);
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"/", u"/srv/site"},
      {u"", u"/srv/site/news"},
      {u".", u"/srv/site/news"},
      {u"/common/data/", u"/srv/site/common/data"},
      {u"a.asp", u"/srv/site/news/a.asp"},
      {u"../common/x.tpl", u"/srv/site/common/x.tpl"},
      {u"\\common\\x.tpl", u"/srv/site/common/x.tpl"},
      {u"sub\\..\\b", u"/srv/site/news/b"},
      {u"/srv/site/common/x", u"/srv/site/common/x"},   // a disk path already
      {u"%2e%2e/x", u"/srv/site/news/%2e%2e/x"},          // decoding is not its business
  };
  for (const auto& [in, want] : cases) {
    const Text got = MapVirtualPath(root, u"/news/", in);
    EXPECT_EQ(got, want) << ToUtf8(in);
    EXPECT_TRUE(IsDiskPath(got)) << ToUtf8(in);
    // A mapped path starts with the root, so mapping it again must return it as it is instead of
    // putting the root in front twice.
    EXPECT_EQ(MapVirtualPath(root, u"/news/", got), got);  // never mapped twice
  }
  // NormalizePath drops a surplus "..", but here leaving the root must be an error. The current
  // folder is "/", so a single ".." is already too much.
  for (const char16_t* bad : {u"..", u"../..", u"/../..", u"\\..\\x", u"/../site2/x", u"../../etc/passwd"}) {
    try {
      const Text got = MapVirtualPath(root, u"/", bad);
      ADD_FAILURE() << ToUtf8(bad) << " -> " << ToUtf8(got);
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.number(), kInvalidProcedureCall);
      // The message quotes the path as the caller gave it, before any normalizing.
      EXPECT_NE(e.description().find(bad), Text::npos) << ToUtf8(e.description());
    }
  }
  EXPECT_EQ(ErrorOf([] { MapVirtualPath(u"", u"/", u"x"); }), kInvalidProcedureCall);
  RemoveDiskRoot(root);
}

TEST(Files, ResolveCaseFindsExistingEntries) {
  TempDir dir;
  dir.Put("Data/Channel/List.xcml", "x");
  EXPECT_EQ(ResolveCase(dir.Path(u"data/CHANNEL/list.XCML")), dir.Path(u"Data/Channel/List.xcml"));
  // Segments are matched as far as they exist: "data" becomes "Data", while "new" and what follows
  // keep the spelling given.
  EXPECT_EQ(ResolveCase(dir.Path(u"data/new/List.xcml")), dir.Path(u"Data/new/List.xcml"));
  EXPECT_EQ(ResolveCase(dir.Path(u"DATA/")), dir.Path(u"Data/"));
  // From here two names differ only by case, and the exact spelling has to win over the other
  // match.
  dir.Put("Data/list.xcml", "exact");
  dir.Put("Data/List.xcml", "other");
  EXPECT_EQ(ResolveCase(dir.Path(u"data/list.xcml")), dir.Path(u"Data/list.xcml"));
  EXPECT_EQ(ResolveCase(dir.Path(u"data/List.xcml")), dir.Path(u"Data/List.xcml"));
  EXPECT_TRUE(FileExists(dir.Path(u"DATA/LIST.XCML")));
  EXPECT_FALSE(FileExists(dir.Path(u"DATA")));
  EXPECT_TRUE(DirExists(dir.Path(u"data/channel")));
  EXPECT_FALSE(DirExists(dir.Path(u"data/channel/list.xcml")));
  // Both candidates hold five bytes, so the result is the same whichever one this spelling finds.
  EXPECT_EQ(FileSize(dir.Path(u"data/LIST.xcml")), 5);
  EXPECT_EQ(FileSize(dir.Path(u"data/missing")), -1);
  EXPECT_EQ(FileSize(u"relative/path"), -1);
}

TEST(Files, WritesGoToTheExistingNameAtomically) {
  TempDir dir;
  dir.Put("Site/Index.html", "old");
  // The mode is set by hand so that the check below can tell whether the replaced file kept it.
  chmod(dir.Native("Site/Index.html").c_str(), 0640);
  WriteFileBytes(dir.Path(u"site/index.HTML"), "new");
  EXPECT_EQ(dir.Get("Site/Index.html"), "new");
  EXPECT_EQ(dir.Entries("Site"), std::vector<std::string>{"Index.html"});  // no temp file left
  struct stat st;
  ASSERT_EQ(stat(dir.Native("Site/Index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Empty content still makes a file. Only the folder is matched to an existing name; the new file
  // keeps the spelling given.
  WriteFileBytes(dir.Path(u"site/New.txt"), "");
  EXPECT_TRUE(dir.Exists("Site/New.txt"));
  EXPECT_EQ(dir.Entries("Site"), (std::vector<std::string>{"Index.html", "New.txt"}));
}

TEST(Files, WriteErrors) {
  TempDir dir;
  dir.Put("a/x.txt", "keep");
  EXPECT_EQ(ErrorOf([&] { WriteFileBytes(dir.Path(u"missing/x.txt"), "b"); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { WriteFileBytes(u"relative.txt", "b"); }), kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { WriteFileBytes(dir.Path(u"a"), "b"); }), kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { WriteFileBytes(dir.Path(u"a/"), "b"); }), kPathFileAccessError);
  // System calls would stop at the null character and write to "x.txt", so the whole name must be
  // refused.
  EXPECT_EQ(ErrorOf([&] { WriteFileBytes(Text(dir.Path(u"a/x.txt")) + Text(u"\0.bak", 5), "b"); }),
            kPathNotFound);
  chmod(dir.Native("a/x.txt").c_str(), 0444);  // read-only, even for root
  // Root may write to a file of mode 0444, so this error has to come from the mode itself, not
  // from a failed open.
  EXPECT_EQ(ErrorOf([&] { WriteFileBytes(dir.Path(u"A/X.txt"), "b"); }), kPermissionDenied);
  EXPECT_FALSE(CopyFile(dir.Path(u"a/x.txt"), dir.Path(u"a/x.txt"), true));
  if (geteuid() != 0) {  // root ignores folder permissions
    chmod(dir.Native("a").c_str(), 0555);
    EXPECT_EQ(ErrorOf([&] { WriteFileBytes(dir.Path(u"a/y.txt"), "b"); }), kPermissionDenied);
    // Write permission comes back so that the folder's contents can be deleted when dir goes out
    // of scope.
    chmod(dir.Native("a").c_str(), 0755);
  }
  // After all the failed writes the old content stands and no partial or temporary file remains.
  EXPECT_EQ(dir.Get("a/x.txt"), "keep");
  EXPECT_EQ(dir.Entries("a"), std::vector<std::string>{"x.txt"});
}

TEST(Files, ConcurrentReaderSeesWholeFiles) {
  TempDir dir;
  // The two contents differ in letter and length, so a mixed, shortened or empty read equals
  // neither.
  const std::string a(200000, 'a'), b(100000, 'b');
  // The file exists before the reader starts, and its content is a; the first write in the loop
  // then changes it to b.
  WriteFileBytes(dir.Path(u"f"), a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    std::string got;
    while (!stop) {
      // A failed read is not counted; only a read that succeeds with wrong content is torn.
      if (ReadFileBytes(dir.Path(u"f"), got) && got != a && got != b) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) WriteFileBytes(dir.Path(u"F"), i % 2 ? a : b);
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f"});
}

TEST(Files, CopyDeleteAndFolders) {
  TempDir dir;
  dir.Put("Src.txt", "source");
  dir.Put("Dst.txt", "target");
  // "dst.TXT" finds "Dst.txt", so the copy counts as overwriting and is refused without the flag.
  EXPECT_FALSE(CopyFile(dir.Path(u"src.txt"), dir.Path(u"dst.TXT"), false));
  EXPECT_EQ(dir.Get("Dst.txt"), "target");
  EXPECT_TRUE(CopyFile(dir.Path(u"src.txt"), dir.Path(u"dst.TXT"), true));
  EXPECT_EQ(dir.Get("Dst.txt"), "source");
  EXPECT_TRUE(CopyFile(dir.Path(u"SRC.txt"), dir.Path(u"new.txt"), false));
  EXPECT_EQ(dir.Get("new.txt"), "source");
  EXPECT_FALSE(CopyFile(dir.Path(u"missing"), dir.Path(u"x"), true));
  EXPECT_FALSE(CopyFile(dir.Path(u"src.txt"), dir.Path(u"nodir/x"), true));

  EXPECT_TRUE(CreateDir(dir.Path(u"Up")));
  EXPECT_FALSE(CreateDir(dir.Path(u"up")));        // exists, any case
  EXPECT_FALSE(CreateDir(dir.Path(u"a/b")));       // parent missing
  EXPECT_TRUE(CreateDir(dir.Path(u"up/2006")));
  EXPECT_TRUE(DirExists(dir.Path(u"Up/2006")));
  EXPECT_EQ(ListDir(dir.path(), true), std::vector<Text>{u"Up"});
  // Names come in order of character code, which puts capitals first: "new.txt" follows "Src.txt".
  EXPECT_EQ(ListDir(dir.path(), false), (std::vector<Text>{u"Dst.txt", u"Src.txt", u"new.txt"}));
  EXPECT_TRUE(ListDir(dir.Path(u"missing"), false).empty());

  EXPECT_FALSE(RemoveDir(dir.Path(u"up")));        // not empty
  EXPECT_FALSE(DeleteFile(dir.Path(u"up/2006")));  // a folder
  // Only an empty folder can be removed, so the child goes before its parent.
  EXPECT_TRUE(RemoveDir(dir.Path(u"up/2006")));
  EXPECT_TRUE(RemoveDir(dir.Path(u"UP")));
  EXPECT_TRUE(DeleteFile(dir.Path(u"NEW.txt")));
  EXPECT_FALSE(DeleteFile(dir.Path(u"new.txt")));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"Dst.txt", "Src.txt"}));
}

TEST(TextFiles, LinesEndAtCrOrCrLf) {
  TempDir dir;
  struct Case { std::string bytes; std::vector<Text> lines; };
  // A lone line feed is ordinary text, and a final line end adds no empty line. "a\n\r\nb\r\r\n"
  // splits into "a\n" at the first CR LF, "b" at the lone CR and an empty line at the last CR LF.
  // A lead byte without its second byte reads as "?".
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {u"a", u"b"}},
      {"a\r\nb", {u"a", u"b"}},
      {"a\rb\r", {u"a", u"b"}},
      {"\r\n\r\na\r\n\r\nb", {u"", u"", u"a", u"", u"b"}},
      {"a\nb\nc", {u"a\nb\nc"}},
      {"a\n\r\nb\r\r\n", {u"a\n", u"b", u""}},
      {"\xD6\xD0\r\n\xD6", {u"中", u"?"}},
  };
  for (const Case& c : cases) {
    dir.Put("t.txt", c.bytes);
    // The old entry must vanish, which shows that a successful read replaces the list instead of
    // adding to it.
    std::vector<Text> lines{u"stale"};
    ASSERT_TRUE(ReadTextLines(dir.Path(u"T.TXT"), lines));
    EXPECT_EQ(lines, c.lines) << c.bytes;
  }
  // A failed read leaves the caller's list untouched.
  std::vector<Text> lines{u"kept"};
  EXPECT_FALSE(ReadTextLines(dir.Path(u"missing.txt"), lines));
  EXPECT_EQ(lines, std::vector<Text>{u"kept"});
}

TEST(TextFiles, WrittenAndReadInTheCodePage) {
  TempDir dir;
  WriteTextFile(dir.Path(u"t.txt"), u"中文\u20AC\r\nA\U0001F600");
  // The euro sign takes one byte, 0x80. The emoji has no place in the code page and is two UTF-16
  // units, so it becomes two question marks and cannot be read back.
  EXPECT_EQ(dir.Get("t.txt"), "\xD6\xD0\xCE\xC4\x80\r\nA??");
  EXPECT_EQ(ReadTextFile(dir.Path(u"T.txt")), u"中文\u20AC\r\nA??");
  EXPECT_EQ(ErrorOf([&] { ReadTextFile(dir.Path(u"missing.txt")); }), kFileNotFound);
  // A file used as a folder counts as not found, while reading a folder itself is an access error.
  EXPECT_EQ(ErrorOf([&] { ReadTextFile(dir.Path(u"t.txt/x")); }), kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { ReadTextFile(dir.path()); }), kPathFileAccessError);
}

TEST(TempDirFixture, RegistersAndRemovesItsFolder) {
  // Both names are copied out of the inner block, since they are checked after dir is destroyed.
  std::string native;
  Text path;
  {
    TempDir dir;
    native = dir.native();
    path = dir.path();
    EXPECT_TRUE(IsDiskPath(dir.Path(u"x")));
    // Nested content makes sure that removal goes through the whole tree, as a folder that is not
    // empty cannot simply be removed.
    dir.Put("a/b/c.txt", "x");
  }
  EXPECT_FALSE(IsDiskPath(path + u"/x"));
  struct stat st;
  EXPECT_NE(stat(native.c_str(), &st), 0);
}

}  // namespace
}  // namespace zelkor::host
