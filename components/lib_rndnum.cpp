/*
 * Draws digits into a buffer of one byte a pixel and sends that buffer as a GIF whose image data
 * is stored without real compression. Page start takes the response and sets the defaults; settext
 * then checks the text, draws it, sets the headers and writes the picture in one go. Colour, size
 * and origin therefore have to be set before settext. Setting a size blanks the buffer, while a
 * second settext without one draws over the digits already there.
 */
#include "components/lib_rndnum.h"

#include <algorithm>
#include <new>

#include "host/errors.h"

namespace zelkor {

using namespace host;

namespace {

// The digits "0" to "9": 16 rows each, the most significant bit the
// leftmost pixel, a set bit ink.
constexpr uint8_t kGlyphs[10][16] = {
    {0, 0, 0, 0, 0x3C, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x3C, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x08, 0x38, 0x08, 0x08, 0x08, 0x08, 0x08, 0x3E, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x44, 0x7C, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x38, 0x44, 0x04, 0x18, 0x04, 0x04, 0x44, 0x38, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x0C, 0x14, 0x24, 0x24, 0x7E, 0x04, 0x04, 0x0E, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x3E, 0x20, 0x20, 0x3C, 0x02, 0x02, 0x42, 0x3C, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x0E, 0x10, 0x20, 0x3C, 0x22, 0x22, 0x22, 0x1C, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x7E, 0x42, 0x02, 0x04, 0x04, 0x08, 0x08, 0x08, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x3C, 0x42, 0x42, 0x3C, 0x42, 0x42, 0x42, 0x3C, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x3C, 0x42, 0x42, 0x42, 0x3E, 0x02, 0x04, 0x78, 0, 0, 0, 0},
};

constexpr int kGlyphWidth = 8;
constexpr int kGlyphRows = 16;
// Keeps every code 8 bits wide. After a clear code a decoder knows codes 0 to 129 and adds one
// entry for each pixel from the second on, so 126 pixels fill 130 to 254. Longer runs would bring
// it to 9-bit codes, and whole bytes would no longer be valid data.
constexpr int kRun = 126;            // pixel codes between two clear codes
constexpr char kClearCode = '\x80';  // 2^7
constexpr char kEndCode = '\x81';
// A sub-block's length is a single byte, so it can't hold more.
constexpr size_t kSubBlock = 255;

// GIF stores 16-bit numbers low byte first: 300 is written as 44, 1.
void Word(std::string& out, int32_t v) {
  out.push_back(static_cast<char>(v & 255));
  out.push_back(static_cast<char>((v >> 8) & 255));
}

// Bits 0-7, 8-15 or 16-23 of a colour value.
uint8_t Component(int32_t v, int shift) { return static_cast<uint8_t>((v >> shift) & 255); }

}  // namespace

void LIB_Rndnum::OnStartPage(ScriptingContext& context) {
  response_ = context.Response();
  init();
}

void LIB_Rndnum::OnEndPage() {
  finish();
  response_.reset();
}

void LIB_Rndnum::init() {
  font_loaded_ = true;
  background_ = Variant(int32_t{0});
  origin_x_ = 4;
  origin_y_ = 1;
  resize(20, 20);
}

void LIB_Rndnum::finish() { font_loaded_ = false; }

void LIB_Rndnum::setcolor(const Variant& sc_var) { background_ = sc_var; }

void LIB_Rndnum::setsize(const Variant& ss_wid, const Variant& ss_hei) {
  // Both conversions and the sign check come before resize, so a bad height can't leave a new
  // width behind. Zero passes and gives an empty picture.
  const int16_t w = CInt(ss_wid);
  const int16_t h = CInt(ss_hei);
  if (w < 0 || h < 0) throw ScriptError(kInvalidProcedureCall);
  resize(w, h);
}

void LIB_Rndnum::setincept(const Variant& si_wid, const Variant& si_hei) {
  // CInt may throw on the second value, so neither field is set until both are converted.
  const int16_t x = CInt(si_wid);
  const int16_t y = CInt(si_hei);
  origin_x_ = x;
  origin_y_ = y;
}

void LIB_Rndnum::settext(const Variant& st_var) {
  const Text text = CStr(st_var);
  // Drawing comes first so that a character without a glyph raises while the response is still
  // untouched.
  drawtext(origin_x_, origin_y_, text);
  if (response_ == nullptr) throw ScriptError(kObjectNotSet);
  response_->ContentType(u"image/gif");
  response_->AddHeader(u"Content-Disposition", u"filename=image.gif");
  response_->BinaryWrite(makegif());
}

void LIB_Rndnum::resize(int16_t width, int16_t height) {
  std::string blank;
  try {
    // The new buffer is filled apart from the old one. If memory runs out, the old pixels still
    // match width_ and height_, which setpixel relies on for its index.
    blank.assign(static_cast<size_t>(width) * static_cast<size_t>(height), '\0');
  } catch (const std::bad_alloc&) {
    throw ScriptError(7, u"Out of memory");
  }
  pixels_ = std::move(blank);
  width_ = width;
  height_ = height;
}

void LIB_Rndnum::drawtext(int32_t x0, int32_t y0, const Text& text) {
  // Every character needs its glyph before anything is drawn.
  for (const char16_t c : text) {
    // Also guards the kGlyphs index below, which is the character minus "0".
    if (!font_loaded_ || c < u'0' || c > u'9') throw ScriptError(kTypeMismatch);
  }
  for (int r = 0; r < kGlyphRows; ++r) {
    for (size_t n = 0; n < text.size(); ++n) {
      const uint8_t row = kGlyphs[text[n] - u'0'][r];
      for (int k = 1; k <= kGlyphWidth; ++k) {
        // k counts from 1, so drawing starts one column right of the origin. With the default
        // origin (4, 1) the first digit covers columns 5 to 12, the second 13 to 20, and the rows
        // are 1 to 16: two digits just fit the default 20 x 20 picture.
        if (row & (0x80 >> (k - 1))) setpixel(x0 + kGlyphWidth * static_cast<int32_t>(n) + k, y0 + r, 1);
      }
    }
  }
}

void LIB_Rndnum::setpixel(int32_t x, int32_t y, uint8_t color) {
  // Coordinates count from 1. Dropping pixels outside the picture is what allows a negative origin
  // or a text too long for the width.
  if (x < 1 || x > width_ || y < 1 || y > height_) return;
  pixels_[static_cast<size_t>(y - 1) * static_cast<size_t>(width_) + static_cast<size_t>(x - 1)] =
      static_cast<char>(color);
}

std::string LIB_Rndnum::makegif() const {
  // Converted before any byte is built, so a background that is no number raises here.
  const int32_t background = CLng(background_);
  std::string out = "GIF87a";
  Word(out, width_);
  Word(out, height_);
  out.push_back('\xF7');  // global table of 256 entries, colour resolution 7
  out.push_back('\0');    // background index
  out.push_back('\0');    // aspect ratio
  // Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
  out.push_back(static_cast<char>(Component(background, 0)));
  out.push_back(static_cast<char>(Component(background, 8)));
  out.push_back(static_cast<char>(Component(background, 16)));
  out.append(255 * 3, '\0');  // every other entry black
  out.push_back(',');
  Word(out, 0);
  Word(out, 0);
  Word(out, width_);
  Word(out, height_);
  out.push_back('\0');  // no local table, not interlaced
  // The minimum code size of 7 makes 128 the clear code and 129 the end code, and starts the codes
  // at 8 bits, so each one is a whole byte.
  out.push_back('\x07');
  out += gifdata();
  out.push_back(';');
  return out;
}

// Puts a clear code after each run, adds the end code and cuts the result into sub-blocks. A 20 x
// 20 picture has 400 pixels in runs of 126, 126, 126 and 22; with 4 clear codes and the end code
// that is 405 bytes, sent as sub-blocks of 255 and 150.
std::string LIB_Rndnum::gifdata() const {
  std::string codes;
  codes.reserve(pixels_.size() + pixels_.size() / kRun + 2);
  for (size_t at = 0; at < pixels_.size(); at += kRun) {
    codes.append(pixels_, at, kRun);
    codes.push_back(kClearCode);
  }
  codes.push_back(kEndCode);
  std::string out;
  out.reserve(codes.size() + codes.size() / kSubBlock + 2);
  for (size_t at = 0; at < codes.size(); at += kSubBlock) {
    const size_t n = std::min(kSubBlock, codes.size() - at);
    out.push_back(static_cast<char>(n));
    out.append(codes, at, n);
  }
  // A sub-block of length zero ends the image data.
  out.push_back('\0');
  return out;
}

}  // namespace zelkor
