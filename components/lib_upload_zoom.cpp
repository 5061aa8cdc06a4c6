// LIB_Upload thumbnails: a reduced copy of a site picture written by the
// picture component that module_pic selects.
#include "components/lib_upload.h"

#include "host/picture_components.h"
#include "support/mod_common.h"

namespace zelkor {

using namespace host;

namespace {

// A stored 8-bit setting: a whole number from 0 to 99.
bool SmallSetting(const LIB_Upload& up, const Variant& value, uint8_t& out) {
  // On every rejection out stays untouched, so the setting keeps its earlier value. 100 is
  // rejected as well.
  if (!up.is_int(value, 1)) return false;
  const int32_t n = CLng(value);
  if (n < 0 || n >= 100) return false;
  out = static_cast<uint8_t>(n);
  return true;
}

}  // namespace

bool LIB_Upload::zoom_istrue() const {
  if (zoom_filename2_.empty() || zoom_filename1_.empty() || zoom_filetype_.empty()) return false;
  // Commas round both sides allow only whole entries to match: "jp" does not match in "jpg,gif".
  return InStr(u"," + zoom_filetypes_ + u",", u"," + zoom_filetype_ + u",", TextCompare) > 0;
}

void LIB_Upload::zoom_filetypes(const Text& value) {
  zoom_filetypes_ = MOD_Common::list_append(zoom_filetypes_, value);
}

// The file type is refreshed with the name because zoom_istrue() tests it against the allowed
// list.
void LIB_Upload::zoom_filename1(const Text& value) {
  if (value.empty()) return;
  zoom_filename1_ = value;
  zoom_filetype_ = file_apart(value);
}

void LIB_Upload::zoom_filename2(const Text& value) {
  if (!value.empty()) zoom_filename2_ = value;
}

// Mode 0 turns the thumbnail off, 1 fixes the width, 2 the height and 3 both. From 4 to 99 the
// number is a percentage of the source size.
void LIB_Upload::zoom_mode(const Variant& value) { SmallSetting(*this, value, zoom_mode_); }

void LIB_Upload::zoom_quality(const Variant& value) { SmallSetting(*this, value, zoom_quality_); }

// A selector other than "1" or "2" gives an empty Variant, not an empty path.
Variant LIB_Upload::zoom_filenames(const Text& strt) {
  if (strt == u"1") return Variant(file_server(zoom_filename1_));
  if (strt == u"2") return Variant(file_server(zoom_filename2_));
  return Variant();
}

// Shared by the thumbnail and watermark methods. Text is collected only while isdebug is set, each
// entry starting on a new line.
void LIB_Upload::debug(const char16_t* prefix, const Text& text) {
  if (isdebug) debuginfo += u"\r\n" + Text(prefix) + text;
}

void LIB_Upload::zoom_resize() {
  if (!zoom_istrue() || zoom_mode_ == 0 || zoom_filename1_.empty() || zoom_filename2_.empty()) return;
  // Each fixed mode checks just the sides it will use; the percentage modes need no configured
  // size.
  if (zoom_mode_ == 1 && zoom_width_ <= 0) return;
  if (zoom_mode_ == 2 && zoom_height_ <= 0) return;
  if (zoom_mode_ == 3 && (zoom_width_ <= 0 || zoom_height_ <= 0)) return;
  // Cleared before the component runs and set again only at the very end of its method, so any
  // return in between leaves it false.
  zoom_true_ = false;
  if (module_pic_ == 1) {
    zoom_aspjpeg();
  } else if (module_pic_ == 2) {
    zoom_wsimage();
  }
}

void LIB_Upload::zoom_aspjpeg() {
  Guard g;
  component_.reset();
  g.Run([&] { component_ = server().CreateObject(u"Persits.Jpeg"); });
  if (g.pending) {
    debug(u"Zoom.ReSize.AspJpeg.Create: ", g.description);
    return;
  }
  auto jpeg = [&]() -> JpegPicture& { return ObjectAs<JpegPicture>(component_); };
  g.Run([&] { jpeg().Open(CStr(zoom_filenames(u"1"))); });
  if (g.pending) {
    debug(u"Zoom.ReSize.AspJpeg.LoadPic: ", g.description);
    return;
  }
  g.Run([&] {
    // 16-bit sides: a larger picture raises Overflow.
    zoom_source_width_ = CInt(Variant(jpeg().OriginalWidth()));
    zoom_source_height_ = CInt(Variant(jpeg().OriginalHeight()));
  });
  // Stops here when a size could not be read, since the comparison and the percentages below
  // depend on both sides.
  if (g.pending) {
    debug(u"Zoom.ReSize.AspJpeg.Size: ", g.description);
    return;
  }
  const int16_t W = zoom_source_width_, H = zoom_source_height_;
  // The copy must be smaller than the source. Both configured sides are compared in every mode, so
  // for an 800 by 600 source a height of 600 ends the call even in mode 1. No target is written
  // then.
  if (zoom_width_ >= W || zoom_height_ >= H) return;
  g.Run([&] {
    switch (zoom_mode_) {
      case 1:
        // Must come before the width is set, so that the component derives the height from it in
        // proportion.
        jpeg().PreserveAspectRatio(true);
        jpeg().Width(zoom_width_);
        break;
      case 2:
        jpeg().PreserveAspectRatio(true);
        jpeg().Height(zoom_height_);
        break;
      case 3:
        jpeg().Width(zoom_width_);
        jpeg().Height(zoom_height_);
        break;
      default:
        // Mode 50 turns 800 by 600 into 400 by 300.
        jpeg().Width(zoom_mode_ / 100.0 * W);
        jpeg().Height(zoom_mode_ / 100.0 * H);
    }
  });
  g.Run([&] { jpeg().Canvas().font.Quality = zoom_quality_; });
  g.Run([&] { jpeg().save(CStr(zoom_filenames(u"2"))); });
  if (g.pending) {
    debug(u"Zoom.ReSize.AspJpeg.Process: ", g.description);
    return;
  }
  zoom_true_ = true;
}

void LIB_Upload::zoom_wsimage() {
  Guard g;
  component_.reset();
  g.Run([&] { component_ = server().CreateObject(u"wsImage.Resize"); });
  if (g.pending) {
    debug(u"Zoom.ReSize.wsImage.Create: ", g.description);
    return;
  }
  auto ws = [&]() -> WsImagePicture& { return ObjectAs<WsImagePicture>(component_); };
  g.Run([&] { ws().LoadSoucePic(CStr(zoom_filenames(u"1"))); });
  if (g.pending) {
    debug(u"Zoom.ReSize.wsImage.LoadPic: ", g.description);
    return;
  }
  g.Run([&] { ws().GetSourceInfo(zoom_source_width_, zoom_source_height_); });
  const int16_t W = zoom_source_width_, H = zoom_source_height_;
  if (zoom_width_ >= W || zoom_height_ >= H) return;
  g.Run([&] { ws().Quality(zoom_quality_); });
  g.Run([&] { ws().OutputSpic(CStr(zoom_filenames(u"2")), 0.5, 0.5, 3); });
  g.Run([&] {
    const Text target = CStr(zoom_filenames(u"2"));
    // The last argument goes with how the two numbers are meant: 1 with a width alone, 2 with a
    // height alone, 0 with both sides and 3 with fractions, such as 0.5 for mode 50.
    switch (zoom_mode_) {
      case 1: ws().OutputSpic(target, zoom_width_, 0, 1); break;
      case 2: ws().OutputSpic(target, 0, zoom_height_, 2); break;
      case 3: ws().OutputSpic(target, zoom_width_, zoom_height_, 0); break;
      default: ws().OutputSpic(target, zoom_mode_ / 100.0, zoom_mode_ / 100.0, 3);
    }
  });
  Text report;
  // Read before free() gives the component's picture up.
  g.Run([&] { report = ws().errorinfo(); });
  if (!report.empty()) debug(u"Zoom.ReSize.wsImage.ErrInfo: ", report);
  g.Run([&] { ws().free(); });
  if (g.pending) {
    debug(u"Zoom.ReSize.wsImage.Process: ", g.description);
    return;
  }
  zoom_true_ = true;
}

}  // namespace zelkor
