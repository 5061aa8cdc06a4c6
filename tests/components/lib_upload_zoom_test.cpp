// LIB_Upload thumbnails through both picture components: the size modes
// (sizes read back from the written files), the "only smaller" rule, the
// settings, and the debuginfo entries of each failing step.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/lib_upload.h"
#include "components/upload_fixtures.h"
#include "engine/library.h"
#include "host/page_host.h"
#include "host/picture_components.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

using Zoom = std::function<void(LIB_Upload&)>;

// The fixture sets up a temporary site with a 640 x 480 source picture and one page, and the tests
// pass that page their work as a callback. Run stores the callback, requests the page and returns
// the object the page created; Thumb builds such a callback with the usual settings around
// zoom_resize. Results are read from the object after the request and from the files on disk.
class ZoomTest : public ::testing::Test {
 protected:
  ZoomTest() {
    RegisterLibraryClasses();
    dir_.Put("site/upload/keep.txt", "");
    test::MakePicture(dir_.Path(u"site/upload/src.jpg"), 640, 480);
    site_.AddPage(u"/zoom.asp", [this](host::ScriptingContext& ctx) {
      // up_ shares ownership, so the object can be read after the page has ended. The next Run
      // puts a new object in its place, so take what you need from an earlier reference before
      // calling Run or Thumb again.
      up_ = CreatePageObject<LIB_Upload>(ctx, u"Zelkor_CMS_3.LIB_Upload");
      zoom_(*up_);
    });
  }

  // Runs the settings and zoom_resize in a page; the object stays readable.
  LIB_Upload& Run(Zoom zoom) {
    // The callback has to be stored before the request, because the page handler calls zoom_ while
    // Get is running.
    zoom_ = std::move(zoom);
    host::Visitor(site_).Get("/zoom.asp");
    return *up_;
  }

  // A thumbnail of src.jpg to the target with the module, mode and sizes.
  LIB_Upload& Thumb(int module, const Variant& mode, int16_t w, int16_t h, const char16_t* target = u"/upload/t.jpg",
                    Zoom more = nullptr) {
    // Everything is captured by value, since the lambda is kept in zoom_ after Thumb returns.
    return Run([=](LIB_Upload& up) {
      up.module_pic(host::NumText(module));
      up.zoom_filename1(u"/upload/src.jpg");
      up.zoom_filename2(target);
      up.zoom_mode(mode);
      up.zoom_width(w);
      up.zoom_height(h);
      up.isdebug = true;
      // The extra step runs after the defaults and just before zoom_resize, so it can override any
      // of them, the source name and isdebug included.
      if (more) more(up);
      up.zoom_resize();
    });
  }

  // A file that does not exist has to read as {0, 0}; the size table below uses that pair for
  // "nothing written".
  std::pair<int, int> Size(const char16_t* rel) const { return test::SizeOf(dir_.Path(rel)); }

  // dir_ has to stay declared before site_: members are initialized in this order, and the
  // initializer of site_ calls dir_.Path.
  test::TempDir dir_;
  // The site root is the "site" folder, so the page's /upload/t.jpg is site/upload/t.jpg when a
  // test looks for it through dir_.
  host::PageHost site_{{.physical_root = dir_.Path(u"site"), .extra_roots = {}}};
  Zoom zoom_;
  std::shared_ptr<LIB_Upload> up_;
};

