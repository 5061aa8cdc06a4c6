// The picture components that pages create by name, over libgd (with
// libjpeg's scaled decoding for JPEG sources):
//
//   "Persits.Jpeg"    JpegPicture
//   "wsImage.Resize"  WsImagePicture
//
//   auto jpeg = std::dynamic_pointer_cast<host::JpegPicture>(
//       ctx.Server()->CreateObject(u"Persits.Jpeg"));
//   jpeg->Open(u"/srv/site/upload/a.jpg");       // 640 x 480
//   jpeg->PreserveAspectRatio(true);
//   jpeg->Width(200);                            // Height() now 150
//   jpeg->save(u"/srv/site/upload/a_s.jpg");
//
//   jpeg->Canvas().font.Size = 24;               // pixels
//   jpeg->Canvas().font.color(Variant(u"&HFF0000"));   // RRGGBB: red
//   jpeg->Canvas().Print(20, 20, u"mark");       // drawn when the copy is written
//
// Sources are read by their content (JPEG, PNG, GIF, BMP). A source whose
// header declares a side above 32,767 pixels or more pixels than
// MaxPicturePixels() is refused before it is decoded. Targets are written
// by their extension (jpg, jpeg, png, gif; any other is refused) through a
// temporary file renamed into place. Failures raise ScriptError.
//
// Drawings (text, bars, picture marks) are kept with the open picture and
// laid onto the copy when it is written, at the copy's size. Text is drawn
// through FreeType in the installed font that fontconfig finds for the
// family, style and characters asked (a family that is missing or lacks a
// character gives way to one that has them). Colours are whole numbers
// read as RRGGBB ("&HFF0000" is red); a value that is no number raises
// Type mismatch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor::host {

// The largest picture (width times height) a component decodes; default
// 25 million pixels. A host setting, process-wide.
int64_t MaxPicturePixels();
void SetMaxPicturePixels(int64_t pixels);

// The most pictures decoded and written at once (default 2, at least 1); a
// page whose picture would pass it waits for its turn. With the pixel limit
// it bounds the memory pictures take: a true-colour picture costs 4 bytes a
// pixel, and a copy is made at the size written (a mark decoded with it).
// A host setting, process-wide.
int PicturesAtOnce();
void SetPicturesAtOnce(int pictures);

// The size a picture's header declares. False when the bytes are no JPEG,
// PNG, GIF or BMP picture or the header is cut off.
bool PictureSize(std::string_view bytes, int32_t& width, int32_t& height);

// A colour given as a number or a text such as "&HRRGGBB", as 0xRRGGBB.
// Raises Type mismatch for a value that is no number.
int32_t PictureColour(const Variant& value);

class SourcePicture;

// Text whose ink box starts at (x, y), turned by rotation degrees
// counter-clockwise about that corner.
struct TextDrawing {
  Text text;
  double x = 0, y = 0;
  int32_t size = 20;  // pixels
  Text family;        // "": the default sans-serif face
  bool bold = false, italic = false, underlined = false;
  double rotation = 0;
  int32_t colour = 0;
  int32_t background = -1;  // the ink box filled first; -1 none
  int32_t shadow = -1;      // the text drawn first at the offsets; -1 none
  int32_t shadow_dx = 0, shadow_dy = 0;
};

// A rectangle of width x height from (x, y): filled with the brush colour
// when solid, then outlined inwards with the pen (a width below 1 draws one
// pixel).
struct BarDrawing {
  double x = 0, y = 0, width = 0, height = 0;
  int32_t pen_colour = 0;
  double pen_width = 1;
  bool solid = false;
  int32_t brush_colour = 0;
};

// Another picture laid over at (x, y), scaled to width x height, mixed at
// opacity (0..1); mark pixels within deviation of the transparent colour
// (on each of red, green and blue), and the mark's own transparency, let
// the picture show.
struct ImageDrawing {
  std::shared_ptr<const SourcePicture> mark;
  int32_t width = 0, height = 0;
  double x = 0, y = 0;
  double opacity = 1;
  int32_t transparent = -1;  // -1 none
  int32_t deviation = 0;
};

using Drawing = std::variant<TextDrawing, BarDrawing, ImageDrawing>;

