/*
 * Loads, scales, marks and writes pictures with libgd, libjpeg and fontconfig, for the two script
 * classes registered at the end. SourcePicture holds a file's bytes undecoded; each write decodes
 * them afresh, scales, draws, encodes and saves, so what was loaded stays unchanged. Sizes are
 * read from the file headers and checked before a decoder sees the data, and DecodeSlot bounds how
 * many pictures are worked on at once across all threads. JpegPicture collects its drawings and
 * applies them at save, while WsImagePicture writes a file per call and keeps the text of the last
 * error.
 */
#include "host/picture_components.h"

#include <fontconfig/fontconfig.h>
#include <gd.h>
#include <jpeglib.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <numbers>

#include "host/errors.h"
#include "host/files.h"

namespace zelkor::host {

namespace {

// Atomic because it is read and set without a lock. The default admits 5000 x 5000.
std::atomic<int64_t> g_max_pixels{25'000'000};
// Also small enough for the int16_t values that GetSourceInfo hands out.
constexpr int32_t kMaxSide = 32767;

// The pictures being decoded and written now, at most g_at_once.
std::mutex g_slots_mu;
std::condition_variable g_slots_cv;
// Guarded by g_slots_mu, like g_busy. Lowering it does not stop pictures already under way; new
// ones wait until enough have finished.
int g_at_once = 2;
int g_busy = 0;

// A place among the pictures decoded at once, held for one picture; the
// memory of a large picture goes back to the system when it is released.
class DecodeSlot {
 public:
  // Waits without a time limit. A thread holding a slot must not ask for a second one: with one
  // place it would wait for itself. That is why marks are decoded under the slot of the picture
  // they go on.
  explicit DecodeSlot(int64_t pixels) : large_(pixels >= 1'000'000) {
    std::unique_lock lock(g_slots_mu);
    g_slots_cv.wait(lock, [] { return g_busy < g_at_once; });
    ++g_busy;
  }
  ~DecodeSlot() {
    // Done before the place is given up, so the memory is back before the next picture starts.
    if (large_) malloc_trim(0);
    {
      std::lock_guard lock(g_slots_mu);
      --g_busy;
    }
    // One place has become free, so waking one waiter is enough.
    g_slots_cv.notify_one();
  }
  DecodeSlot(const DecodeSlot&) = delete;
  DecodeSlot& operator=(const DecodeSlot&) = delete;

 private:
  const bool large_;
};

// The Be readers serve JPEG and PNG, the Le ones GIF and BMP: the bytes 01 02 read as 258 and as
// 513. None checks bounds; the caller must have tested the size.
uint32_t Be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
// Widened before shifting, since a byte of 128 or more shifted by 24 does not fit an int.
uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }

enum class Kind { kNone, kJpeg, kPng, kGif, kBmp };

// Goes by the leading bytes, not the file name. Each length test stands before the bytes it covers
// are read.
Kind KindOf(std::string_view b) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  if (b.size() >= 3 && u[0] == 0xFF && u[1] == 0xD8 && u[2] == 0xFF) return Kind::kJpeg;
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Kind::kPng;
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return Kind::kGif;
  if (b.size() >= 2 && b.substr(0, 2) == "BM") return Kind::kBmp;
  return Kind::kNone;
}

// Walks the marker segments until the frame header, which holds the size, without decoding
// anything. In FF C0 00 11 08 02 58 03 20 the length is 17, the precision 8, the height 600 and
// the width 800.
bool JpegSize(std::string_view b, int32_t& w, int32_t& h) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  // Skips the two bytes of the start marker, which KindOf has already seen.
  size_t i = 2;
  while (i + 1 < b.size()) {
    if (u[i] != 0xFF) return false;
    while (i < b.size() && u[i] == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) return false;
    const unsigned char m = u[i];
    // These markers stand alone, with no length after them.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      ++i;
      continue;
    }
    // At the end marker or the start of scan data no frame header can follow that would help. The
    // last test covers the two length bytes read next.
    if (m == 0xD9 || m == 0xDA || i + 2 >= b.size()) return false;
    const uint32_t len = Be16(u + i + 1);
    if (len < 2) return false;
    // C4, C8 and CC lie in the same range but do not start a frame.
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      // From the marker at i, the height is at i + 4 and the width at i + 6, so i + 7 is the last
      // byte read.
      if (i + 8 >= b.size() || len < 7) return false;
      h = static_cast<int32_t>(Be16(u + i + 4));
      w = static_cast<int32_t>(Be16(u + i + 6));
      return true;
    }
    // The length counts its own two bytes but not the marker: with the marker at 3 and a length of
    // 16, the next FF is at 20.
    i += 1 + len;
  }
  return false;
}

