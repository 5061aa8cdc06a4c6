// LIB_Upload receiving: every result code with each module over the
// in-process host, bodies as browsers post them, the refusals that keep a
// saved file inside its directory, name clashes, and the small routines.
#include "components/lib_upload.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/upload_fixtures.h"
#include "engine/library.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"
#include "host/random_source.h"
#include "host/temp_dir.h"
#include "host/upload_components.h"

namespace zelkor {
namespace {

using namespace std::string_literals;
using PageSetup = std::function<void(LIB_Upload&)>;

// The value begins with four dashes of its own. Delimiter lines in a body add two more in front,
// as long_header in ResultCodes spells out.
const std::string kBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
// Data with CR LF, a lone "--" line and lines that look like the boundary.
const std::string kData = "\xff\xd8\xff\r\n--" + kBoundary.substr(0, 20) + "\r\n\r\n--" + kBoundary + "x\r\n\x00tail"s;
// The first bytes of a JPEG and a GIF file.
const std::string kJpeg = "\xff\xd8\xff\xe0";
const std::string kGif = "GIF89a";

// A random source that plays a list of fractions, then repeats the last.
struct Fractions : host::RandomSource {
  // The list must hold at least one value: for an empty one, size() - 1 wraps to the largest
  // size_t and the index is no longer held inside the vector.
  explicit Fractions(std::vector<float> v) : values(std::move(v)) {}
  float Next() override { return values[std::min(next++, values.size() - 1)]; }
  std::vector<float> values;
  size_t next = 0;
};

// Posts go through a real page request. Post stores the settings and sends the body, the page
// builds the object, applies the settings and receives the upload in dispose, and up_ keeps the
// object so that the test can read the results afterwards.
class UploadTest : public ::testing::Test {
 protected:
  // Putting keep.txt creates site/upload, which the component does not have to make. It makes one
  // missing level, such as news, but not two, as the missing parent folder row shows.
  UploadTest() {
    RegisterLibraryClasses();
    dir_.Put("site/upload/keep.txt", "");
    site_.AddPage(u"/up.asp", [this](host::ScriptingContext& ctx) {
      // Each request assigns a new object to up_. A reference returned by an earlier Post must not
      // be used after the next one, so copy what is needed first.
      up_ = CreatePageObject<LIB_Upload>(ctx, u"Zelkor_CMS_3.LIB_Upload");
      setup_(*up_);
      // The settings must be complete before this call, which does the receiving. Argument 0 saves
      // without drawing a watermark.
      up_->dispose(0);
    });
  }

  // The usual page settings, then the test's own.
  static PageSetup Page(int16_t module, PageSetup more = nullptr) {
    // Both values are captured by copy because the returned function runs later, inside the page.
    // The test's own settings run last, so they can override the usual ones. For filetypes they
    // add to jpg and gif, as that setter appends.
    return [module, more](LIB_Upload& up) {
      up.module(module);
      up.dir(u"/upload/");
      up.URL(u"news/");
      up.filetypes(u"jpg,gif");
      if (more) more(up);
    };
  }

  // An empty type selects the multipart header with kBoundary. Other values are sent as given,
  // which lets a case declare a form-encoded body or leave the boundary out.
  LIB_Upload& Post(PageSetup setup, const std::string& body, const std::string& type = host::ToUtf8(u"")) {
    setup_ = std::move(setup);
    host::HostRequest r;
    r.method = "POST";
    r.path = "/up.asp";
    r.headers = {{"Content-Type", type.empty() ? test::MultipartType(kBoundary) : type}};
    r.body = body;
    const host::HostResponse response = host::Visitor(site_).Send(r);
    // A refused upload must still end as a normal page, with the refusal in ErrType. EXPECT is
    // used because ASSERT needs a function that returns void.
    EXPECT_EQ(response.status, 200) << response.body;
    return *up_;
  }

  // The title field comes before the file, so the receiver has to pass an ordinary field to reach
  // file_name1.
  static std::string File(const std::string& filename, const std::string& data = kData) {
    return test::Multipart(kBoundary, {{"title", std::nullopt, "hello"}, {"file_name1", filename, data}});
  }

