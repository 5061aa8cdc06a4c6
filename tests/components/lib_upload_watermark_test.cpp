// LIB_Upload watermarks through both picture components, read from the
// written pixels: placement, the one-run mark, field counts, the frame,
// background, shadow and bold of text marks, picture marks with opacity,
// the debuginfo entries of each failing step, and the after-upload step.
#include <gd.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/lib_upload.h"
#include "components/upload_fixtures.h"
#include "engine/library.h"
#include "host/page_host.h"
#include "host/picture_components.h"
#include "host/random_source.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

using Mark = std::function<void(LIB_Upload&)>;

// Both the colour of the plain test picture and the background that InkOf skips.
constexpr int kWhite = 0xFFFFFF;

// A w x h PNG (or another kind by the extension) of one colour.
void Plain(const Text& path, int w, int h, int rgb) {
  // A true-colour image keeps the exact RGB value in a PNG, which the pixel comparisons rely on. A
  // JPEG is lossy, so tests on one compare file sizes instead.
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, gdTrueColor(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
  int size = 0;
  // gd allocates the encoded bytes. They are copied into a string with their length, since they
  // can contain zeros, and then released with gdFree.
  void* bytes = host::EndsWith(path, u".jpg") ? gdImageJpegPtr(im, &size, 95) : gdImagePngPtr(im, &size);
  host::WriteFileBytes(path, std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
  gdFree(bytes);
  gdImageDestroy(im);
}

// A PNG file's pixels (no picture when it cannot be read).
struct Picture {
  // The shared owner destroys the image with the last copy, so a Picture can be returned and
  // assigned freely. im is a plain view of it and stays null when the file is missing or is no
  // PNG.
  explicit Picture(const Text& path) {
    std::string bytes;
    if (host::ReadFileBytes(path, bytes)) {
      gdImagePtr p = gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), bytes.data());
      if (p) owner.reset(p, gdImageDestroy);
    }
    im = owner.get();
  }
  // The mask removes gd's alpha bits, so results compare directly with 0xRRGGBB values. im must be
  // set.
  int At(int x, int y) const { return gdImageGetTrueColorPixel(im, x, y) & 0xFFFFFF; }
  std::shared_ptr<gdImage> owner;
  gdImagePtr im = nullptr;
};

// The box of pixels that differ from the background, and their number.
struct Ink {
  // With x1 and y1 at -1, an untouched picture measures 0 by 0 instead of 1 by 1.
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1, count = 0;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Ink InkOf(const Picture& p, int background, int from_x = 0, int from_y = 0) {
  Ink ink;
  // A file that was not written gives an empty box, so the test fails on numbers rather than on a
  // null image.
  if (!p.im) return ink;
  for (int y = from_y; y < gdImageSY(p.im); ++y) {
    for (int x = from_x; x < gdImageSX(p.im); ++x) {
      if (p.At(x, y) == background) continue;
      // The first differing pixel sets the whole box. Otherwise the initial zeros would hold x0
      // and y0 at the corner.
      if (ink.count++ == 0) {
        ink.x0 = ink.x1 = x;
        ink.y0 = ink.y1 = y;
      }
      ink.x0 = std::min(ink.x0, x);
      ink.x1 = std::max(ink.x1, x);
      ink.y0 = std::min(ink.y0, y);
      ink.y1 = std::max(ink.y1, y);
    }
  }
  return ink;
}

// Works only on colours without alpha bits, as At returns them.
int Red(int c) { return c >> 16; }
int Green(int c) { return (c >> 8) & 0xFF; }
int Blue(int c) { return c & 0xFF; }

// A random source that plays one fraction.
struct Fixed : host::RandomSource {
  explicit Fixed(float v) : value(v) {}
  float Next() override { return value; }
  float value;
};

// The page runs whatever function mark_ holds at the time. Draw supplies complete settings with a
// visible result, a test changes the one it is about, and the written out.png is then measured.
class WatermarkTest : public ::testing::Test {
 protected:
  WatermarkTest() {
    RegisterLibraryClasses();
    dir_.Put("site/upload/keep.txt", "");
    // The mark is 39 x 20, the same size that the text abc is measured as, so picture and text
    // marks share their expected positions.
    Plain(dir_.Path(u"site/upload/pic.png"), 400, 300, kWhite);
    Plain(dir_.Path(u"site/upload/mark.png"), 39, 20, 0xFF0000);
    site_.AddPage(u"/wm.asp", [this](host::ScriptingContext& ctx) {
      up_ = CreatePageObject<LIB_Upload>(ctx, u"Zelkor_CMS_3.LIB_Upload");
      mark_(*up_);
    });
  }

  // Runs the settings in a page; the object stays readable.
  LIB_Upload& Run(Mark mark) {
    // The response is not examined. Tests judge by the written file, debuginfo and the object's
    // state.
    mark_ = std::move(mark);
    host::Visitor(site_).Get("/wm.asp");
    return *up_;
  }