// A dot in a folder name does not count: "/a.b/c" has no extension, while "/x/Photo.JPG" gives
// "jpg".
Text ExtensionOf(const Text& path) {
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  if (dot == Text::npos || (slash != Text::npos && dot < slash)) return Text();
  return LCase(TextView(path).substr(dot + 1));
}

[[noreturn]] void Fail(const char16_t* what) { throw ScriptError(kInvalidProcedureCall, what); }

// mgr must stay the first member: libjpeg hands back a pointer to it, which OnJpegError casts to
// the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return. The jump runs no
// destructors, so DecodeJpegScaled may hold only plain C objects while libjpeg is at work.
void OnJpegError(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void NoJpegMessage(j_common_ptr) {}

// Decodes a JPEG at the smallest of libjpeg's scales (1/8 to 1) that still
// covers want_w x want_h. nullptr when it cannot (CMYK sources included:
// the caller falls back to a full decode).
gdImagePtr DecodeJpegScaled(const std::string& bytes, int32_t want_w, int32_t want_h) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = NoJpegMessage;
  // Assigned after setjmp; without volatile its value would be indeterminate after the jump, and
  // the image could not be freed reliably.
  gdImagePtr volatile im = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (im) gdImageDestroy(im);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg has no conversion from these colour spaces to RGB.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  cinfo.out_color_space = JCS_RGB;
  unsigned denom = 8;
  // Rounds up, as libjpeg does. For 4000 x 3000 wanted at 800 x 600, 1/8 gives 500 x 375, too
  // small, and 1/4 gives 1000 x 750, which is taken. A target larger than the source ends at full
  // size.
  const auto covers = [&](unsigned d) {
    return (cinfo.image_width + d - 1) / d >= static_cast<unsigned>(want_w) &&
           (cinfo.image_height + d - 1) / d >= static_cast<unsigned>(want_h);
  };
  while (denom > 1 && !covers(denom)) denom /= 2;
  cinfo.scale_num = 1;
  cinfo.scale_denom = denom;
  jpeg_start_decompress(&cinfo);
  im = gdImageCreateTrueColor(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  if (!im) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // Taken from libjpeg's image pool, so it is freed with cinfo on the error path too.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             cinfo.output_width * 3, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    const unsigned y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, row, 1);
    int* dst = im->tpixels[y];
    const JSAMPLE* s = row[0];
    for (unsigned x = 0; x < cinfo.output_width; ++x, s += 3) dst[x] = gdTrueColor(s[0], s[1], s[2]);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return im;
}

// The caller owns the result, or gets null when decoding fails. The wanted size only helps JPEG;
// other kinds come at full size, and a JPEG may still be larger than asked, so the caller has to
// scale.
gdImagePtr Decode(const std::string& bytes, int32_t want_w, int32_t want_h) {
  const int size = static_cast<int>(bytes.size());
  void* data = const_cast<char*>(bytes.data());
  switch (KindOf(bytes)) {
    case Kind::kJpeg:
      if (gdImagePtr im = DecodeJpegScaled(bytes, want_w, want_h)) return im;
      return gdImageCreateFromJpegPtr(size, data);
    case Kind::kPng: return gdImageCreateFromPngPtr(size, data);
    case Kind::kGif: return gdImageCreateFromGifPtr(size, data);
    case Kind::kBmp: return gdImageCreateFromBmpPtr(size, data);
    case Kind::kNone: break;
  }
  return nullptr;
}

// Frees the image when Fail throws as well; a null image is allowed.
struct ImageOwner {
  gdImagePtr im;
  ~ImageOwner() {
    if (im) gdImageDestroy(im);
  }
};

// Takes 64-bit values so that the product cannot overflow. With the default limit 6000 x 4000 (24
// million) passes and 6000 x 4200 (25.2 million) does not.
bool CheckSize(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= g_max_pixels.load();
}

// Turns a script's number into a side: 99.5 gives 100 and 0.3 gives 1. NaN and infinity give 0 and
// huge values 1000000000, both of which CheckSize then refuses. The bounds come before the cast,
// which is undefined for a double out of range.
int32_t Side(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);
  return r < 1 ? 1 : r > 1e9 ? 1000000000 : static_cast<int32_t>(r);
}