// A source picture read from a file: its bytes and declared size, decoded
// when a copy is written.
class SourcePicture {
 public:
  // Reads the file; raises kFileNotFound for a missing file and
  // kInvalidProcedureCall for an unknown kind or a picture over the limits.
  void Load(const Text& path);
  bool loaded() const { return !bytes_.empty(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::string& bytes() const { return bytes_; }
  // Writes a copy scaled to width x height (each at least 1) to the disk
  // path, in the kind its extension names, at the quality (0..100, JPEG
  // only), with the drawings laid on in order. Raises ScriptError on
  // failure (a font that cannot be loaded included); nothing is written
  // then.
  void WriteScaled(const Text& path, int32_t width, int32_t height, int32_t quality,
                   const std::vector<Drawing>& drawings = {}) const;

 private:
  std::string bytes_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class JpegPicture : public Object {
 public:
  struct Font {
    int32_t Quality = 80;  // JPEG quality of the written copy
    double Rotation = 0;   // degrees, counter-clockwise
    int32_t Size = 20;     // pixels
    Text Family;           // "": the default sans-serif face
    bool Bold = false;
    bool italic = false;
    bool underlined = false;
    Text BkMode = u"Transparent";  // "Opaque": the text's box is filled with BkColor
    int32_t ShadowXoffset = 0;
    int32_t ShadowYoffset = 0;
    // Colours (PictureColour); the shadow is drawn once its colour is set.
    void color(const Variant& value) { color_ = PictureColour(value); }
    int32_t color() const { return color_; }
    void BkColor(const Variant& value) { background_ = PictureColour(value); }
    int32_t BkColor() const { return background_; }
    void ShadowColor(const Variant& value) { shadow_ = PictureColour(value); }
    int32_t ShadowColor() const { return shadow_; }

   private:
    int32_t color_ = 0;
    int32_t background_ = 0xFFFFFF;
    int32_t shadow_ = -1;
  };
  struct PenObject {
    double Width = 1;
    void color(const Variant& value) { color_ = PictureColour(value); }
    int32_t color() const { return color_; }

   private:
    int32_t color_ = 0;
  };
  struct BrushObject {
    bool Solid = false;
    void color(const Variant& value) { color_ = PictureColour(value); }
    int32_t color() const { return color_; }

   private:
    int32_t color_ = 0;
  };
  class CanvasObject {
   public:
    Font font;
    PenObject Pen;
    BrushObject Brush;
    // A bar of width x height from (x, y) with the pen and brush.
    void DrawBar(double x, double y, double width, double height);
    // The text with the font's settings, its ink box from (x, y).
    void Print(double x, double y, const Text& text);
    // The other object's picture at its Width x Height, at opacity (0..1),
    // with its pixels of the transparent colour (within deviation) left
    // out. Raises when it has no picture open.
    void DrawImage(double x, double y, const JpegPicture& image, double opacity, const Variant& transparent,
                   int32_t deviation = 0);

   private:
    friend class JpegPicture;
    std::vector<Drawing> drawings_;
  };

  // Reads the source picture; drawings made before are dropped.
  virtual void Open(const Text& path);
  virtual int32_t OriginalWidth() const { return source_->width(); }
  virtual int32_t OriginalHeight() const { return source_->height(); }
  // While true, setting one side sets the other in proportion.
  virtual void PreserveAspectRatio(bool value) { preserve_ = value; }
  virtual bool PreserveAspectRatio() const { return preserve_; }
  virtual void Width(double value);
  virtual void Height(double value);
  virtual double Width() const { return width_; }
  virtual double Height() const { return height_; }
  CanvasObject& Canvas() { return canvas_; }
  // Writes the copy at Width x Height (rounded, at least 1) with the
  // drawings.
  virtual void save(const Text& path);

 private:
  std::shared_ptr<SourcePicture> source_ = std::make_shared<SourcePicture>();
  bool preserve_ = false;
  double width_ = 0;
  double height_ = 0;
  CanvasObject canvas_;
};

class WsImagePicture : public Object {
 public:
  virtual void LoadSoucePic(const Text& path);
  virtual void GetSourceInfo(int16_t& width, int16_t& height);
  virtual void Quality(int32_t value) { quality_ = value; }
  // Writes a copy: kind 0 width x height, 1 width (height in proportion),
  // 2 height (width in proportion), 3 the source's sides times the two
  // factors. A failure is also kept in errorinfo.
  virtual void OutputSpic(const Text& path, double width, double height, int16_t kind);
  virtual Text errorinfo() const { return error_; }
  // Drops the source and the mark picture.
  virtual void free();

  // Settings of the marks.
  virtual void MarkRotate(double degrees) { rotation_ = degrees; }
  virtual void TxtMarkHeight(int32_t pixels) { text_height_ = pixels; }
  virtual void TxtMarkFont(const Text& family) { text_font_ = family; }
  virtual void TxtMarkBond(bool bold) { text_bold_ = bold; }
  // Writes the source with the text drawn from (x, y) in the colour
  // (PictureColour) to the disk path. A failure is also kept in errorinfo.
  virtual void AddTxtMark(const Text& path, const Text& text, const Variant& colour, int16_t& x, int16_t& y);
  // Reads the mark picture of AddImgMark.
  virtual void LoadImgMarkPic(const Text& path);
  // Writes the source with the mark picture laid over at (x, y), its pixels
  // of the colour left out, at opacity percent (0..100).
  virtual void AddImgMark(const Text& path, int16_t& x, int16_t& y, const Variant& colour, int16_t opacity);

 private:
  void Write(const Text& path, const Drawing& drawing);
  SourcePicture source_;
  std::shared_ptr<SourcePicture> mark_;
  double rotation_ = 0;
  int32_t text_height_ = 20;
  Text text_font_;
  bool text_bold_ = false;
  int32_t quality_ = 80;
  Text error_;
};

// Registers the components under their names (see above).
void RegisterPictureComponents();

}  // namespace zelkor::host