  // up_dir starts with a slash, so the sum reads like site/upload/news/name.jpg below the
  // temporary folder.
  std::string Saved(const LIB_Upload& up) const { return dir_.Get("site" + host::ToUtf8(up.up_dir() + up.up_name())); }

  // With the clock at 09:05:07 on 5 March 2006, generated names start with 20060305090507. Two
  // random characters follow.
  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  // Declaration order matters here: the scoped clock needs clock_, and site_ needs the path of
  // dir_. Destruction runs the other way, so the host goes before its folder.
  host::ScopedClock scoped_clock_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.Path(u"site"), .extra_roots = {}}};
  PageSetup setup_;
  std::shared_ptr<LIB_Upload> up_;
};

TEST_F(UploadTest, SavesThePostedBytesWithEachModule) {
  const struct {
    int16_t module;
    const char16_t* name;
  } modules[] = {{1, u"AspUpload"}, {4, u"LyfUpload"}, {5, u"ZelkorFileUp"}};
  for (const auto& m : modules) {
    SCOPED_TRACE(m.module);
    // The posted name carries a client path and an upper-case extension. The path must be dropped,
    // and the type is lower-cased while the reported client name keeps its case.
    LIB_Upload& up = Post(Page(m.module), File("C:\\photos\\Photo.JPG"));
    EXPECT_EQ(up.ErrType(), 0);
    EXPECT_EQ(up.module_name(), m.name);
    EXPECT_EQ(up.up_dir(), u"/upload/news/");
    EXPECT_EQ(up.up_filetype(), u"jpg");
    // Fourteen digits of date and time plus two random characters make 16.
    EXPECT_EQ(up.filename().size(), 16u);
    EXPECT_EQ(up.up_name(), up.filename() + u".jpg");
    // The page set URL to the folder alone. Receiving appends the saved name, so the getter no
    // longer returns what was set.
    EXPECT_EQ(up.URL(), u"news/" + up.up_name());
    EXPECT_EQ(up.up_url(), up.URL());
    EXPECT_EQ(up.up_size(), static_cast<int32_t>(kData.size()));
    // AspUpload reports the client's name, LyfUpload the saved one.
    EXPECT_EQ(up.up_filename(), m.module == 4 ? up.up_name() : u"Photo.JPG");
    // kData holds a zero byte and near-boundaries, so equality shows that the data is handled by
    // length and that only a full delimiter ends the part.
    EXPECT_EQ(Saved(up), kData);
    // The saved file becomes the watermark's source, so a page can call watermark after the upload
    // without naming the file again.
    EXPECT_EQ(up.wm_filename1(), up.up_dir() + up.up_name());
  }
}

TEST_F(UploadTest, DoubleByteNameAndSecondName) {
  // The four name bytes must come back as two characters, so the name is read as double-byte text
  // and not as UTF-8. The GIF prefix is needed because the data must match the type.
  LIB_Upload& up = Post(Page(1, [](LIB_Upload& u) { u.filenames(u"small"); }), File("D:\\\xd5\xd5\xc6\xac.gif", kGif + kData));
  EXPECT_EQ(up.ErrType(), 0);
  EXPECT_EQ(up.up_filename(), u"\u7167\u7247.gif");
  EXPECT_EQ(up.up_names(), u"small.gif");
  EXPECT_EQ(up.up_urls(), u"news/small.gif");
  EXPECT_FALSE(dir_.Exists("site/upload/news/small.gif"));  // nothing is saved under the second name
}