void NoGdMessage(int, const char*, va_list) {}

// ---- drawing ----

int GdColour(int32_t rgb) { return gdTrueColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Coordinates may be negative or far outside the picture; the bound of a million leaves room to
// add offsets without overflowing an int.
int Whole(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(std::round(v), -1e6, 1e6));
}

struct FontChoice {
  std::string file;
  bool embolden = false;  // the face has no bold of its own
};

// The installed font fontconfig ranks first for the family and style that
// also holds the text's characters.
FontChoice FindFont(const Text& family, bool bold, bool italic, const Text& text) {
  static std::once_flag init;
  std::call_once(init, [] {
    FcInit();
    // Releases fontconfig's caches at exit (they would show as leaks).
    std::atexit([] { FcFini(); });
  });
  FcPattern* pattern = FcPatternCreate();
  // fontconfig copies the string, so the temporary may end with this line.
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(ToUtf8(family).c_str()));
  // A second choice, for a family that is empty or not installed.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcCharSet* chars = FcCharSetCreate();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 becomes 1F600. The index moves on so that the second
      // half is not added by itself.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    }
    // Spaces and control characters need no glyph and should not rule a font out.
    if (c > 0x20) FcCharSetAddChar(chars, c);
  }
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  // The pattern holds its own reference to the set.
  FcCharSetDestroy(chars);
  // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FontChoice choice;
  if (match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      // The string belongs to match, so it is copied before match is destroyed.
      choice.file = reinterpret_cast<const char*>(file);
    }
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) choice.embolden = embolden == FcTrue;
    FcPatternDestroy(match);
  }
  if (choice.file.empty()) Fail(u"No font is installed for the text");
  return choice;
}