  // A mark of the type from /upload/pic.png into /upload/out.png.
  LIB_Upload& Draw(int module, const char16_t* type, Mark more = nullptr) {
    // Without the deletion, a run that draws nothing would be judged by the file of the run
    // before.
    host::DeleteFile(dir_.Path(u"site/upload/out.png"));
    return Run([=](LIB_Upload& up) {
      up.module_pic(host::NumText(module));
      up.wm_filetypes(u"png");
      up.wm_filename1(u"/upload/pic.png");
      // A separate target keeps pic.png unmarked, so repeated runs start from the same pixels.
      up.wm_filename2(u"/upload/out.png");
      up.wm_type(type);
      // The four fields are the mark's path, the colour to leave out, the tolerance for that
      // colour and the opacity in percent.
      up.wm_pic_data(u"/upload/mark.png,ffffff,0,100");
      // Eleven fields are required. By position from 0, the font family is 2, the colour 3, bold
      // 4, underline 6, the background 7, the shadow colour 8 and its offsets 9 and 10. Empty
      // colours switch background and shadow off.
      up.wm_txt_data(u"abc,0,,000000,0,0,0,,,0,0");
      // The frame's four fields are colour, pen width, distance from the edge and fill. Width 0
      // still draws a one-pixel line.
      up.wm_bar_data(u"000000,0,1,0");
      up.isdebug = true;
      // The test's settings come after the defaults and before the single watermark call, so they
      // replace what they touch.
      if (more) more(up);
      up.watermark();
    });
  }

  Picture Out() const { return Picture(dir_.Path(u"site/upload/out.png")); }
  bool Written() const { return dir_.Exists("site/upload/out.png"); }

  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.Path(u"site"), .extra_roots = {}}};
  Mark mark_;
  std::shared_ptr<LIB_Upload> up_;
};

TEST_F(WatermarkTest, PicturePlacementFromPixels) {
  // Picture 400 x 300, mark 39 x 20, margins 20; the centre's 180.5 goes to
  // the even 180.
  const struct {
    // The far edges are 400 - 39 - 20 = 341 and 300 - 20 - 20 = 260. The centre is (400 - 39) / 2
    // = 180.5 and (300 - 20) / 2 = 140. Place 9 is not a corner and falls back to the centre.
    int place;
    int x, y;
  } cases[] = {{1, 20, 20}, {2, 341, 20}, {3, 20, 260}, {4, 341, 260}, {0, 180, 140}, {9, 180, 140}};
  // Module 1 draws through AspJpeg and 2 through wsImage.
  for (const int module : {1, 2}) {
    for (const auto& c : cases) {
      LIB_Upload& up = Draw(module, u"pic", [&](LIB_Upload& u) { u.wm_place(Variant(int32_t{c.place})); });
      const Ink ink = InkOf(Out(), kWhite);
      // A count of 39 * 20 inside a box of that size means a solid mark and no other changed
      // pixel.
      EXPECT_EQ(std::make_tuple(ink.x0, ink.y0, ink.width(), ink.height(), ink.count),
                std::make_tuple(c.x, c.y, 39, 20, 39 * 20))
          << "module " << module << " place " << c.place;
      EXPECT_EQ(Out().At(c.x, c.y), 0xFF0000);
      EXPECT_TRUE(up.wm_true());
      EXPECT_EQ(up.debuginfo, u"");
    }
  }
}

TEST_F(WatermarkTest, MarginsAndTheTooSmallRule) {
  // The mark needs its size plus 20 pixels on each side.
  const struct {
    // 39 + 40 = 79 and 20 + 40 = 60 are the smallest sides that fit. One pixel less on either side
    // must stop the drawing.
    int w, h;
    bool fits;
  } cases[] = {{79, 60, true}, {78, 60, false}, {79, 59, false}};
  for (const int module : {1, 2}) {
    for (const auto& c : cases) {
      Plain(dir_.Path(u"site/upload/pic.png"), c.w, c.h, kWhite);
      LIB_Upload& up = Draw(module, u"pic", [](LIB_Upload& u) { u.wm_place(Variant(int32_t{4})); });
      EXPECT_EQ(up.wm_true(), c.fits) << c.w << " x " << c.h;
      // A mark that does not fit leaves no file at all, not an unmarked copy.
      EXPECT_EQ(Written(), c.fits);
      if (c.fits) {
        const Ink ink = InkOf(Out(), kWhite);
        // At the smallest size the bottom-right place is also the top-left one: 79 - 39 - 20 = 20
        // and 60 - 20 - 20 = 20.
        EXPECT_EQ(std::make_pair(ink.x0, ink.y0), std::make_pair(20, 20));
      }
    }
    // A page that forces wm_true draws where placement last left the mark:
    // (0, 0) on a fresh object.
    Plain(dir_.Path(u"site/upload/pic.png"), 50, 30, kWhite);
    // The picture is 50 x 30, too small for the margins, but it still holds the whole mark, so the
    // full 39 x 20 can be measured.
    Draw(module, u"pic", [](LIB_Upload& u) { u.wm_true(true); });
    const Ink ink = InkOf(Out(), kWhite);
    EXPECT_EQ(std::make_tuple(ink.x0, ink.y0, ink.width(), ink.height()), std::make_tuple(0, 0, 39, 20));
  }
}