TEST_F(UploadTest, ResultCodes) {
  // 300 bytes end before the closing delimiter is complete.
  const std::string cut = File("a.jpg").substr(0, 300);
  // Only the X line breaks a rule: 9,000 characters exceed the 8,192 bytes allowed for a part
  // header. The rest is well formed, so no other check can explain the refusal.
  const std::string long_header =
      "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file_name1\"; filename=\"a.jpg\"\r\nX: " +
      std::string(9000, 'x') + "\r\n\r\nabc\r\n--" + kBoundary + "--\r\n";
  // In the rows below, 1 stands for no file, 2 for the size limit, 3 for the type, 4 for a failed
  // save and 9 for an error with a description. Module 4 reports unreadable bodies and the
  // overflowing limit as 4 where the others report 9. Limits are in KB, so maxsize(1) allows 1,024
  // bytes and refuses the 2,000 posted.
  const struct {
    const char* what;
    std::string body;
    std::string type;
    PageSetup more;
    int code1, code4, code5;
  } cases[] = {
      {"no file part", test::Multipart(kBoundary, {{"title", std::nullopt, "x"}}), "", nullptr, 1, 1, 1},
      {"no file chosen", File("", ""), "", nullptr, 1, 1, 1},
      {"nothing posted", "", "", nullptr, 1, 1, 1},
      {"too large", File("a.jpg", std::string(2000, 'x')), "", [](LIB_Upload& u) { u.maxsize(1); }, 2, 2, 2},
      {"limit 0", File("a.jpg", "x"), "", [](LIB_Upload& u) { u.maxsize(0); }, 2, 2, 2},
      {"limit below 0", File("a.jpg", "x"), "", [](LIB_Upload& u) { u.maxsize(-5); }, 2, 2, 2},
      {"type not listed", File("a.png"), "", nullptr, 3, 3, 3},
      {"no extension", File("readme"), "", nullptr, 3, 3, 3},
      {"script type listed", File("a.asp"), "", [](LIB_Upload& u) { u.filetypes(u"asp"); }, 3, 3, 3},
      {"php type listed", File("a.PHP5"), "", [](LIB_Upload& u) { u.filetypes(u"php5"); }, 3, 3, 3},
      {"html listed", File("a.html"), "", [](LIB_Upload& u) { u.filetypes(u"html"); }, 3, 3, 3},
      {"missing parent folder", File("a.jpg"), "", [](LIB_Upload& u) { u.URL(u"deep/er/"); }, 4, 4, 4},
      {"not multipart", "a=1&b=2", "application/x-www-form-urlencoded", nullptr, 9, 4, 9},
      {"no boundary", File("a.jpg"), "multipart/form-data", nullptr, 9, 4, 9},
      {"cut off", cut, "", nullptr, 9, 4, 9},
      {"part header over 8 KB", long_header, "", nullptr, 9, 4, 9},
      // 3,000,000 KB does not fit 32 bits as bytes.
      {"limit overflows", File("a.jpg"), "", [](LIB_Upload& u) { u.maxsize(3000000); }, 9, 4, 9},
  };
  for (const auto& c : cases) {
    for (const int16_t module : {1, 4, 5}) {
      LIB_Upload& up = Post(Page(module, c.more), c.body, c.type);
      const int expected = module == 1 ? c.code1 : module == 4 ? c.code4 : c.code5;
      EXPECT_EQ(up.ErrType(), expected) << c.what << ", module " << module;
      if (expected == 9) {
        EXPECT_FALSE(up.errdescription().empty()) << c.what;
      }
      if (expected != 0) {
        // An empty name would turn the path into the folder itself, so the check counts only when
        // a name was set.
        EXPECT_FALSE(dir_.Exists("site/upload/news/" + host::ToUtf8(up.up_name())) && !up.up_name().empty())
            << c.what << ", module " << module;
      }
    }
  }
  EXPECT_EQ(Post(Page(1, [](LIB_Upload& u) { u.maxsize(3000000); }), File("a.jpg")).errdescription(), u"Overflow");
}