// The text for libgd, which reads "&#...;" as a character: "&" is written
// so itself.
std::string GdText(const Text& text) {
  // The text "&#65;" becomes "&#38;#65;" and is drawn as typed. In UTF-8 the byte of "&" is never
  // part of a longer character, so going byte by byte is sound.
  std::string out;
  for (const char c : ToUtf8(text)) {
    if (c == '&') {
      out += "&#38;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Measures the text first, then draws background, shadow, text and underline in that order, each
// over the one before. d.x and d.y are the top left corner of the box around the text, while libgd
// wants the start of the baseline, so the measured box gives the offset between them.
void DrawText(gdImagePtr im, const TextDrawing& d) {
  if (d.text.empty()) return;
  const FontChoice font = FindFont(d.family, d.bold, d.italic, d.text);
  const std::string text = GdText(d.text);
  // A size beyond the picture's longer side would draw nothing more.
  const double size = std::clamp(d.size, 1, std::max(gdImageSX(im), gdImageSY(im)));
  const double angle = d.rotation * std::numbers::pi / 180.0;
  gdFTStringExtra extra{};
  extra.flags = gdFTEX_RESOLUTION | gdFTEX_FONTPATHNAME;
  extra.hdpi = 72;  // one point is one pixel
  extra.vdpi = 72;
  char* fontfile = const_cast<char*>(font.file.c_str());
  char* s = const_cast<char*>(text.c_str());
  int box[8];
  // With a null image libgd draws nothing and only fills box with the four corners, relative to a
  // baseline start at 0, 0.
  if (const char* err = gdImageStringFTEx(nullptr, box, 0, fontfile, size, angle, 0, 0, s, &extra)) {
    Fail(FromUtf8(err).c_str());
  }
  // All four corners are looked at, because rotation changes which one is leftmost or highest. If
  // the top is -20 and d.y is 10, oy is 30: the baseline lies at 30 and the text begins at 10.
  const int left = std::min({box[0], box[2], box[4], box[6]});
  const int top = std::min({box[1], box[3], box[5], box[7]});
  const int ox = Whole(d.x) - left, oy = Whole(d.y) - top;
  // A negative colour means no background. The polygon follows the corners, so it turns with the
  // text.
  if (d.background >= 0) {
    gdPoint corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = {box[2 * i] + ox, box[2 * i + 1] + oy};
    gdImageFilledPolygon(im, corners, 4, GdColour(d.background));
  }
  const auto print = [&](int colour, int x, int y) {
    // A face without a bold of its own is printed a second time one pixel to the right.
    for (int pass = 0; pass < (font.embolden ? 2 : 1); ++pass) {
      if (const char* err = gdImageStringFTEx(im, box, colour, fontfile, size, angle, x + pass, y, s, &extra)) {
        Fail(FromUtf8(err).c_str());
      }
    }
  };
  if (d.shadow >= 0) {
    // The offsets are bounded so that adding them to the position stays within int.
    print(GdColour(d.shadow), ox + std::clamp(d.shadow_dx, -kMaxSide, kMaxSide),
          oy + std::clamp(d.shadow_dy, -kMaxSide, kMaxSide));
  }
  print(GdColour(d.colour), ox, oy);
  if (d.underlined) {
    // Along the baseline, a tenth of the size below it.
    const double below = std::max(1.0, size / 10.0), thick = std::max(1.0, size / 14.0);
    const double dx = std::sin(angle) * below, dy = std::cos(angle) * below;
    // Printing has refilled box with shifted corners, but the distance between the two lower ones
    // is still the length of the text.
    const double length = std::hypot(box[2] - box[0], box[3] - box[1]);
    gdImageSetThickness(im, static_cast<int>(thick));
    gdImageLine(im, Whole(ox + dx), Whole(oy + dy), Whole(ox + dx + length * std::cos(angle)),
                Whole(oy + dy - length * std::sin(angle)), GdColour(d.colour));
    // The thickness stays with the image, so it is put back for the drawings that follow.
    gdImageSetThickness(im, 1);
  }
}

void DrawBarOn(gdImagePtr im, const BarDrawing& d) {
  const int x0 = Whole(d.x), y0 = Whole(d.y);
  // The far edges are inclusive: x 5 with width 10 covers 5 to 14. A width or height that rounds
  // to 0 or less draws nothing.
  const int x1 = x0 + Whole(d.width) - 1, y1 = y0 + Whole(d.height) - 1;
  if (x1 < x0 || y1 < y0) return;
  if (d.solid) gdImageFilledRectangle(im, x0, y0, x1, y1, GdColour(d.brush_colour));
  // The border is at least one pixel wide, even for a pen width of 0.
  const int t = std::max(1, Whole(d.pen_width));
  const int pen = GdColour(d.pen_colour);
  // The border lies inside the bar and over its filling. The min and max keep a pen thicker than
  // the bar from reaching past the edges.
  gdImageFilledRectangle(im, x0, y0, x1, std::min(y1, y0 + t - 1), pen);
  gdImageFilledRectangle(im, x0, std::max(y0, y1 - t + 1), x1, y1, pen);
  gdImageFilledRectangle(im, x0, y0, std::min(x1, x0 + t - 1), y1, pen);
  gdImageFilledRectangle(im, std::max(x0, x1 - t + 1), y0, x1, y1, pen);
}

gdImagePtr DecodeAt(const std::string& bytes, int32_t width, int32_t height);

// Scales the mark to the asked size and mixes it pixel by pixel into im. It takes no slot of its
// own, as WriteScaled already holds one.
void DrawMark(gdImagePtr im, const ImageDrawing& d) {
  if (!d.mark || !d.mark->loaded()) Fail(u"No mark picture is open");
  // The mark's own size was checked when it was loaded; the size asked for here may be larger.
  if (!CheckSize(d.width, d.height)) Fail(u"The asked size is larger than the host allows");
  ImageOwner mark{DecodeAt(d.mark->bytes(), d.width, d.height)};
  // Pixels are mixed here, the picture's own transparency kept.
  gdImageAlphaBlending(im, 0);
  const double opacity = std::clamp(d.opacity, 0.0, 1.0);
  const int tr = (d.transparent >> 16) & 0xFF, tg = (d.transparent >> 8) & 0xFF, tb = d.transparent & 0xFF;
  const int x0 = Whole(d.x), y0 = Whole(d.y);
  for (int my = 0; my < gdImageSY(mark.im); ++my) {
    const int y = y0 + my;
    if (y < 0 || y >= gdImageSY(im)) continue;
    for (int mx = 0; mx < gdImageSX(mark.im); ++mx) {
      const int x = x0 + mx;
      if (x < 0 || x >= gdImageSX(im)) continue;
      const int c = gdImageGetTrueColorPixel(mark.im, mx, my);
      const int r = gdTrueColorGetRed(c), g = gdTrueColorGetGreen(c), b = gdTrueColorGetBlue(c);
      // Each channel is compared by itself: for FF0000 and a deviation of 10, the colour 250, 5, 0
      // is left out and 250, 20, 0 is drawn.
      if (d.transparent >= 0 && std::abs(r - tr) <= d.deviation && std::abs(g - tg) <= d.deviation &&
          std::abs(b - tb) <= d.deviation) {
        continue;
      }
      // In libgd alpha runs from 0, opaque, to 127, fully transparent. An opaque pixel at opacity
      // 0.5 gives f = 0.5, and a fully transparent one gives 0 and is skipped.
      const double f = opacity * (gdAlphaMax - gdTrueColorGetAlpha(c)) / gdAlphaMax;
      if (f <= 0) continue;
      const int under = gdImageGetTrueColorPixel(im, x, y);
      // Moves from base towards over by the share f: 100 under 200 at 0.25 gives 125.
      const auto mix = [f](int over, int base) { return static_cast<int>(std::lround(base + (over - base) * f)); };
      // The result becomes more opaque by the same share: on a fully transparent pixel (127), f =
      // 0.5 leaves 64.
      const int alpha = static_cast<int>(std::lround(gdTrueColorGetAlpha(under) * (1 - f)));
      gdImageSetPixel(im, x, y,
                      gdTrueColorAlpha(mix(r, gdTrueColorGetRed(under)), mix(g, gdTrueColorGetGreen(under)),
                                       mix(b, gdTrueColorGetBlue(under)), alpha));
    }
  }
  // WriteScaled switched blending on for the drawings, and a later text needs it for its smooth
  // edges.
  gdImageAlphaBlending(im, 1);
}

void Draw(gdImagePtr im, const Drawing& drawing) {
  if (const auto* t = std::get_if<TextDrawing>(&drawing)) {
    DrawText(im, *t);
  } else if (const auto* b = std::get_if<BarDrawing>(&drawing)) {
    DrawBarOn(im, *b);
  } else {
    DrawMark(im, std::get<ImageDrawing>(drawing));
  }
}

// A true-colour picture of the bytes at width x height.
gdImagePtr DecodeAt(const std::string& bytes, int32_t width, int32_t height) {
  // Decode may return a larger picture than asked, so the size is compared again below. The caller
  // owns the picture returned.
  ImageOwner src{Decode(bytes, width, height)};
  if (!src.im) Fail(u"The picture cannot be decoded");
  gdImagePtr dst = gdImageCreateTrueColor(width, height);
  if (!dst) Fail(u"Out of memory");
  // With blending off, the source's transparency is copied as it is instead of being mixed onto
  // the black of a new image; the next call has the encoder keep it.
  gdImageAlphaBlending(dst, 0);
  gdImageSaveAlpha(dst, 1);
  if (gdImageSX(src.im) == width && gdImageSY(src.im) == height) {
    gdImageCopy(dst, src.im, 0, 0, 0, 0, width, height);
  } else {
    gdImageCopyResampled(dst, src.im, 0, 0, 0, 0, width, height, gdImageSX(src.im), gdImageSY(src.im));
  }
  return dst;
}

}  // namespace

// The mask keeps the result from being negative, so it cannot read as the -1 that stands for no
// colour: a script's -1 becomes FFFFFF.
int32_t PictureColour(const Variant& value) { return CLng(value) & 0xFFFFFF; }

int64_t MaxPicturePixels() { return g_max_pixels.load(); }
// Applies to pictures already loaded too, since WriteScaled checks their size again.
void SetMaxPicturePixels(int64_t pixels) { g_max_pixels.store(pixels); }

int PicturesAtOnce() {
  std::lock_guard lock(g_slots_mu);
  return g_at_once;
}
void SetPicturesAtOnce(int pictures) {
  {
    std::lock_guard lock(g_slots_mu);
    // At least one, or each DecodeSlot would wait for good.
    g_at_once = std::max(1, pictures);
  }
  // A higher number may open several places, so all waiters look again.
  g_slots_cv.notify_all();
}

// Reads only the header, so a true result does not mean that the picture can be decoded. Width and
// height are set only when the result is true.
bool PictureSize(std::string_view b, int32_t& width, int32_t& height) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  switch (KindOf(b)) {
    case Kind::kJpeg: return JpegSize(b, width, height);
    case Kind::kPng:
      // The signature takes 8 bytes and the chunk length 4, so the chunk name is at 12, the width
      // at 16 and the height at 20.
      if (b.size() < 24 || b.substr(12, 4) != "IHDR") return false;
      if (Be32(u + 16) > 0x7fffffff || Be32(u + 20) > 0x7fffffff) return false;
      width = static_cast<int32_t>(Be32(u + 16));
      height = static_cast<int32_t>(Be32(u + 20));
      return true;
    case Kind::kGif:
      if (b.size() < 10) return false;
      width = static_cast<int32_t>(Le16(u + 6));
      height = static_cast<int32_t>(Le16(u + 8));
      return true;
    case Kind::kBmp: {
      if (b.size() < 26) return false;
      const uint32_t header = Le32(u + 14);
      // The old 12-byte header stores its sizes in 16 bits, the later ones in 32.
      if (header == 12) {
        width = static_cast<int32_t>(Le16(u + 18));
        height = static_cast<int32_t>(Le16(u + 20));
        return true;
      }
      const int64_t w = static_cast<int32_t>(Le32(u + 18));
      const int64_t h = static_cast<int32_t>(Le32(u + 22));
      // A negative height means rows stored from the top down, so -600 counts as 600. INT32_MIN is
      // refused because its positive value does not fit.
      if (w <= 0 || h == INT32_MIN) return false;
      width = static_cast<int32_t>(w);
      height = static_cast<int32_t>(h < 0 ? -h : h);
      return true;
    }
    case Kind::kNone: break;
  }
  return false;
}

// ---- SourcePicture ----

void SourcePicture::Load(const Text& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) throw ScriptError(kFileNotFound);
  int32_t w = 0, h = 0;
  if (!PictureSize(bytes, w, h)) Fail(u"The file is no JPEG, PNG, GIF or BMP picture");
  if (!CheckSize(w, h)) Fail(u"The picture is larger than the host allows");
  // Stored only after the checks, so a failed load leaves this object as it was.
  bytes_ = std::move(bytes);
  width_ = w;
  height_ = h;
}