TEST_F(WatermarkTest, RandomPlaceUnderAFixedGenerator) {
  // Four outcomes: the centre, top-left, top-right and bottom-left.
  const struct {
    // The outcome is the whole part of r * 4: 0.3 gives 1, 0.5 gives 2 and 0.99 gives 3.
    // Bottom-right is never drawn at random.
    float r;
    int x, y;
  } cases[] = {{0.0f, 180, 140}, {0.3f, 20, 20}, {0.5f, 341, 20}, {0.99f, 20, 260}};
  for (const auto& c : cases) {
    host::ScopedRandomSource scope(std::make_shared<Fixed>(c.r));
    Draw(1, u"pic");  // wm_place 5 after init
    const Ink ink = InkOf(Out(), kWhite);
    EXPECT_EQ(std::make_pair(ink.x0, ink.y0), std::make_pair(c.x, c.y)) << c.r;
  }
}

TEST_F(WatermarkTest, OpacityAndTransparentColour) {
  const struct {
    const char16_t* data;
    // Half opacity mixes red with white to FF8080. Opacities outside 0 to 100 show nothing. The
    // mark's FF0000 differs from fa0505 by 5 in each channel, so tolerance 5 would cover it and 4
    // would not.
    int colour;  // of the mark's first pixel after drawing
  } cases[] = {
      {u"/upload/mark.png,ffffff,0,100", 0xFF0000}, {u"/upload/mark.png,ffffff,0,50", 0xFF8080},
      {u"/upload/mark.png,ffffff,0,150", kWhite},   {u"/upload/mark.png,ffffff,0,-5", kWhite},
      {u"/upload/mark.png,ff0000,0,100", kWhite},  // the mark's colour is left out
      {u"/upload/mark.png,fa0505,5,100", 0xFF0000}, {u"/upload/mark.png,fa0505,4,100", 0xFF0000},
  };
  for (const int module : {1, 2}) {
    for (const auto& c : cases) {
      Draw(module, u"pic", [&](LIB_Upload& u) {
        u.wm_place(Variant(int32_t{1}));
        u.wm_pic_data(c.data);
      });
      const int at = Out().At(20, 20);
      // wsImage leaves out the exact colour only.
      const bool within = module == 1 && host::ToUtf8(c.data).find(",fa0505,5,") != std::string::npos;
      const int want = within ? kWhite : c.colour;
      // One step of difference is allowed because half of 255 can round to 127 or 128.
      EXPECT_NEAR(Red(at), Red(want), 1) << "module " << module << " " << host::ToUtf8(c.data);
      EXPECT_NEAR(Green(at), Green(want), 1) << "module " << module << " " << host::ToUtf8(c.data);
      EXPECT_NEAR(Blue(at), Blue(want), 1) << "module " << module << " " << host::ToUtf8(c.data);
    }
  }
}

TEST_F(WatermarkTest, TextMarksDrawAtThePlacedPosition) {
  // "abc" is measured as 39 x 20.
  const struct {
    int place;
    int x, y;
  } cases[] = {{1, 20, 20}, {4, 341, 260}, {0, 180, 140}};
  for (const int module : {1, 2}) {
    for (const auto& c : cases) {
      LIB_Upload& up = Draw(module, u"txt", [&](LIB_Upload& u) {
        u.wm_place(Variant(int32_t{c.place}));
        // A colour that is not six characters long switches the frame off. Its lines would
        // otherwise count as ink and stretch the box.
        u.wm_bar_data(u"fff,0,1,0");  // no frame
      });
      ASSERT_EQ(up.debuginfo, u"");
      const Ink ink = InkOf(Out(), kWhite);
      EXPECT_GT(ink.count, 50) << module;
      // Glyphs do not begin exactly at the edge of their measured box, hence the one pixel of
      // slack.
      EXPECT_NEAR(ink.x0, c.x, 1) << "module " << module << " place " << c.place;
      EXPECT_NEAR(ink.y0, c.y, 1) << "module " << module << " place " << c.place;
      EXPECT_LE(ink.width(), 45);
      EXPECT_LE(ink.height(), 22);
    }
  }
}

TEST_F(WatermarkTest, FrameOfTheTextMark) {
  // The default frame: a black one-pixel line 1 pixel in from the edges.
  Draw(1, u"txt");
  Picture p = Out();
  EXPECT_EQ(p.At(0, 0), kWhite);
  // The far lines lie at 400 - 1 - 1 = 398 and 300 - 1 - 1 = 298. Corners and side middles are
  // probed. The text keeps 20 pixels away, so a black pixel here can only be the frame.
  for (const auto& [x, y] : {std::pair{1, 1}, {398, 298}, {1, 150}, {398, 150}, {200, 1}, {200, 298}}) {
    EXPECT_EQ(p.At(x, y), 0) << x << "," << y;
  }
  // White directly inside the line shows that it is one pixel wide and that the frame is not
  // filled.
  EXPECT_EQ(p.At(2, 150), kWhite);
  EXPECT_EQ(p.At(399, 299), kWhite);
  // A three-character colour: no frame. wsImage draws none either.
  Draw(1, u"txt", [](LIB_Upload& u) { u.wm_bar_data(u"fff,0,1,0"); });
  EXPECT_EQ(Out().At(1, 1), kWhite);
  Draw(2, u"txt");
  EXPECT_EQ(Out().At(1, 1), kWhite);
  // A 3-pixel green pen 10 in, filled with the brush (black).
  Draw(1, u"txt", [](LIB_Upload& u) { u.wm_bar_data(u"00FF00,3,10,1"); });
  p = Out();
  EXPECT_EQ(p.At(9, 9), kWhite);
  // The pen covers columns 10 to 12, so 13 is the first filled one. On the far side the last green
  // pixel is 400 - 1 - 10 = 389 across and 300 - 1 - 10 = 289 down.
  EXPECT_EQ(p.At(10, 10), 0x00FF00);
  EXPECT_EQ(p.At(12, 150), 0x00FF00);
  EXPECT_EQ(p.At(13, 150), 0);
  EXPECT_EQ(p.At(389, 289), 0x00FF00);
  EXPECT_EQ(p.At(390, 290), kWhite);
  EXPECT_EQ(p.At(200, 200), 0);
}

