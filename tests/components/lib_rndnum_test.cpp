// LIB_Rndnum: the digit picture, byte by byte and as a GIF reader sees it.
#include "components/lib_rndnum.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/library.h"
#include "host/errors.h"
#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// Runs f on a picture object of a page; returns the response.
host::HostResponse Draw(const std::function<void(LIB_Rndnum&)>& f) {
  test::TempDir dir;
  host::PageHost site({.physical_root = dir.Path(u"")});
  RegisterLibraryClasses();
  site.AddPage(u"/pic.asp", [&](host::ScriptingContext& ctx) {
    f(*CreatePageObject<LIB_Rndnum>(ctx, u"Zelkor_CMS_3.LIB_Rndnum"));
  });
  return host::Visitor(site).Get("/pic.asp");
}

int Byte(const std::string& s, size_t i) { return static_cast<unsigned char>(s.at(i)); }

// The picture's pixels as a GIF reader decodes them: 1 for ink, 0 for
// background; empty when the reader refuses the file.
std::vector<std::string> Decode(const std::string& gif) {
  gdImagePtr im = gdImageCreateFromGifPtr(static_cast<int>(gif.size()), const_cast<char*>(gif.data()));
  if (im == nullptr) return {};
  std::vector<std::string> rows;
  for (int y = 0; y < gdImageSY(im); ++y) {
    std::string row;
    for (int x = 0; x < gdImageSX(im); ++x) row.push_back(gdImageGetPixel(im, x, y) == 1 ? '#' : '.');
    rows.push_back(row);
  }
  gdImageDestroy(im);
  return rows;
}

TEST(LibRndnum, FileLayout) {
  const struct {
    int width, height;
    const char16_t* text;
    size_t length;
  } cases[] = {
      {20, 20, u"", 1201},    // 255 + 150 codes: 400 pixels, 4 clear codes, the end code
      {40, 20, u"1234", 1606},
      {0, 0, u"", 796},       // the end code alone
      {0, 7, u"12", 796},
      {126, 1, u"", 792 + 1 + 128 + 2},  // one full run: its clear code, then the end code
  };
  for (const auto& c : cases) {
    const auto r = Draw([&](LIB_Rndnum& p) {
      p.setcolor(Variant(0x123456));
      p.setsize(Variant(c.width), Variant(c.height));
      p.settext(Variant(Text(c.text)));
    });
    const std::string& gif = r.body;
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(gif.size(), c.length) << what;
    EXPECT_EQ(gif.substr(0, 6), "GIF87a") << what;
    EXPECT_EQ(Byte(gif, 6) + 256 * Byte(gif, 7), c.width) << what;
    EXPECT_EQ(Byte(gif, 8) + 256 * Byte(gif, 9), c.height) << what;
    EXPECT_EQ(Byte(gif, 10), 0xF7) << what;
    EXPECT_EQ(gif.substr(11, 2), std::string(2, '\0')) << what;
    EXPECT_EQ(gif.substr(13, 3), "\x56\x34\x12") << what;  // entry 0: red, green, blue
    EXPECT_EQ(gif.substr(16, 765), std::string(765, '\0')) << what;
    EXPECT_EQ(gif.substr(781, 5), std::string(",\0\0\0\0", 5)) << what;
    EXPECT_EQ(Byte(gif, 786) + 256 * Byte(gif, 787), c.width) << what;
    EXPECT_EQ(Byte(gif, 788) + 256 * Byte(gif, 789), c.height) << what;
    EXPECT_EQ(gif.substr(790, 2), std::string("\0\x07", 2)) << what;
    EXPECT_EQ(gif.substr(gif.size() - 4), std::string(c.width * c.height != 0 ? "\x80\x81\0;" : "\x01\x81\0;", 4)) << what;

    // The sub-blocks: 255 bytes each but the last; every 127th code is a
    // clear code; the last code is the end code.
    std::string codes;
    size_t at = 792;
    while (Byte(gif, at) != 0) {
      const size_t n = Byte(gif, at);
      if (at + 1 + n + 2 < gif.size()) {
        EXPECT_EQ(n, 255u) << what << " at " << at;
      }
      codes += gif.substr(at + 1, n);
      at += 1 + n;
    }
    EXPECT_EQ(at, gif.size() - 2) << what;
    const size_t pixels = static_cast<size_t>(c.width * c.height);
    ASSERT_EQ(codes.size(), pixels + (pixels + 125) / 126 + 1) << what;
    for (size_t i = 0; i + 1 < codes.size(); ++i) {
      const bool clear = (i + 1) % 127 == 0 || i == codes.size() - 2;
      EXPECT_EQ(Byte(codes, i) == 0x80, clear) << what << " code " << i;
    }
    EXPECT_EQ(codes.back(), '\x81') << what;
  }
}