// The rows cover parent steps, absolute paths, backslashes, drive colons, empty and single-dot
// segments, leading dots and control characters. The second name obeys the same rules although no
// file is saved under it.
TEST_F(UploadTest, PathsStayInsideTheUploadFolder) {
  const struct {
    const char16_t* url;
    const char16_t* filename;
    const char16_t* filenames;
  } cases[] = {
      {u"../", u"", u""},        {u"news/../../", u"", u""}, {u"/news/", u"", u""}, {u"\\news\\", u"", u""},
      {u":news/", u"", u""},     {u"news//", u"", u""},      {u"./", u"", u""},          {u"a/./b/", u"", u""},
      {u"news/", u"../evil", u""}, {u"news/", u"a\\b", u""}, {u"news/", u"c:x", u""}, {u"news/", u".htaccess", u""},
      {u"news/", u"a\nb", u""},  {u"news/", u"", u"../small"}, {u"news/", u"", u".small"},
  };
  for (const auto& c : cases) {
    for (const int16_t module : {1, 4}) {
      // Capturing the row by reference works because the page runs before Post returns.
      LIB_Upload& up = Post(Page(module,
                                 [&](LIB_Upload& u) {
                                   u.URL(c.url);
                                   u.filename(c.filename);
                                   u.filenames(c.filenames);
                                 }),
                            File("a.jpg"));
      EXPECT_EQ(up.ErrType(), 4) << host::ToUtf8(c.url) << " " << host::ToUtf8(c.filename);
    }
  }
  // Nothing was made anywhere: the site holds the upload folder alone.
  EXPECT_EQ(dir_.Entries("site"), std::vector<std::string>{"upload"});
  // Even rows whose URL is the valid news/ leave no news folder, so the names are checked before a
  // folder is made.
  EXPECT_EQ(dir_.Entries("site/upload"), std::vector<std::string>{"keep.txt"});
  // A URL without a trailing "/" and the empty URL are fine.
  EXPECT_EQ(Post(Page(1, [](LIB_Upload& u) { u.URL(u""); }), File("a.jpg")).ErrType(), 0);
  // up_dir is dir and URL joined as they stand. Unlike dir, URL gets no slash added.
  EXPECT_EQ(Post(Page(1, [](LIB_Upload& u) { u.URL(u"news/sub"); }), File("a.jpg")).up_dir(), u"/upload/news/sub");
}

TEST_F(UploadTest, APictureMustBeginAsItsTypeDoes) {
  const std::string html = "<html><body><script>alert(document.cookie)</script></body></html>";
  // Only the leading bytes count: GIF87a followed by HTML passes. PNG needs its whole eight-byte
  // signature, WebP needs both RIFF and the WEBP mark after the four size bytes, and two bytes are
  // too few for a JPEG.
  const struct {
    const char* name;
    std::string data;
    int code;
  } cases[] = {
      {"a.jpg", html, 3},
      {"a.JPEG", kGif + "x", 3},
      {"a.gif", kJpeg + "x", 3},
      {"a.gif", "GIF87a" + html, 0},
      {"a.png", "\x89PNG\r\n\x1a\n" + html, 0},
      {"a.png", "\x89PNG" + html, 3},
      {"a.bmp", "BM" + html, 0},
      {"a.webp", "RIFF\x10\0\0\0WEBPVP8 "s, 0},
      {"a.webp", "RIFF\x10\0\0\0WAVEfmt "s, 3},
      {"a.jpg", "\xff\xd8", 3},
      // Types that are no pictures are not looked into.
      {"a.txt", html, 0},
  };
  for (const auto& c : cases) {
    for (const int16_t module : {1, 4}) {
      LIB_Upload& up =
          Post(Page(module, [](LIB_Upload& u) { u.filetypes(u"jpeg,png,bmp,webp,txt"); }), File(c.name, c.data));
      EXPECT_EQ(up.ErrType(), c.code) << c.name << ", module " << module;
      // A refused file is never written.
      EXPECT_EQ(dir_.Exists("site/upload/news/" + host::ToUtf8(up.up_name())), c.code == 0)
          << c.name << ", module " << module;
    }
  }
  // Nor does it replace the file of a given name.
  for (const int16_t module : {1, 4}) {
    // A given name may overwrite its file, so the type check has to come before the old file is
    // touched.
    const PageSetup photo = [](LIB_Upload& u) { u.filename(u"photo"); };
    ASSERT_EQ(Post(Page(module, photo), File("a.jpg", kJpeg + "one")).ErrType(), 0);
    EXPECT_EQ(Post(Page(module, photo), File("a.jpg", html)).ErrType(), 3) << module;
    EXPECT_EQ(dir_.Get("site/upload/news/photo.jpg"), kJpeg + "one") << module;
  }
}