TEST_F(WatermarkTest, BackgroundShadowBoldAndColours) {
  // Every call places its text at the top left without a frame, so ink boxes from different calls
  // can be compared edge by edge.
  const auto draw = [&](const char16_t* txt, int module = 1) {
    Draw(module, u"txt", [&](LIB_Upload& u) {
      u.wm_place(Variant(int32_t{1}));
      u.wm_bar_data(u"fff,0,1,0");
      u.wm_txt_data(txt);
    });
    return InkOf(Out(), kWhite);
  };
  // Reads the last written picture once and counts the pixels that pass the test, whatever their
  // position.
  const auto count = [&](auto test) {
    Picture p = Out();
    int n = 0;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 400; ++x) n += test(p.At(x, y)) ? 1 : 0;
    }
    return n;
  };
  // RRGGBB: FF0000 is red.
  draw(u"Mark,20,,FF0000,0,0,0,,,0,0");
  // Only pure red counts. Smoothed edges mix with white and are left out, so the bound is low.
  EXPECT_GT(count([](int c) { return c == 0xFF0000; }), 20);
  // The background fills the text's box.
  const Ink plain = draw(u"Mark,20,,000000,0,0,0,,,0,0");
  const Ink boxed = draw(u"Mark,20,,000000,0,0,0,FFFF00,,0,0");
  // The letters cover part of the yellow, so a third of the plain text's box is asked for instead
  // of all of it.
  EXPECT_GT(count([](int c) { return c == 0xFFFF00; }), plain.width() * plain.height() / 3);
  EXPECT_NEAR(boxed.x0, plain.x0, 1);
  // The shadow lies 3 pixels right and below, under the text.
  draw(u"Mark,20,,FF0000,0,0,0,,0000FF,3,3");
  // Despite its name this box covers all ink, red and blue together. The text's right and bottom
  // edges lie 3 pixels short of the shadow's, so the shadow alone sets x1 and y1.
  const Ink blue = InkOf(Out(), kWhite, 0, 0);
  EXPECT_GT(count([](int c) { return c == 0x0000FF; }), 20);
  EXPECT_NEAR(blue.x1, plain.x1 + 3, 1);
  EXPECT_NEAR(blue.y1, plain.y1 + 3, 1);
  // Bold and underlined take more ink; both components draw bold.
  for (const int module : {1, 2}) {
    const int regular = draw(u"Mark,20,,000000,0,0,0,,,0,0", module).count;
    const int bold = draw(u"Mark,20,,000000,1,0,0,,,0,0", module).count;
    // A quarter more ink is required, so that small drawing differences cannot pass as bold.
    EXPECT_GT(bold, regular * 5 / 4) << module;
  }
  const Ink underlined = draw(u"Mark,20,,000000,0,0,1,,,0,0");
  // The line lies below the letters, so it moves the bottom edge of the ink.
  EXPECT_GT(underlined.y1, plain.y1);
  // A three-character colour is white: on white nothing shows.
  EXPECT_EQ(draw(u"Mark,20,,abc,0,0,0,,,0,0").count, 0);
}

TEST_F(WatermarkTest, ChineseTextFindsAFontThatHasIt) {
  // With a family that lacks the characters, the font that has them is
  // taken: the same pixels as naming it.
  std::string named, other;
  for (const char16_t* family : {u"WenQuanYi Micro Hei", u"DejaVu Sans"}) {
    Draw(1, u"txt", [&](LIB_Upload& u) {
      u.wm_place(Variant(int32_t{1}));
      u.wm_bar_data(u"fff,0,1,0");
      u.wm_txt_data(u"\u6c34\u5370,20," + Text(family) + u",000000,0,0,0,,,0,0");
    });
    // The first pass finds named empty and fills it, the second fills other. The family that has
    // the characters must therefore come first in the loop.
    host::ReadFileBytes(dir_.Path(u"site/upload/out.png"), named.empty() ? named : other);
  }
  // Two pictures without any text would also be equal, so ink is required before the comparison
  // means something.
  EXPECT_GT(InkOf(Out(), kWhite).count, 50);
  EXPECT_EQ(named, other);
}