// The source is 640 x 480. Mode 1 keeps the ratio from the width (200 * 480 / 640 = 150), mode 2
// from the height (120 * 640 / 480 = 160), and mode 3 takes both sides as given. Other modes are
// percentages: 99 gives 633.6 x 475.2, rounded to 634 x 475. A side equal to the source is already
// too large, so width 640 writes nothing.
TEST_F(ZoomTest, SizeModesWithBothComponents) {
  const struct {
    int mode;
    int16_t w, h;
    std::pair<int, int> size;  // {0, 0}: nothing written
  } cases[] = {
      {1, 200, 0, {200, 150}},  {2, 0, 120, {160, 120}},  {3, 100, 100, {100, 100}}, {50, 0, 0, {320, 240}},
      {99, 0, 0, {634, 475}},   {1, 640, 0, {0, 0}},      {1, 700, 0, {0, 0}},
      {1, 120, 480, {0, 0}},  // mode 1 also compares the height
      {2, 0, 480, {0, 0}},
  };
  for (const int module : {1, 2}) {
    for (const auto& c : cases) {
      // Without this, a case that writes nothing would read the size of the thumbnail left by the
      // case before it.
      host::DeleteFile(dir_.Path(u"site/upload/t.jpg"));
      LIB_Upload& up = Thumb(module, Variant(int32_t{c.mode}), c.w, c.h);
      const bool written = c.size.first != 0;
      EXPECT_EQ(up.zoom_true(), written) << "module " << module << " mode " << c.mode;
      EXPECT_EQ(Size(u"site/upload/t.jpg"), c.size) << "module " << module << " mode " << c.mode;
      // Declining to enlarge is no failing step, so nothing is noted although Thumb turns isdebug
      // on.
      EXPECT_EQ(up.debuginfo, u"");
    }
  }
}

TEST_F(ZoomTest, CallsThatStopEarly) {
  // Without sizes for the mode, or without names, zoom_true stays as it was.
  LIB_Upload& up = Run([](LIB_Upload& u) {
    u.module_pic(u"1");
    u.zoom_filename1(u"/upload/src.jpg");
    u.zoom_filename2(u"/upload/t.jpg");
    u.zoom_mode(1);
    u.zoom_width(100);
    u.zoom_resize();
    // This first call has to succeed: the checks that follow show that zoom_true keeps its value,
    // which needs a true value to keep.
    ASSERT_TRUE(u.zoom_true());
    for (const int mode : {1, 2, 3}) {
      u.zoom_mode(mode);
      u.zoom_width(0);
      u.zoom_height(0);
      u.zoom_resize();
      EXPECT_TRUE(u.zoom_true()) << mode;
    }
    // Width and height are still 0 from the loop, so there is no size to work from here either.
    u.zoom_mode(0);
    u.zoom_resize();
    EXPECT_TRUE(u.zoom_true());
    // module_pic 0: zoom_true becomes false and nothing more happens.
    u.module_pic(u"0");
    // Mode 50 needs no width or height, so with a component chosen this call would make a
    // thumbnail. That leaves module_pic as the reason for the false result.
    u.zoom_mode(50);
    u.zoom_resize();
    EXPECT_FALSE(u.zoom_true());
  });
  EXPECT_EQ(up.debuginfo, u"");
}

TEST_F(ZoomTest, Settings) {
  LIB_Upload& up = Run([](LIB_Upload& u) {
    EXPECT_EQ(u.zoom_filetypes(), u"jpg,jpeg");
    // The setter adds to the list instead of replacing it, which is why other tests can pass just
    // "png,gif" or "txt" and still use jpg files.
    u.zoom_filetypes(u"png");
    EXPECT_EQ(u.zoom_filetypes(), u"jpg,jpeg,png");
    EXPECT_FALSE(u.zoom_istrue());
    u.zoom_filename1(u"/upload/A.JPG");
    EXPECT_EQ(u.zoom_filetype(), u"jpg");
    // An empty name is ignored and the earlier one stays.
    u.zoom_filename1(u"");
    EXPECT_EQ(u.zoom_filename1(), u"/upload/A.JPG");
    EXPECT_FALSE(u.zoom_istrue());  // no target yet
    u.zoom_filename2(u"/upload/t.jpg");
    EXPECT_TRUE(u.zoom_istrue());
    // The target is still set, so the result turns false because bmp is not among jpg, jpeg and
    // png.
    u.zoom_filename1(u"/upload/a.bmp");
    EXPECT_FALSE(u.zoom_istrue());
    EXPECT_EQ(host::CStr(u.zoom_filenames(u"2")), u.file_server(u"/upload/t.jpg"));
    EXPECT_TRUE(u.zoom_filenames(u"3").is_empty());
  });
  EXPECT_EQ(up.zoom_filetype(), u"bmp");
}