TEST_F(UploadTest, ScriptableTypesAreAlwaysRefused) {
  // The page lists each of these types itself, yet the built-in refusal wins over filetypes.
  for (const char16_t* type : {u"xml", u"xsl", u"xslt", u"xht", u"xhtml", u"svg", u"svgz", u"mht", u"mhtml", u"hta",
                               u"shtm"}) {
    for (const int16_t module : {1, 4}) {
      LIB_Upload& up = Post(Page(module, [type](LIB_Upload& u) { u.filetypes(type); }),
                            File("a." + host::ToUtf8(type), "<x:script xmlns:x=\"http://www.w3.org/1999/xhtml\"/>"));
      EXPECT_EQ(up.ErrType(), 3) << host::ToUtf8(type) << ", module " << module;
    }
  }
  EXPECT_EQ(dir_.Entries("site/upload"), std::vector<std::string>{"keep.txt"});
}

TEST_F(UploadTest, AnUploadFolderOutsideTheSiteIsAFailedSave) {
  // The folder cannot be mapped: the failure stays a result code.
  for (const int16_t module : {1, 4, 5}) {
    LIB_Upload& up = Post(Page(module, [](LIB_Upload& u) { u.dir(u"/../x/"); }), File("a.jpg"));
    EXPECT_EQ(up.ErrType(), 4) << module;
  }
  // A folder x beside site would mean that the path had left the site root.
  EXPECT_EQ(dir_.Entries(""), std::vector<std::string>{"site"});
}

TEST_F(UploadTest, FreshObjectSelectsNoComponent) {
  // Page is not used because it would call module. The initial 255 matches no receiver, which
  // gives code 7, as 2 does below.
  LIB_Upload& up = Post([](LIB_Upload& u) { u.dir(u"/upload/"); u.URL(u"news/"); }, File("a.jpg"));
  EXPECT_EQ(up.module(), 255);
  EXPECT_EQ(up.ErrType(), 7);
  EXPECT_EQ(up.module_name(), u"");
  // The random tail is taken from the name itself, so only the 14 clock digits are really
  // compared.
  EXPECT_EQ(up.filename(), u"20060305090507" + up.filename().substr(14));
  EXPECT_FALSE(dir_.Exists("site/upload/news"));
  EXPECT_EQ(Post(Page(2), File("a.jpg")).ErrType(), 7);
}

TEST_F(UploadTest, MissingComponentIsCode8) {
  // The replacement factory returns null, which stands for a component that is not installed.
  host::RegisterClass(u"Persits.Upload", [] { return std::shared_ptr<host::Object>(); });
  LIB_Upload& up = Post(Page(1), File("a.jpg"));
  // The registration outlives this test, so it is restored before the checks.
  host::RegisterUploadComponents();
  EXPECT_EQ(up.ErrType(), 8);
  EXPECT_EQ(up.errdescription(), u"ActiveX component can't create object");
}

TEST_F(UploadTest, GeneratedNamesNeverReplaceAFile) {
  // The clock stands still and the generator always draws the same name.
  host::ScopedRandomSource fixed(std::make_shared<Fractions>(std::vector<float>{0}));
  // Each redraw gives aa again. The component must give up with code 4 instead of looping or
  // overwriting.
  for (const int16_t module : {1, 4}) {
    SCOPED_TRACE(module);
    LIB_Upload& first = Post(Page(module), File("a.jpg", kJpeg + "first"));
    ASSERT_EQ(first.ErrType(), 0);
    const std::string saved = host::ToUtf8(first.up_name());
    EXPECT_EQ(saved, "20060305090507aa.jpg");
    EXPECT_EQ(Post(Page(module), File("a.jpg", kJpeg + "second")).ErrType(), 4);
    EXPECT_EQ(dir_.Get("site/upload/news/" + saved), kJpeg + "first");
    // The name is freed so that the next module's first upload can have it.
    host::DeleteFile(dir_.Path(u"site/upload/news/" + host::FromUtf8(saved)));
  }
}