TEST_F(WatermarkTest, OneRunAndFieldCounts) {
  // Each setup spoils one setting. watermark then runs on it, the settings are repaired, and Draw
  // calls watermark a second time, which must not draw either.
  const struct {
    const char* what;
    Mark setup;
  } nothing[] = {
      {"frame with 3 fields", [](LIB_Upload& u) { u.wm_bar_data(u"000000,0,1"); }},
      {"text with 10 fields", [](LIB_Upload& u) { u.wm_txt_data(u"abc,0,,000000,0,0,0,,,0"); }},
      {"text with 12 fields", [](LIB_Upload& u) { u.wm_txt_data(u"abc,0,,000000,0,0,0,,,0,0,0"); }},
      {"empty text", [](LIB_Upload& u) { u.wm_txt_data(u",0,,000000,0,0,0,,,0,0"); }},
      {"the stored seven-field text", [](LIB_Upload& u) { u.wm_txt_data(u"WaterMark Context,0,,0,0,0,000000"); }},
      {"other type", [](LIB_Upload& u) { u.wm_type(u"bar"); }},
      {"type not listed", [](LIB_Upload& u) { u.wm_filename1(u"/upload/pic.gif"); }},
      {"module 0", [](LIB_Upload& u) { u.module_pic(u"0"); }},
  };
  for (const auto& c : nothing) {
    LIB_Upload& up = Draw(1, u"txt", [&](LIB_Upload& u) {
      c.setup(u);
      u.watermark();
      // Fixing the data draws nothing: the first call used up the run (or
      // stopped before it, the type still refused).
      u.wm_bar_data(u"000000,0,1,0");
      u.wm_txt_data(u"abc,0,,000000,0,0,0,,,0,0");
      u.wm_type(u"txt");
      u.module_pic(u"1");
    });
    EXPECT_FALSE(Written()) << c.what;
    // These cases end silently: debuginfo stays empty although isdebug is on. Entries are kept for
    // steps that were tried and failed.
    EXPECT_EQ(up.debuginfo, u"") << c.what;
  }
  // Picture data with 3 fields, or no mark path.
  for (const char16_t* data : {u"/upload/mark.png,ffffff,100", u",ffffff,0,100"}) {
    Draw(2, u"pic", [&](LIB_Upload& u) { u.wm_pic_data(data); });
    EXPECT_FALSE(Written()) << host::ToUtf8(data);
  }
  // TXT draws as txt does; a second call after new settings does nothing.
  Draw(1, u"TXT", [this](LIB_Upload& u) {
    // This call draws, and the file is deleted straight after it. Draw's own call follows with
    // changed settings, so a file found at the end would come from a second run.
    u.watermark();
    EXPECT_TRUE(Written());
    host::DeleteFile(u.wm_filenames(2));
    u.wm_type(u"pic");
  });
  EXPECT_FALSE(Written());
  // The default text data draws "WaterMark Context" in white.
  Plain(dir_.Path(u"site/upload/pic.png"), 400, 300, 0);
  Draw(1, u"txt", [](LIB_Upload& u) {
    // init restores the default text data that Draw had overwritten. The settings it clears are
    // given again below. The two file names are not, so the drawing also relies on init keeping
    // them.
    u.init();
    u.module_pic(u"1");
    u.wm_filetypes(u"png");
    u.wm_type(u"txt");
    u.wm_bar_data(u"fff,0,1,0");
    u.wm_place(Variant(int32_t{1}));
  });
  const Ink ink = InkOf(Out(), 0);
  EXPECT_GT(ink.width(), 120);
  int white = 0;
  const Picture p = Out();
  // Counting inside the ink box shows that the letters reach pure white and not only the grey of
  // smoothed edges.
  for (int y = ink.y0; y <= ink.y1; ++y) {
    for (int x = ink.x0; x <= ink.x1; ++x) white += p.At(x, y) == kWhite ? 1 : 0;
  }
  EXPECT_GT(white, 50);
}

TEST_F(WatermarkTest, Settings) {
  // The checks sit inside the page because file_server needs a running request to map a path.
  LIB_Upload& up = Run([](LIB_Upload& u) {
    EXPECT_EQ(u.wm_filetypes(), u"jpg,jpeg");
    u.wm_filetypes(u"png,,gif");
    EXPECT_EQ(u.wm_filetypes(), u"jpg,jpeg,png,gif");
    // True only once both the source and the target have a name. Refused empty text does not count
    // as one.
    EXPECT_FALSE(u.wm_istrue());
    u.wm_filename1(u"/upload/A.PNG");
    EXPECT_EQ(u.wm_filetype(), u"png");
    u.wm_filename1(u"");
    EXPECT_EQ(u.wm_filename1(), u"/upload/A.PNG");
    EXPECT_FALSE(u.wm_istrue());
    u.wm_filename2(u"/upload/b.png");
    EXPECT_TRUE(u.wm_istrue());
    EXPECT_EQ(u.wm_filenames(2), u.file_server(u"/upload/b.png"));
    // An index that names no file gives empty text instead of an error.
    EXPECT_EQ(u.wm_filenames(0), u"");
    // is_int refusals are ignored; out of range raises Overflow.
    for (const Variant& v : {Variant(u"x"), Variant(2.5), Variant(u" 3")}) {
      EXPECT_NO_THROW(u.wm_place(v));
      EXPECT_NO_THROW(u.wm_width(v));
      EXPECT_NO_THROW(u.wm_rotation(v));
    }
    // Tells Overflow from other script errors, which return false just as no error does. The
    // settings below have to fail with exactly this number.
    const auto overflow = [](auto set) {
      try {
        set();
      } catch (const host::ScriptError& e) {
        return e.number() == host::kOverflow;
      }
      return false;
    };
    // The place is a byte, 0 to 255, while width, height and rotation are 16-bit, -32768 to 32767.
    // The values here are the nearest ones outside, and -32768 below is still accepted.
    EXPECT_TRUE(overflow([&] { u.wm_place(Variant(int32_t{256})); }));
    EXPECT_TRUE(overflow([&] { u.wm_place(Variant(int32_t{-1})); }));
    EXPECT_TRUE(overflow([&] { u.wm_width(Variant(int32_t{32768})); }));
    EXPECT_TRUE(overflow([&] { u.wm_height(Variant(int32_t{-32769})); }));
    EXPECT_TRUE(overflow([&] { u.wm_rotation(Variant(u"40000")); }));
    EXPECT_NO_THROW(u.wm_quality(Variant(int32_t{100})));
    EXPECT_NO_THROW(u.wm_width(Variant(int32_t{-32768})));
  });
  EXPECT_FALSE(up.wm_true());
}