// The name and size checks come first, so a request bound to fail does not wait for a slot. The
// extension of path picks the format. The file is written last, after encoding has succeeded, and
// may be the one that was loaded, as its bytes are in memory.
void SourcePicture::WriteScaled(const Text& path, int32_t width, int32_t height, int32_t quality,
                                const std::vector<Drawing>& drawings) const {
  if (!loaded()) Fail(u"No picture is open");
  const Text ext = ExtensionOf(path);
  const bool jpeg = ext == u"jpg" || ext == u"jpeg";
  if (!jpeg && ext != u"png" && ext != u"gif") Fail(u"The target is no .jpg, .jpeg, .png or .gif file");
  if (!CheckSize(width, height)) Fail(u"The asked size is larger than the host allows");
  // Decoded only within the pixel limit and among the pictures allowed at once.
  int32_t w = 0, h = 0;
  // The limit may have been lowered since the picture was loaded.
  if (!PictureSize(bytes_, w, h) || !CheckSize(w, h)) Fail(u"The picture is larger than the host allows");
  // Declared before dst so that it is destroyed after it: the image is freed first, then the
  // memory trimmed and the place given up. The larger of source and target decides whether the
  // picture counts as large.
  const DecodeSlot slot(std::max<int64_t>(int64_t{w} * h, int64_t{width} * height));
  ImageOwner dst{DecodeAt(bytes_, width, height)};
  if (!drawings.empty()) {
    // Drawings come after scaling, so their coordinates are pixels of the output. Blending is on
    // so that smooth text edges mix with the picture.
    gdImageAlphaBlending(dst.im, 1);
    for (const Drawing& d : drawings) Draw(dst.im, d);
    gdImageAlphaBlending(dst.im, 0);
  }
  int size = 0;
  void* out = nullptr;
  if (jpeg) {
    out = gdImageJpegPtr(dst.im, &size, std::clamp(quality, 0, 100));
  } else if (ext == u"png") {
    out = gdImagePngPtr(dst.im, &size);
  } else {
    out = gdImageGifPtr(dst.im, &size);
  }
  if (!out) Fail(u"The picture cannot be encoded");
  const std::string bytes(static_cast<const char*>(out), static_cast<size_t>(size));
  // libgd's buffer is released before the file is written, so an error there does not leak it.
  gdFree(out);
  WriteFileBytes(path, bytes);
}