TEST_F(UploadTest, ANameClashDrawsAgain) {
  // Each name takes two fractions. The first upload uses 0, 0 for aa. The second draws 0, 0, finds
  // aa taken, then draws 0.5, 0.5: 0.5 * 36 = 18, which is s counting from a = 0.
  host::ScopedRandomSource fixed(std::make_shared<Fractions>(std::vector<float>{0, 0, 0, 0, 0.5f, 0.5f}));
  LIB_Upload& first = Post(Page(1), File("a.jpg", kJpeg + "first"));
  // Copied now, because the next Post replaces the object behind first.
  const Text first_name = first.up_name();
  LIB_Upload& second = Post(Page(1), File("a.jpg", kJpeg + "second"));
  EXPECT_EQ(second.ErrType(), 0);
  EXPECT_EQ(second.up_name(), u"20060305090507ss.jpg");
  EXPECT_EQ(second.URL(), u"news/20060305090507ss.jpg");
  EXPECT_EQ(dir_.Get("site/upload/news/" + host::ToUtf8(first_name)), kJpeg + "first");
  EXPECT_EQ(Saved(second), kJpeg + "second");
}

TEST_F(UploadTest, AGivenNameMayReplaceItsFile) {
  for (const int16_t module : {1, 4}) {
    Post(Page(module, [](LIB_Upload& u) { u.filename(u"photo"); }), File("a.jpg", kJpeg + "one"));
    LIB_Upload& up = Post(Page(module, [](LIB_Upload& u) { u.filename(u"photo"); }), File("a.jpg", kJpeg + "two"));
    EXPECT_EQ(up.ErrType(), 0);
    EXPECT_EQ(dir_.Get("site/upload/news/photo.jpg"), kJpeg + "two");
  }
}

TEST_F(UploadTest, FileSize) {
  dir_.Put("site/upload/five.txt", "12345");
  // Starting at -1 tells a page that never ran from a real result of 0.
  int32_t five = -1, missing = -1, outside = -1;
  Text mapped;
  // The body is empty and module 2 receives nothing. The request is there only because virtual
  // paths are mapped inside a page.
  Post(Page(2,
            [&](LIB_Upload& u) {
              five = u.file_size(u"/upload/five.txt");
              missing = u.file_size(u"/upload/missing.txt");
              outside = u.file_size(u"/../../etc/passwd");
              mapped = u.file_server(u"/upload/five.txt");
            }),
       "");
  EXPECT_EQ(five, 5);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(mapped, dir_.Path(u"site/upload/five.txt"));
}

// Part 0 is the name, 2 the name with its extension in the original case, and 1 the lower-cased
// extension, which 7 gives too. The last dot counts, and only after the last slash. Without a dot
// there, even the name comes back empty.
TEST(LibUpload, FileApart) {
  const struct {
    const char16_t* in;
    uint8_t strt;
    const char16_t* out;
  } cases[] = {
      {u"C:\\photos\\Summer.JPG", 1, u"jpg"}, {u"C:\\photos\\Summer.JPG", 0, u"Summer"},
      {u"C:\\photos\\Summer.JPG", 2, u"Summer.JPG"}, {u"readme", 1, u""}, {u"readme", 0, u""},
      {u"readme", 2, u""}, {u"/a.b/readme", 1, u""}, {u"a.tar.GZ", 0, u"a.tar"}, {u"a.tar.GZ", 7, u"gz"},
      {u"x/.hidden", 0, u""},
  };
  LIB_Upload up;
  for (const auto& c : cases) EXPECT_EQ(up.file_apart(c.in, c.strt), c.out) << host::ToUtf8(c.in) << " " << int(c.strt);
}

// With strt 1 the value must also lie within -2147483646 to 2147483647, so -2147483647 is already
// refused. With 0 the digits are enough. code_int turns the refused values tried here into 0.
TEST(LibUpload, IsIntAndCodeInt) {
  const struct {
    Variant value;
    uint8_t strt;
    bool is_int;
  } cases[] = {
      {Variant(u"-5"), 1, true},          {Variant(u"5.0"), 1, false},       {Variant(u"1e3"), 1, false},
      {Variant(u" 5"), 1, false},         {Variant(u"2147483648"), 1, false}, {Variant(u"2147483647"), 1, true},
      {Variant(u"-2147483647"), 1, false}, {Variant(u"-2147483646"), 1, true}, {Variant(u"99999999999"), 0, true},
      {Variant(u"abc"), 1, false},        {Variant(u""), 1, false},           {Variant(int32_t{12}), 1, true},
      {Variant(2.5), 1, false},           {Variant(), 1, false},
  };
  LIB_Upload up;
  for (const auto& c : cases) EXPECT_EQ(up.is_int(c.value, c.strt), c.is_int) << host::ToUtf8(host::CStr(c.value));
  EXPECT_EQ(up.code_int(Variant(u"12")), 12);
  EXPECT_EQ(up.code_int(Variant(u"abc")), 0);
  EXPECT_EQ(up.code_int(Variant(u"3.5")), 0);
  EXPECT_EQ(up.code_int(Variant(u"-2147483646")), -2147483646);
}