TEST_F(ZoomTest, ModeAndQualityTakeWholeNumbersBelow100) {
  // 100, -1 and 2.5 leave mode 50 in place; 99 is taken.
  for (const Variant& ignored : {Variant(int32_t{100}), Variant(int32_t{-1}), Variant(2.5), Variant(u"x")}) {
    // Thumb sets mode 50 first and the callback then tries the other value. Had it been taken, the
    // result would no longer be half of 640 x 480.
    Thumb(1, Variant(int32_t{50}), 0, 0, u"/upload/t.jpg", [&](LIB_Upload& u) { u.zoom_mode(ignored); });
    EXPECT_EQ(Size(u"site/upload/t.jpg"), std::make_pair(320, 240)) << host::ToUtf8(host::CStr(ignored));
  }
  // Quality 100 by default; a low quality gives a smaller file, and 100
  // cannot be written back.
  Thumb(1, Variant(int32_t{50}), 0, 0, u"/upload/q100.jpg");
  Thumb(1, Variant(int32_t{50}), 0, 0, u"/upload/q5.jpg", [](LIB_Upload& u) { u.zoom_quality(Variant(int32_t{5})); });
  // Quality 5 is set first, so a file of the same length as q5.jpg shows that the later 100 was
  // ignored.
  Thumb(1, Variant(int32_t{50}), 0, 0, u"/upload/q5b.jpg", [](LIB_Upload& u) {
    u.zoom_quality(Variant(int32_t{5}));
    u.zoom_quality(Variant(int32_t{100}));
  });
  const auto q100 = host::FileSize(dir_.Path(u"site/upload/q100.jpg"));
  const auto q5 = host::FileSize(dir_.Path(u"site/upload/q5.jpg"));
  EXPECT_LT(q5 * 3, q100);
  EXPECT_EQ(host::FileSize(dir_.Path(u"site/upload/q5b.jpg")), q5);
}

// The sources are 300 x 200, so mode 1 with width 150 gives a height of 150 * 200 / 300 = 100,
// whichever component, source kind or target kind is used.
TEST_F(ZoomTest, OtherKindsBySourceContentAndTargetExtension) {
  test::MakePicture(dir_.Path(u"site/upload/p.png"), 300, 200);
  test::MakePicture(dir_.Path(u"site/upload/g.gif"), 300, 200);
  for (const int module : {1, 2}) {
    for (const char16_t* source : {u"/upload/p.png", u"/upload/g.gif"}) {
      for (const char16_t* target : {u"/upload/t.png", u"/upload/t.gif", u"/upload/t.jpeg"}) {
        LIB_Upload& up = Run([&](LIB_Upload& u) {
          u.module_pic(host::NumText(module));
          u.zoom_filetypes(u"png,gif");
          u.zoom_filename1(source);
          u.zoom_filename2(target);
          u.zoom_mode(1);
          u.zoom_width(150);
          u.zoom_resize();
        });
        EXPECT_TRUE(up.zoom_true()) << host::ToUtf8(source) << " " << host::ToUtf8(target);
        EXPECT_EQ(test::SizeOf(dir_.Path(u"site" + Text(target))), std::make_pair(150, 100));
      }
    }
  }
  // The written kind follows the target's extension.
  std::string png, gif;
  // These files come from the last round, where the source was g.gif, so t.png was converted and
  // not copied.
  host::ReadFileBytes(dir_.Path(u"site/upload/t.png"), png);
  host::ReadFileBytes(dir_.Path(u"site/upload/t.gif"), gif);
  // A PNG file starts with one byte that is no letter, so its name is found from index 1; a GIF
  // file starts with its name.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(gif.substr(0, 3), "GIF");
}