TEST_F(WatermarkTest, QualityReachesTheWrittenJpeg) {
  // jpg is among the default watermark types, so this test does not call wm_filetypes.
  Plain(dir_.Path(u"site/upload/pic.jpg"), 400, 300, 0x808080);
  int64_t sizes[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    Run([&](LIB_Upload& u) {
      u.module_pic(u"1");
      u.wm_filename1(u"/upload/pic.jpg");
      u.wm_filename2(i == 0 ? u"/upload/q100.jpg" : u"/upload/q5.jpg");
      u.wm_type(u"txt");
      u.wm_txt_data(u"quality,20,,FF0000,0,0,0,,,0,0");
      // The first run keeps the default quality, and only the second lowers it.
      if (i == 1) u.wm_quality(Variant(int32_t{5}));
      u.watermark();
    });
    sizes[i] = host::FileSize(dir_.Path(i == 0 ? u"site/upload/q100.jpg" : u"site/upload/q5.jpg"));
  }
  // A missing second file must not win the size comparison below.
  EXPECT_GT(sizes[1], 0);
  EXPECT_LT(sizes[1] * 2, sizes[0]);
}

TEST_F(WatermarkTest, DebugEntriesAtEachFailurePoint) {
  dir_.Put("site/upload/text.png", "not a picture");
  // An entry is a line break, the mark type, the component, the step and the error text. AspJpeg
  // notes a failed drawing once, wsImage twice, as ErrInfo and then Process. LoadSoucePic is
  // spelled as the component writes it. The frame colour row is empty for wsImage, which draws no
  // frame and so never reads that colour.
  const struct {
    const char* what;
    const char16_t* type;
    Mark setup;
    const char16_t* aspjpeg;
    const char16_t* wsimage;
  } cases[] = {
      {"text: missing picture", u"txt", [](LIB_Upload& u) { u.wm_filename1(u"/upload/none.png"); },
       u"\r\nWM.Txt.AspJpeg.LoadPic: File not found", u"\r\nWM.Txt.wsImage.LoadPic: File not found"},
      {"text: unreadable picture", u"txt", [](LIB_Upload& u) { u.wm_filename1(u"/upload/text.png"); },
       u"\r\nWM.Txt.AspJpeg.LoadPic: The file is no JPEG, PNG, GIF or BMP picture",
       u"\r\nWM.Txt.wsImage.LoadPic: The file is no JPEG, PNG, GIF or BMP picture"},
      {"text: target folder missing", u"txt", [](LIB_Upload& u) { u.wm_filename2(u"/upload/none/out.png"); },
       u"\r\nWM.Txt.AspJpeg.Process: Path not found",
       u"\r\nWM.Txt.wsImage.ErrInfo: Path not found\r\nWM.Txt.wsImage.Process: Path not found"},
      {"text: refused target", u"txt", [](LIB_Upload& u) { u.wm_filename2(u"/upload/out.bmp"); },
       u"\r\nWM.Txt.AspJpeg.Process: The target is no .jpg, .jpeg, .png or .gif file",
       u"\r\nWM.Txt.wsImage.ErrInfo: The target is no .jpg, .jpeg, .png or .gif file"
       u"\r\nWM.Txt.wsImage.Process: The target is no .jpg, .jpeg, .png or .gif file"},
      {"text: colour not hex", u"txt", [](LIB_Upload& u) { u.wm_txt_data(u"abc,0,,zzzzzz,0,0,0,,,0,0"); },
       u"\r\nWM.Txt.AspJpeg.Process: Type mismatch",
       u"\r\nWM.Txt.wsImage.ErrInfo: Type mismatch\r\nWM.Txt.wsImage.Process: Type mismatch"},
      {"text: frame colour not hex", u"txt", [](LIB_Upload& u) { u.wm_bar_data(u"00GG00,1,1,0"); },
       u"\r\nWM.Txt.AspJpeg.Process: Type mismatch", u""},
      {"picture: missing picture", u"pic", [](LIB_Upload& u) { u.wm_filename1(u"/upload/none.png"); },
       u"\r\nWM.Pic.AspJpeg.LoadPic: File not found", u"\r\nWM.Pic.wsImage.LoadPic: File not found"},
      {"picture: missing mark", u"pic", [](LIB_Upload& u) { u.wm_pic_data(u"/upload/none.png,ffffff,0,100"); },
       u"\r\nWM.Pic.AspJpeg.LoadSoucePic: File not found", u"\r\nWM.Pic.wsImage.LoadSoucePic: File not found"},
      {"picture: target folder missing", u"pic", [](LIB_Upload& u) { u.wm_filename2(u"/upload/none/out.png"); },
       u"\r\nWM.Pic.AspJpeg.Process: Path not found",
       u"\r\nWM.Pic.wsImage.ErrInfo: Path not found\r\nWM.Pic.wsImage.Process: Path not found"},
      {"picture: colour not hex", u"pic", [](LIB_Upload& u) { u.wm_pic_data(u"/upload/mark.png,xyzxyz,0,100"); },
       u"\r\nWM.Pic.AspJpeg.Process: Type mismatch",
       u"\r\nWM.Pic.wsImage.ErrInfo: Type mismatch\r\nWM.Pic.wsImage.Process: Type mismatch"},
  };
  for (const auto& c : cases) {
    for (const int module : {1, 2}) {
      LIB_Upload& up = Draw(module, c.type, c.setup);
      EXPECT_EQ(up.debuginfo, module == 1 ? c.aspjpeg : c.wsimage) << c.what << ", module " << module;
      // An empty debuginfo means that the drawing succeeded, so only failing rows must leave no
      // target.
      if (!up.debuginfo.empty()) {
        EXPECT_FALSE(Written()) << c.what << ", module " << module;
      }
    }
  }
  EXPECT_EQ(dir_.Entries("site/upload"), (std::vector<std::string>{"keep.txt", "mark.png", "pic.png", "text.png"}));  // no partial file
  // Without isdebug nothing is noted.
  EXPECT_EQ(Draw(1, u"txt", [](LIB_Upload& u) {
              u.isdebug = false;
              u.wm_filename1(u"/upload/none.png");
            }).debuginfo,
            u"");
}