TEST(LibRndnum, DigitsAsAReaderSeesThem) {
  const auto r = Draw([](LIB_Rndnum& p) {
    p.setcolor(Variant(0xFFFFFF));
    p.setsize(Variant(40), Variant(20));
    p.settext(Variant(u"1234"));
  });
  EXPECT_EQ(r.Header("Content-Type"), "image/gif");
  EXPECT_EQ(r.Header("Content-Disposition"), "filename=image.gif");
  const auto rows = Decode(r.body);
  ASSERT_EQ(rows.size(), 20u);
  // Ink in rows 5 to 12 only; "1" from column 5, its stem in column 9.
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(rows[y].find('#') != std::string::npos, y >= 4 && y <= 11) << "row " << y + 1 << " " << rows[y];
  }
  EXPECT_EQ(rows[4], "........#.....###.....###.......##......");  // row 5 of the four digits
  EXPECT_EQ(rows[11].substr(4, 8), "..#####.");  // the foot of "1"
  EXPECT_EQ(rows[11].substr(28, 8), "....###.");  // the foot of "4"
}

TEST(LibRndnum, ClippingOriginsAndOverdraw) {
  // The default 20 x 20 shows the first two digits; a negative origin
  // draws what falls inside; a second settext draws over the first and
  // writes a second picture.
  const auto r = Draw([](LIB_Rndnum& p) {
    p.setcolor(Variant(0xFFFFFF));
    p.settext(Variant(u"1234"));
    p.setincept(Variant(-4), Variant(-4));
    p.settext(Variant(u"8"));
  });
  ASSERT_EQ(r.body.size(), 2u * 1201);
  const auto first = Decode(r.body.substr(0, 1201));
  const auto second = Decode(r.body.substr(1201));
  ASSERT_EQ(first.size(), 20u);
  ASSERT_EQ(second.size(), 20u);
  EXPECT_EQ(first[4], "........#.....###...");
  // "8" at (-4, -4): its glyph row 5 ("01000010") lands on row 1, the
  // left pixel clipped, the right one in column 3; drawn over the "12".
  EXPECT_EQ(second[0], "..#.................");
  EXPECT_EQ(second[4], "..#.....#.....###...");
}

TEST(LibRndnum, Failures) {
  auto error_of = [](const std::function<void(LIB_Rndnum&)>& f, host::HostResponse* out = nullptr) {
    int number = 0;
    const auto r = Draw([&](LIB_Rndnum& p) {
      try {
        f(p);
      } catch (const host::ScriptError& e) {
        number = e.number();
      }
    });
    if (out != nullptr) *out = r;
    return number;
  };
  host::HostResponse r;
  // A character with no glyph: before any header.
  EXPECT_EQ(error_of([](LIB_Rndnum& p) { p.settext(Variant(u"12a4")); }, &r), host::kTypeMismatch);
  EXPECT_EQ(r.Header("Content-Disposition"), "");
  EXPECT_EQ(r.body, "");
  // A background that is no number: after the headers, before any byte.
  EXPECT_EQ(error_of([](LIB_Rndnum& p) {
              p.setcolor(Variant(u"white"));
              p.settext(Variant(u"1"));
            },
                     &r),
            host::kTypeMismatch);
  EXPECT_EQ(r.Header("Content-Disposition"), "filename=image.gif");
  EXPECT_EQ(r.body, "");
  // Sizes and origins outside 16 bits, or a negative size: nothing changes.
  for (const auto& f : std::vector<std::function<void(LIB_Rndnum&)>>{
           [](LIB_Rndnum& p) { p.setsize(Variant(40), Variant(40000)); },
           [](LIB_Rndnum& p) { p.setsize(Variant(-1), Variant(5)); },
           [](LIB_Rndnum& p) { p.setincept(Variant(1), Variant(32768)); },
       }) {
    EXPECT_NE(error_of([&](LIB_Rndnum& p) {
                try {
                  f(p);
                } catch (const host::ScriptError&) {
                  p.settext(Variant(u"1"));  // still 20 x 20, origin (4, 1)
                  throw;
                }
              },
                       &r),
              0);
    ASSERT_EQ(r.body.size(), 1201u);
    EXPECT_EQ(Decode(r.body)[4], "........#...........");
  }
  // Halves round to even.
  EXPECT_EQ(error_of([](LIB_Rndnum& p) {
              p.setsize(Variant(2.5), Variant(1.5));
              p.settext(Variant(u""));
            },
                     &r),
            0);
  EXPECT_EQ(Byte(r.body, 6), 2);
  EXPECT_EQ(Byte(r.body, 8), 2);
  // After finish the font is gone.
  EXPECT_EQ(error_of([](LIB_Rndnum& p) {
              p.finish();
              p.settext(Variant(u"1"));
            }),
            host::kTypeMismatch);
}

}  // namespace
}  // namespace zelkor
