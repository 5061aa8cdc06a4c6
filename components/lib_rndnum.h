// LIB_Rndnum: draws a short text of digits with a built-in 8 x 16 bitmap
// font and writes it to the browser as an uncompressed GIF87a picture, the
// whole response body. Pages use it to show the verification code that the
// engine made for the visitor:
//
//   auto pic = CreatePageObject<LIB_Rndnum>(ctx, u"Zelkor_CMS_3.LIB_Rndnum");
//   pic->setcolor(Variant(0xFFFFFF));               // white background
//   pic->setsize(Variant(40), Variant(20));
//   pic->settext(Variant(cms->val_get()));          // "image/gif", the bytes
//
// The digits are black (colour index 1) on colour entry 0. Every pixel is
// one 8-bit code of the image data, with a clear code after every 126
// pixels, so the file size depends on the picture size alone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_Rndnum : public host::Object, public host::PageHooks {
 public:
  // Takes the page's response and runs init.
  void OnStartPage(host::ScriptingContext& context) override;
  // Runs finish and lets the response go.
  void OnEndPage() override;
  // Loads the font; background black, picture 20 x 20 and blank, origin
  // (4, 1).
  void init();
  // Releases the font: a later settext fails until init runs again.
  void finish();

  // The background colour (red + 256 x green + 65536 x blue), kept as
  // passed and read as a number when the picture is written.
  void setcolor(const Variant& sc_var);
  // A blank picture of that size. Overflow outside 16 bits; a negative
  // size raises Invalid procedure call. Either way nothing changes.
  void setsize(const Variant& ss_wid, const Variant& ss_hei);
  // Where settext starts drawing (pixels counted from 1). Overflow outside
  // 16 bits, nothing changed.
  void setincept(const Variant& si_wid, const Variant& si_hei);
  // Draws the text's digits over the picture from the origin (clipped at
  // the edges), then sets the content type "image/gif" and the header
  // "Content-Disposition: filename=image.gif" and writes the picture. A
  // character that is not a digit raises Type mismatch before any header;
  // a background that is no number raises after the headers, before any
  // byte.
  void settext(const Variant& st_var);

 private:
  void resize(int16_t width, int16_t height);
  void drawtext(int32_t x0, int32_t y0, const Text& text);
  void setpixel(int32_t x, int32_t y, uint8_t color);
  std::string makegif() const;
  std::string gifdata() const;

  std::shared_ptr<host::Response> response_;
  bool font_loaded_ = false;
  Variant background_;          // colour entry 0 as the page passed it
  std::string pixels_;          // one colour index a pixel, top row first
  int16_t width_ = 20;
  int16_t height_ = 20;
  int16_t origin_x_ = 4;
  int16_t origin_y_ = 1;
};

}  // namespace zelkor