// ---- JpegPicture ----

void JpegPicture::CanvasObject::DrawBar(double x, double y, double width, double height) {
  // Nothing is drawn yet: the present pen and brush are copied, and changing them afterwards
  // affects later bars only.
  drawings_.push_back(BarDrawing{.x = x,
                                 .y = y,
                                 .width = width,
                                 .height = height,
                                 .pen_colour = Pen.color(),
                                 .pen_width = Pen.Width,
                                 .solid = Brush.Solid,
                                 .brush_colour = Brush.color()});
}

void JpegPicture::CanvasObject::Print(double x, double y, const Text& text) {
  // The font settings are copied as they are now. A BkMode other than "Opaque", in whatever letter
  // case, gives -1, no background.
  drawings_.push_back(TextDrawing{.text = text,
                                  .x = x,
                                  .y = y,
                                  .size = font.Size,
                                  .family = font.Family,
                                  .bold = font.Bold,
                                  .italic = font.italic,
                                  .underlined = font.underlined,
                                  .rotation = font.Rotation,
                                  .colour = font.color(),
                                  .background = EqualsNoCase(font.BkMode, u"Opaque") ? font.BkColor() : -1,
                                  .shadow = font.ShadowColor(),
                                  .shadow_dx = font.ShadowXoffset,
                                  .shadow_dy = font.ShadowYoffset});
}