TEST(LibUpload, RandVar) {
  LIB_Upload up;
  EXPECT_EQ(up.rand_var(0), u"");
  // The index is the fraction times the size of the character set. Type 1 has 36, a to z then 0 to
  // 9. Type 2 adds A to Z for 62, so 0.5 gives index 31, the digit 5. Type 7 falls back to 36:
  // 0.72 * 36 = 25.92 gives z.
  const struct {
    uint8_t type;
    std::vector<float> draws;
    const char16_t* out;
  } cases[] = {
      {0, {0, 0.5f, 0.9999f}, u"059"},
      {1, {0, 0.5f, 0.9999f}, u"as9"},
      {2, {0, 0.5f, 0.9999f}, u"a5Z"},
      {7, {0.99f, 0.72f, 0.7f}, u"9zz"},
  };
  for (const auto& c : cases) {
    host::ScopedRandomSource fixed(std::make_shared<Fractions>(c.draws));
    EXPECT_EQ(up.rand_var(3, c.type), c.out) << int(c.type);
  }
  // The scoped sources have ended, so this draws from the ordinary generator and only length and
  // characters can be checked.
  const Text digits = up.rand_var(5, 0);
  EXPECT_EQ(digits.size(), 5u);
  EXPECT_EQ(digits.find_first_not_of(u"0123456789"), Text::npos);
}

TEST(LibUpload, Setters) {
  LIB_Upload up;
  up.init();
  EXPECT_EQ(up.module(), 255);
  EXPECT_EQ(up.maxsize(), 200);
  // Lists are appended to and empty entries dropped, so the three calls add up to one list.
  up.filetypes(u"jpg,,gif");
  up.filetypes(u"");
  up.filetypes(u"png");
  EXPECT_EQ(up.filetypes(), u"jpg,gif,png");
  up.dir(u"upload");
  EXPECT_EQ(up.dir(), u"upload/");
  up.dir(u"");
  EXPECT_EQ(up.dir(), u"upload/");
  // The value is kept as a byte: 260 - 256 = 4.
  up.module(260);
  EXPECT_EQ(up.module(), 4);
  // Text that is_int refuses leaves the old limit in place, while -3 below is a valid integer and
  // is stored.
  up.maxsize(Variant(u"1.5"));
  EXPECT_EQ(up.maxsize(), 200);
  up.maxsize(Variant(u"-3"));
  EXPECT_EQ(up.maxsize(), -3);
  up.module_pic(u"2");
  EXPECT_EQ(up.module_pic(), u"2");
  up.module_pic(u"x");
  EXPECT_EQ(up.module_pic(), u"2");
  // 40000 passes as an integer but exceeds the 16-bit maximum of 32767, so it raises an error
  // where x was merely ignored.
  EXPECT_THROW(up.module_pic(u"40000"), host::ScriptError);
  up.URL(u"news/");
  EXPECT_EQ(up.up_urls(), u"news/");
  EXPECT_EQ(up.up_url(), u"news/");
  up.wm_filename1(u"a");
  up.wm_filename1(u"");
  EXPECT_EQ(up.wm_filename1(), u"a");
  // init keeps names, types and URL.
  up.filename(u"f");
  // A second init clears dir and module_pic but not the upload names, so a page that reuses an
  // object must set those again itself.
  up.init();
  EXPECT_EQ(up.filetypes(), u"jpg,gif,png");
  EXPECT_EQ(up.filename(), u"f");
  EXPECT_EQ(up.URL(), u"news/");
  EXPECT_EQ(up.dir(), u"");
  EXPECT_EQ(up.module_pic(), u"0");
}

}  // namespace
}  // namespace zelkor
