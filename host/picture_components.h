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
// Sources are read by their content (JPEG, PNG, GIF, BMP). A source whose
// header declares a side above 32,767 pixels or more pixels than
// MaxPicturePixels() is refused before it is decoded. Targets are written
// by their extension (jpg, jpeg, png, gif; any other is refused) through a
// temporary file renamed into place. Failures raise ScriptError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/text.h"
#include "host/web_objects.h"

namespace zelkor::host {

// The largest picture (width times height) a component decodes; default
// 50 million pixels. A host setting, process-wide.
int64_t MaxPicturePixels();
void SetMaxPicturePixels(int64_t pixels);

// The size a picture's header declares. False when the bytes are no JPEG,
// PNG, GIF or BMP picture or the header is cut off.
bool PictureSize(std::string_view bytes, int32_t& width, int32_t& height);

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
  // Writes a copy scaled to width x height (each at least 1) to the disk
  // path, in the kind its extension names, at the quality (0..100, JPEG
  // only). Raises ScriptError on failure.
  void WriteScaled(const Text& path, int32_t width, int32_t height, int32_t quality) const;

 private:
  std::string bytes_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class JpegPicture : public Object {
 public:
  struct Font {
    int32_t Quality = 80;  // JPEG quality of the written copy
  };
  struct CanvasObject {
    Font font;
  };

  // Reads the source picture.
  virtual void Open(const Text& path);
  virtual int32_t OriginalWidth() const { return source_.width(); }
  virtual int32_t OriginalHeight() const { return source_.height(); }
  // While true, setting one side sets the other in proportion.
  virtual void PreserveAspectRatio(bool value) { preserve_ = value; }
  virtual bool PreserveAspectRatio() const { return preserve_; }
  virtual void Width(double value);
  virtual void Height(double value);
  virtual double Width() const { return width_; }
  virtual double Height() const { return height_; }
  CanvasObject& Canvas() { return canvas_; }
  // Writes the copy at Width x Height (rounded, at least 1).
  virtual void save(const Text& path);

 private:
  SourcePicture source_;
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
  // Drops the source.
  virtual void free() { source_ = SourcePicture(); }

 private:
  SourcePicture source_;
  int32_t quality_ = 80;
  Text error_;
};

// Registers the components under their names (see above).
void RegisterPictureComponents();

}  // namespace zelkor::host