void JpegPicture::CanvasObject::DrawImage(double x, double y, const JpegPicture& image, double opacity,
                                          const Variant& transparent, int32_t deviation) {
  if (!image.source_->loaded()) Fail(u"No picture is open");
  // Shares the other picture's source and takes its present size. Drawings on that picture's own
  // canvas do not come along.
  drawings_.push_back(ImageDrawing{.mark = image.source_,
                                   .width = Side(image.width_),
                                   .height = Side(image.height_),
                                   .x = x,
                                   .y = y,
                                   .opacity = opacity,
                                   .transparent = PictureColour(transparent),
                                   .deviation = deviation});
}

void JpegPicture::Open(const Text& path) {
  // A new source object: a drawing of this picture on another canvas keeps
  // the one it took.
  source_ = std::make_shared<SourcePicture>();
  // Drawings belong to the picture they were made for, so they go even if the new file then fails
  // to load.
  canvas_.drawings_.clear();
  source_->Load(path);
  width_ = source_->width();
  height_ = source_->height();
}

// With preserve_ set, the height follows from the source's proportions, not from the size set
// before: for 800 x 600, a width of 400 gives a height of 300. When both are set, the later call
// decides.
void JpegPicture::Width(double value) {
  width_ = value;
  if (preserve_ && source_->width() > 0) height_ = value * source_->height() / source_->width();
}

void JpegPicture::Height(double value) {
  height_ = value;
  if (preserve_ && source_->height() > 0) width_ = value * source_->width() / source_->height();
}

void JpegPicture::save(const Text& path) {
  // The drawings are kept, so a second save under another name or size draws them again.
  source_->WriteScaled(path, Side(width_), Side(height_), canvas_.font.Quality, canvas_.drawings_);
}

// ---- WsImagePicture ----

void WsImagePicture::LoadSoucePic(const Text& path) {
  error_.clear();
  try {
    // Emptied before loading, so after a failure no picture is loaded instead of the previous one.
    source_ = SourcePicture();
    source_.Load(path);
  } catch (const ScriptError& e) {
    error_ = e.description();
    throw;
  }
}