TEST_F(WatermarkTest, PixelLimitAndMissingComponents) {
  // The limit holds for the mark picture too.
  Plain(dir_.Path(u"site/upload/mark.png"), 500, 500, 0xFF0000);
  const int64_t limit = host::MaxPicturePixels();
  // 400 * 300 = 120,000 pixels is exactly pic.png, which still loads. The mark has 500 * 500 =
  // 250,000, so the entry names the step that loads the mark.
  host::SetMaxPicturePixels(400 * 300);
  const Text a = Draw(1, u"pic").debuginfo;
  const Text w = Draw(2, u"pic").debuginfo;
  // The limit belongs to the host and not to this fixture, so it is put back before the checks.
  host::SetMaxPicturePixels(limit);
  EXPECT_EQ(a, u"\r\nWM.Pic.AspJpeg.LoadSoucePic: The picture is larger than the host allows");
  EXPECT_EQ(w, u"\r\nWM.Pic.wsImage.LoadSoucePic: The picture is larger than the host allows");

  host::RegisterClass(u"Persits.Jpeg", [] { return std::shared_ptr<host::Object>(); });
  host::RegisterClass(u"wsImage.Resize", [] { return std::shared_ptr<host::Object>(); });
  // All four texts are gathered while the factories return null. The real components are
  // registered again before anything is compared.
  const Text entries[] = {Draw(1, u"txt").debuginfo, Draw(2, u"txt").debuginfo, Draw(1, u"pic").debuginfo,
                          Draw(2, u"pic").debuginfo};
  host::RegisterPictureComponents();
  EXPECT_EQ(entries[0], u"\r\nWM.Txt.AspJpeg.Create: ActiveX component can't create object");
  EXPECT_EQ(entries[1], u"\r\nWM.Txt.wsImage.Create: ActiveX component can't create object");
  EXPECT_EQ(entries[2], u"\r\nWM.Pic.AspJpeg.Create: ActiveX component can't create object");
  EXPECT_EQ(entries[3], u"\r\nWM.Pic.wsImage.Create: ActiveX component can't create object");
}

TEST_F(WatermarkTest, TooLongTextRaisesOverflow) {
  // 2,520 characters are 32,760 wide: the placement's sum leaves 16 bits
  // inside the step, which ends quietly; 2,521 overflow in watermark itself.
  LIB_Upload& up = Draw(1, u"txt", [](LIB_Upload& u) { u.wm_txt_data(Text(2520, u'x') + u",0,,000000,0,0,0,,,0,0"); });
  EXPECT_FALSE(Written());
  EXPECT_EQ(up.debuginfo, u"");
  bool raised = false;
  Draw(1, u"txt", [&](LIB_Upload& u) {
    u.wm_txt_data(Text(2521, u'x') + u",0,,000000,0,0,0,,,0,0");
    // The page catches the error itself. It would otherwise end the request, and the test could
    // not read its number.
    try {
      u.watermark();
    } catch (const host::ScriptError& e) {
      raised = e.number() == host::kOverflow;
    }
  });
  EXPECT_TRUE(raised);
}

// ---- the after-upload step of dispose ----

class DisposeMarkTest : public WatermarkTest {
 protected:
  // The usual settings come first, then the test's, then dispose with the chosen argument. No
  // watermark file is named here, because dispose takes the names from the upload.
  DisposeMarkTest() {
    site_.AddPage(u"/up.asp", [this](host::ScriptingContext& ctx) {
      up_ = CreatePageObject<LIB_Upload>(ctx, u"Zelkor_CMS_3.LIB_Upload");
      up_->dir(u"/upload/");
      up_->filetypes(u"png");
      up_->module_pic(u"1");
      up_->wm_filetypes(u"png");
      up_->wm_type(u"pic");
      up_->wm_pic_data(u"/upload/mark.png,ffffff,0,100");
      up_->wm_place(Variant(int32_t{1}));
      up_->isdebug = true;
      mark_(*up_);
      up_->dispose(strt_);
    });
  }

