/*
 * Tests reading, writing and deleting keys and sections of an ini file through LIB_INI. The
 * fixture writes the same file before each test and sets its path with filename, which the other
 * calls depend on. The methods key and sec both read and write, depending on whether a value is
 * passed, and a write returns "". Results are checked through the object, through a second object
 * or in the raw bytes.
 */
#include "support/lib_ini.h"

#include <gtest/gtest.h>

#include "error_of.h"

#include <functional>
#include <string>

#include "host/codepage.h"
#include "host/errors.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

using test::ErrorOf;

// Makes 201 numbers of six digits with 200 separators, 1406 characters in all, to show that long
// values are not cut.
Text Numbers201() {
  Text t;
  for (int i = 0; i <= 200; ++i) t += (i ? u"|" : u"") + host::NumText(100000 + i * 37);
  return t;
}

class LibIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Put("common/site.ini", "; main settings\r\n"
                                "[Zelkor_CMS]\r\n"
                                "00=  padded  \r\n"
                                "01=" + host::ToAnsi(u"中文站点") + "\r\n"
                                "10=" + host::ToUtf8(Numbers201()) + "\r\n"
                                "\r\n"
                                "[Database]\r\n"
                                "type=access\r\n");
    ini_.init();
    ini_.filename(path());
  }
  Text path() const { return dir_.Path(u"common/site.ini"); }

  test::TempDir dir_;
  LIB_INI ini_;
};

TEST_F(LibIniTest, KeyReads) {
  // Keeps the long-value check meaningful should the helper be shortened.
  ASSERT_GT(host::ToAnsi(Numbers201()).size(), 1023u);
  EXPECT_EQ(ini_.filename(), path());
  // Blanks around a value are dropped on reading but stay in the file, as the byte check in the
  // next test shows.
  EXPECT_EQ(ini_.key(u"zelkor_cms", u"00"), u"padded");
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"01"), u"中文站点");
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"10"), Numbers201());
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"99"), u"");
  EXPECT_EQ(ini_.key(u"Nope", u"00"), u"");
  EXPECT_EQ(ini_.sec(u"DATABASE"), u"type=access");
  EXPECT_EQ(ini_.sec(u"Nope"), u"");
}

TEST_F(LibIniTest, WritesKeepCommentsAndDoubleByteAndLongValues) {
  const Text numbers = Numbers201() + u"|1";
  EXPECT_EQ(ini_.key(u"zelkor_cms", u"10", numbers), u"");
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"02", u"网站"), u"");
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"03", u"_NULL"), u"");  // only "_null" reads
  EXPECT_EQ(ini_.key(u"New", u"k", u"v"), u"");

  // A second object has to take the values from the file, not from anything ini_ may hold.
  LIB_INI other;
  other.filename(path());
  EXPECT_EQ(other.key(u"Zelkor_CMS", u"10"), numbers);
  EXPECT_EQ(other.key(u"Zelkor_CMS", u"02"), u"网站");
  EXPECT_EQ(other.key(u"Zelkor_CMS", u"03"), u"_NULL");
  EXPECT_EQ(other.key(u"new", u"K"), u"v");
  const std::string bytes = dir_.Get("common/site.ini");
  // rfind with position 0 can match just at the start, so this tests the beginning of the file.
  EXPECT_EQ(bytes.rfind("; main settings\r\n[Zelkor_CMS]\r\n00=  padded  \r\n01=" + host::ToAnsi(u"中文站点"), 0), 0u);
  EXPECT_NE(bytes.find("02=" + host::ToAnsi(u"网站") + "\r\n"), std::string::npos);
}

TEST_F(LibIniTest, SecWrites) {
  // Pieces without a name are skipped, and the first "=" splits a piece, so b holds "x=y".
  EXPECT_EQ(ini_.sec(u"S", u"a=1;;b=x=y;=1; =2"), u"");
  EXPECT_EQ(ini_.sec(u"s"), u"a=1;b=x=y");
  // Pieces are written one by one. "c=3" is already stored when "bare" raises, and "d=4" is not
  // reached.
  EXPECT_EQ(ErrorOf([&] { ini_.sec(u"s", u"c=3;bare;d=4"); }), host::kInvalidProcedureCall);
  EXPECT_EQ(ini_.sec(u"s"), u"a=1;b=x=y;c=3");
}

TEST_F(LibIniTest, DeleteKeyAndSection) {
  EXPECT_EQ(ini_.key_del(u"ZELKOR_CMS", u"00"), 1);
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"00"), u"");
  EXPECT_EQ(ini_.key(u"Zelkor_CMS", u"01"), u"中文站点");
  // Deleting a key that is already gone still reports 1; 0 is the answer when no file name is set.
  EXPECT_EQ(ini_.key_del(u"Zelkor_CMS", u"00"), 1);
  EXPECT_EQ(ini_.sec_del(u"database"), 1);
  EXPECT_EQ(ini_.sec(u"Database"), u"");
  EXPECT_EQ(dir_.Get("common/site.ini").rfind("; main settings\r\n", 0), 0u);
}

TEST_F(LibIniTest, OnlyDiskPathsAreTaken) {
  ini_.filename(u"common/site.ini");
  ini_.filename(u"/common/site.ini");  // a virtual path, no root there
  EXPECT_EQ(ini_.filename(), path());

  LIB_INI none;
  none.filename(u"relative.ini");
  EXPECT_EQ(none.filename(), u"");
  EXPECT_EQ(none.key(u"s", u"k"), u"");
  EXPECT_EQ(none.key(u"s", u"k", u"v"), u"");
  EXPECT_EQ(none.key_del(u"s", u"k"), 0);
  EXPECT_FALSE(dir_.Exists("relative.ini"));
}

TEST_F(LibIniTest, BadWritesRaise) {
  // A line break in a value would add lines, here a new section, so the write is refused and the
  // old value stays.
  EXPECT_EQ(ErrorOf([&] { ini_.key(u"Database", u"type", u"x\r\n[Other]"); }), host::kInvalidProcedureCall);
  EXPECT_EQ(ini_.key(u"Database", u"type"), u"access");
  LIB_INI missing;
  missing.filename(dir_.Path(u"no/such/dir.ini"));
  EXPECT_EQ(ErrorOf([&] { missing.key(u"s", u"k", u"v"); }), host::kPathNotFound);
  EXPECT_EQ(missing.key_del(u"s", u"k"), 1);  // nothing there to remove
}

}  // namespace
}  // namespace zelkor