void WsImagePicture::GetSourceInfo(int16_t& width, int16_t& height) {
  // The casts lose nothing, as Load accepts no side over kMaxSide.
  width = static_cast<int16_t>(source_.width());
  height = static_cast<int16_t>(source_.height());
}

void WsImagePicture::OutputSpic(const Text& path, double width, double height, int16_t kind) {
  error_.clear();
  try {
    const double W = source_.width(), H = source_.height();
    // Has to come before the switch, where kinds 1 and 2 divide by the source's sides.
    if (!source_.loaded()) Fail(u"No picture is loaded");
    double w = 0, h = 0;
    // Kind 0 takes both sides as given, 1 and 2 derive the other side, and 3 takes factors. For
    // 800 x 600: kind 1 with width 200 gives 200 x 150, kind 2 with height 300 gives 400 x 300,
    // and kind 3 with 0.5 and 0.5 gives 400 x 300.
    switch (kind) {
      case 0: w = width; h = height; break;
      case 1: w = width; h = width * H / W; break;
      case 2: h = height; w = height * W / H; break;
      case 3: w = W * width; h = H * height; break;
      default: Fail(u"Unknown output kind");
    }
    source_.WriteScaled(path, Side(w), Side(h), quality_);
  } catch (const ScriptError& e) {
    error_ = e.description();
    throw;
  }
}

// Lets go of both pictures; the text settings and the quality stay for the next one.
void WsImagePicture::free() {
  source_ = SourcePicture();
  mark_.reset();
}

// Draws on a fresh copy at the source's own size. Marks from separate calls therefore do not add
// up, unless the written file is loaded again.
void WsImagePicture::Write(const Text& path, const Drawing& drawing) {
  if (!source_.loaded()) Fail(u"No picture is loaded");
  source_.WriteScaled(path, source_.width(), source_.height(), quality_, {drawing});
}

void WsImagePicture::AddTxtMark(const Text& path, const Text& text, const Variant& colour, int16_t& x, int16_t& y) {
  error_.clear();
  try {
    Write(path, TextDrawing{.text = text,
                            .x = static_cast<double>(x),
                            .y = static_cast<double>(y),
                            .size = text_height_,
                            .family = text_font_,
                            .bold = text_bold_,
                            .rotation = rotation_,
                            .colour = PictureColour(colour)});
  } catch (const ScriptError& e) {
    error_ = e.description();
    throw;
  }
}

void WsImagePicture::LoadImgMarkPic(const Text& path) {
  // Unlike the source picture, a mark that fails to load leaves the earlier one in place.
  error_.clear();
  try {
    auto mark = std::make_shared<SourcePicture>();
    mark->Load(path);
    mark_ = std::move(mark);
  } catch (const ScriptError& e) {
    error_ = e.description();
    throw;
  }
}

void WsImagePicture::AddImgMark(const Text& path, int16_t& x, int16_t& y, const Variant& colour, int16_t opacity) {
  error_.clear();
  try {
    if (!mark_) Fail(u"No mark picture is loaded");
    ImageDrawing drawing;
    drawing.mark = mark_;
    drawing.width = mark_->width();
    drawing.height = mark_->height();
    drawing.x = static_cast<double>(x);
    drawing.y = static_cast<double>(y);
    // A percentage: 50 becomes 0.5, and 150 counts as 100.
    drawing.opacity = std::clamp<int>(opacity, 0, 100) / 100.0;
    drawing.transparent = PictureColour(colour);
    Write(path, drawing);
  } catch (const ScriptError& e) {
    error_ = e.description();
    throw;
  }
}

// To be called before scripts create these classes; each creation gives a new object with its own
// state.
void RegisterPictureComponents() {
  gdSetErrorMethod(NoGdMessage);
  static std::once_flag fonts;
  // Sets up libgd's shared font cache once, before several threads draw text.
  std::call_once(fonts, [] { gdFontCacheSetup(); });
  RegisterClass(u"Persits.Jpeg", [] { return std::make_shared<JpegPicture>(); });
  RegisterClass(u"wsImage.Resize", [] { return std::make_shared<WsImagePicture>(); });
}

}  // namespace zelkor::host