  // strt selects what dispose does after saving: 1 draws the mark on the new file, 0 leaves that
  // to the page.
  LIB_Upload& Post(const std::string& file, uint8_t strt, Mark setup) {
    mark_ = std::move(setup);
    strt_ = strt;
    host::HostRequest r;
    r.method = "POST";
    r.path = "/up.asp";
    r.headers = {{"Content-Type", test::MultipartType("b0undary")}};
    r.body = test::Multipart("b0undary", {{"file_name1", std::string("photo.png"), file, "image/png"}});
    host::Visitor(site_).Send(r);
    return *up_;
  }

  // Built after the base class, so dir_ exists, and kept outside site where no check on the upload
  // folder sees it. At 200 x 100 the picture is larger than the 79 x 60 the mark needs.
  std::string posted_ = [this] {
    Plain(dir_.Path(u"posted.png"), 200, 100, kWhite);
    std::string bytes;
    host::ReadFileBytes(dir_.Path(u"posted.png"), bytes);
    return bytes;
  }();
  uint8_t strt_ = 0;
};

TEST_F(DisposeMarkTest, DisposeWithOneRewritesTheSavedFile) {
  for (const int16_t module : {1, 4}) {
    LIB_Upload& up = Post(posted_, 1, [&](LIB_Upload& u) { u.module(module); });
    ASSERT_EQ(up.ErrType(), 0) << host::ToUtf8(up.errdescription());
    EXPECT_EQ(up.wm_filename1(), up.up_dir() + up.up_name());
    // Source and target are the same path, so the mark is drawn over the saved upload and no
    // second file appears.
    EXPECT_EQ(up.wm_filename2(), up.wm_filename1());
    const Ink ink = InkOf(Picture(dir_.Path(u"site" + up.wm_filename1())), kWhite);
    EXPECT_EQ(std::make_tuple(ink.x0, ink.y0, ink.width(), ink.height()), std::make_tuple(20, 20, 39, 20));
    EXPECT_TRUE(up.wm_true());
  }
  // dispose(0) names the file and draws nothing; the page may draw later.
  LIB_Upload& up = Post(posted_, 0, [](LIB_Upload& u) { u.module(1); });
  // The saved file is named even without drawing, which is what a later watermark call by the page
  // needs.
  const Text saved = dir_.Path(u"site" + up.wm_filename1());
  EXPECT_EQ(InkOf(Picture(saved), kWhite).count, 0);
}

TEST_F(DisposeMarkTest, RefusedUploadLeavesTheOlderFileAlone) {
  // A page-given name that an older file has; the receiver refuses the
  // post (too large), after naming it.
  Plain(dir_.Path(u"site/upload/old.png"), 200, 100, kWhite);
  std::string before;
  host::ReadFileBytes(dir_.Path(u"site/upload/old.png"), before);
  for (const int16_t module : {1, 4}) {
    LIB_Upload& up = Post(posted_, 1, [&](LIB_Upload& u) {
      u.module(module);
      u.filename(u"old");
      // A limit of 0 refuses every file with content. The name old is set by then, so drawing in
      // spite of the refusal would mark a file that this request did not save.
      u.maxsize(Variant(int32_t{0}));
    });
    EXPECT_EQ(up.ErrType(), 2) << module;
    EXPECT_EQ(dir_.Get("site/upload/old.png"), before) << module;
  }
}

TEST_F(DisposeMarkTest, FailedDrawingLeavesTheUploadWhole) {
  LIB_Upload& up = Post(posted_, 1, [](LIB_Upload& u) {
    u.module(1);
    // notHex has six characters, so it is taken for a colour and fails only when it is converted,
    // after the upload has been saved.
    u.wm_pic_data(u"/upload/mark.png,notHex,0,100");
  });
  EXPECT_EQ(up.ErrType(), 0);
  EXPECT_EQ(up.debuginfo, u"\r\nWM.Pic.AspJpeg.Process: Type mismatch");
  // The saved bytes equal the posted ones, so a failed drawing neither truncates nor rewrites the
  // target. ErrType stays 0 because the upload itself succeeded.
  EXPECT_EQ(dir_.Get("site" + host::ToUtf8(up.up_dir() + up.up_name())), posted_);
}

TEST_F(DisposeMarkTest, OverflowInsideDisposeIsCodeEight) {
  LIB_Upload& up = Post(posted_, 1, [](LIB_Upload& u) {
    u.module(1);
    u.wm_type(u"txt");
    // 3,000 * 13 = 39,000 exceeds 16 bits, so watermark raises Overflow.
    u.wm_txt_data(Text(3000, u'x') + u",0,,000000,0,0,0,,,0,0");
  });
  // Called directly, watermark passes this error to the page. dispose catches it and reports it as
  // code 8 with its text, the code also used for a missing upload component. The file saved before
  // it stays as posted.
  EXPECT_EQ(up.ErrType(), 8);
  EXPECT_EQ(up.errdescription(), u"Overflow");
  EXPECT_EQ(dir_.Get("site" + host::ToUtf8(up.up_dir() + up.up_name())), posted_);
}

}  // namespace
}  // namespace zelkor