TEST_F(ZoomTest, DebugEntriesOfFailingSteps) {
  dir_.Put("site/upload/text.jpg", "not a picture");
  // A PNG header that declares 10,000 x 10,000 pixels, and nothing after it.
  dir_.Put("site/upload/bomb.jpg", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x27\x10\0\0\x27\x10", 24));
  const struct {
    const char* what;
    const char16_t* source;
    const char16_t* target;
    // The whole debuginfo text expected with module 1; the next field holds the one for module 2.
    // They differ in more than the name: when the target cannot be written, wsImage leaves two
    // entries, ErrInfo and then Process, where AspJpeg leaves one.
    const char16_t* aspjpeg;
    const char16_t* wsimage;
  } cases[] = {
      {"unreadable source", u"/upload/text.jpg", u"/upload/t.jpg",
       u"\r\nZoom.ReSize.AspJpeg.LoadPic: The file is no JPEG, PNG, GIF or BMP picture",
       u"\r\nZoom.ReSize.wsImage.LoadPic: The file is no JPEG, PNG, GIF or BMP picture"},
      {"missing source", u"/upload/none.jpg", u"/upload/t.jpg", u"\r\nZoom.ReSize.AspJpeg.LoadPic: File not found",
       u"\r\nZoom.ReSize.wsImage.LoadPic: File not found"},
      {"image bomb", u"/upload/bomb.jpg", u"/upload/t.jpg",
       u"\r\nZoom.ReSize.AspJpeg.LoadPic: The picture is larger than the host allows",
       u"\r\nZoom.ReSize.wsImage.LoadPic: The picture is larger than the host allows"},
      {"refused target", u"/upload/src.jpg", u"/upload/t.jpg.txt",
       u"\r\nZoom.ReSize.AspJpeg.Process: The target is no .jpg, .jpeg, .png or .gif file",
       u"\r\nZoom.ReSize.wsImage.ErrInfo: The target is no .jpg, .jpeg, .png or .gif file"
       u"\r\nZoom.ReSize.wsImage.Process: The target is no .jpg, .jpeg, .png or .gif file"},
      {"target folder missing", u"/upload/src.jpg", u"/upload/none/t.jpg",
       u"\r\nZoom.ReSize.AspJpeg.Process: Path not found",
       u"\r\nZoom.ReSize.wsImage.ErrInfo: Path not found\r\nZoom.ReSize.wsImage.Process: Path not found"},
  };
  for (const auto& c : cases) {
    for (const int module : {1, 2}) {
      LIB_Upload& up = Thumb(module, Variant(int32_t{1}), 100, 0, c.target, [&](LIB_Upload& u) {
        u.zoom_filename1(c.source);
        // With txt in the list, the list cannot be what stops the .txt target, so the refusal
        // comes from the component.
        u.zoom_filetypes(u"txt");
      });
      EXPECT_FALSE(up.zoom_true()) << c.what;
      EXPECT_EQ(up.debuginfo, module == 1 ? c.aspjpeg : c.wsimage) << c.what << " " << module;
    }
  }
  EXPECT_EQ(dir_.Entries("site/upload"),
            (std::vector<std::string>{"bomb.jpg", "keep.txt", "src.jpg", "text.jpg"}));  // no partial file
  // Without isdebug nothing is noted.
  LIB_Upload& quiet = Thumb(1, Variant(int32_t{1}), 100, 0, u"/upload/t.jpg", [](LIB_Upload& u) {
    u.zoom_filename1(u"/upload/text.jpg");
    u.isdebug = false;
  });
  EXPECT_EQ(quiet.debuginfo, u"");
}

TEST_F(ZoomTest, PixelLimitOfTheHost) {
  const int64_t limit = host::MaxPicturePixels();
  // src.jpg has 640 * 480 = 307,200 pixels, one more than this limit. The limit belongs to the
  // host and not to the fixture, so it is put back right after the call, before anything is
  // checked.
  host::SetMaxPicturePixels(640 * 480 - 1);
  LIB_Upload& up = Thumb(1, Variant(int32_t{1}), 100, 0);
  host::SetMaxPicturePixels(limit);
  EXPECT_FALSE(up.zoom_true());
  EXPECT_EQ(up.debuginfo, u"\r\nZoom.ReSize.AspJpeg.LoadPic: The picture is larger than the host allows");
  // A side over 16 bits is refused whatever the pixel count.
  std::string sof = std::string("\xff\xd8\xff\xc0\x00\x11\x08\x00\x01\x9c\x40\x03", 12) + std::string(20, '\0');
  int32_t w = 0, h = 0;
  // The header itself can be read, so the refusal below is about the size. The picture has only
  // 40,000 pixels, but its width is above 32,767, the largest value of a signed 16-bit number.
  ASSERT_TRUE(host::PictureSize(sof, w, h));
  EXPECT_EQ(w, 40000);
  EXPECT_EQ(h, 1);
  dir_.Put("site/upload/wide.jpg", sof);
  EXPECT_EQ(Thumb(2, Variant(int32_t{1}), 100, 0, u"/upload/t.jpg",
                  [](LIB_Upload& u) { u.zoom_filename1(u"/upload/wide.jpg"); })
                .debuginfo,
            u"\r\nZoom.ReSize.wsImage.LoadPic: The picture is larger than the host allows");
}

// A component that reports a picture 70,000 pixels wide.
struct WideJpeg : host::JpegPicture {
  // Only the reported width is changed. src.jpg still loads as usual, so the error appears at the
  // Size step and not at LoadPic.
  int32_t OriginalWidth() const override { return 70000; }
};

TEST_F(ZoomTest, ASideOver16BitsIsOverflow) {
  // 70,000 cut to 16 bits would read as 4,464: the side raises Overflow
  // instead and no thumbnail is made.
  host::RegisterClass(u"Persits.Jpeg", [] { return std::make_shared<WideJpeg>(); });
  LIB_Upload& up = Thumb(1, Variant(int32_t{1}), 100, 0);
  // Class registrations outlive the fixture, so the real components are registered again before
  // the checks; otherwise later tests would get WideJpeg.
  host::RegisterPictureComponents();
  EXPECT_FALSE(up.zoom_true());
  EXPECT_EQ(up.debuginfo, u"\r\nZoom.ReSize.AspJpeg.Size: Overflow");
  EXPECT_FALSE(dir_.Exists("site/upload/t.jpg"));
}

TEST_F(ZoomTest, MissingComponents) {
  // A factory that returns a null pointer stands for a component that is not installed, and
  // creating it has to fail with the usual ActiveX error.
  host::RegisterClass(u"Persits.Jpeg", [] { return std::shared_ptr<host::Object>(); });
  host::RegisterClass(u"wsImage.Resize", [] { return std::shared_ptr<host::Object>(); });
  LIB_Upload& a = Thumb(1, Variant(int32_t{1}), 100, 0);
  // The text is copied now because the next Thumb replaces the object that a refers to.
  const Text a_info = a.debuginfo;
  LIB_Upload& w = Thumb(2, Variant(int32_t{1}), 100, 0);
  const Text w_info = w.debuginfo;
  host::RegisterPictureComponents();
  EXPECT_EQ(a_info, u"\r\nZoom.ReSize.AspJpeg.Create: ActiveX component can't create object");
  EXPECT_EQ(w_info, u"\r\nZoom.ReSize.wsImage.Create: ActiveX component can't create object");
}

// Width and height differ, so swapped sides would show. The second half passes headers that are
// cut off: "GIF89a\x01" ends after the first of the two width bytes, and the result has to be
// false instead of a size read past the end.
TEST(PictureSize, HeadersOfEachKind) {
  test::TempDir dir;
  for (const char16_t* name : {u"a.jpg", u"a.png", u"a.gif", u"a.bmp"}) {
    test::MakePicture(dir.Path(name), 37, 21);
    EXPECT_EQ(test::SizeOf(dir.Path(name)), std::make_pair(37, 21)) << host::ToUtf8(name);
  }
  int32_t w = 0, h = 0;
  EXPECT_FALSE(host::PictureSize("", w, h));
  EXPECT_FALSE(host::PictureSize("\xff\xd8\xff", w, h));
  EXPECT_FALSE(host::PictureSize("GIF89a\x01", w, h));
  EXPECT_FALSE(host::PictureSize("plain text", w, h));
}

}  // namespace
}  // namespace zelkor
