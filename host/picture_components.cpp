#include "host/picture_components.h"

#include <gd.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "host/errors.h"
#include "host/files.h"

namespace zelkor::host {

namespace {

std::atomic<int64_t> g_max_pixels{50'000'000};
constexpr int32_t kMaxSide = 32767;

uint32_t Be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }

enum class Kind { kNone, kJpeg, kPng, kGif, kBmp };

Kind KindOf(std::string_view b) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  if (b.size() >= 3 && u[0] == 0xFF && u[1] == 0xD8 && u[2] == 0xFF) return Kind::kJpeg;
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Kind::kPng;
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return Kind::kGif;
  if (b.size() >= 2 && b.substr(0, 2) == "BM") return Kind::kBmp;
  return Kind::kNone;
}

bool JpegSize(std::string_view b, int32_t& w, int32_t& h) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  size_t i = 2;
  while (i + 1 < b.size()) {
    if (u[i] != 0xFF) return false;
    while (i < b.size() && u[i] == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) return false;
    const unsigned char m = u[i];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      ++i;
      continue;
    }
    if (m == 0xD9 || m == 0xDA || i + 2 >= b.size()) return false;
    const uint32_t len = Be16(u + i + 1);
    if (len < 2) return false;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (i + 8 >= b.size() || len < 7) return false;
      h = static_cast<int32_t>(Be16(u + i + 4));
      w = static_cast<int32_t>(Be16(u + i + 6));
      return true;
    }
    i += 1 + len;
  }
  return false;
}

Text ExtensionOf(const Text& path) {
  const size_t slash = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  if (dot == Text::npos || (slash != Text::npos && dot < slash)) return Text();
  return LCase(TextView(path).substr(dot + 1));
}

[[noreturn]] void Fail(const char16_t* what) { throw ScriptError(kInvalidProcedureCall, what); }

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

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
  gdImagePtr volatile im = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (im) gdImageDestroy(im);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  cinfo.out_color_space = JCS_RGB;
  unsigned denom = 8;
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

struct ImageOwner {
  gdImagePtr im;
  ~ImageOwner() {
    if (im) gdImageDestroy(im);
  }
};

bool CheckSize(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= g_max_pixels.load();
}

int32_t Side(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);
  return r < 1 ? 1 : r > 1e9 ? 1000000000 : static_cast<int32_t>(r);
}

void NoGdMessage(int, const char*, va_list) {}

}  // namespace

int64_t MaxPicturePixels() { return g_max_pixels.load(); }
void SetMaxPicturePixels(int64_t pixels) { g_max_pixels.store(pixels); }

bool PictureSize(std::string_view b, int32_t& width, int32_t& height) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  switch (KindOf(b)) {
    case Kind::kJpeg: return JpegSize(b, width, height);
    case Kind::kPng:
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
      if (header == 12) {
        width = static_cast<int32_t>(Le16(u + 18));
        height = static_cast<int32_t>(Le16(u + 20));
        return true;
      }
      const int64_t w = static_cast<int32_t>(Le32(u + 18));
      const int64_t h = static_cast<int32_t>(Le32(u + 22));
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
  bytes_ = std::move(bytes);
  width_ = w;
  height_ = h;
}

void SourcePicture::WriteScaled(const Text& path, int32_t width, int32_t height, int32_t quality) const {
  if (!loaded()) Fail(u"No picture is open");
  const Text ext = ExtensionOf(path);
  const bool jpeg = ext == u"jpg" || ext == u"jpeg";
  if (!jpeg && ext != u"png" && ext != u"gif") Fail(u"The target is no .jpg, .jpeg, .png or .gif file");
  if (!CheckSize(width, height)) Fail(u"The asked size is larger than the host allows");
  ImageOwner src{Decode(bytes_, width, height)};
  if (!src.im) Fail(u"The picture cannot be decoded");
  ImageOwner dst{gdImageCreateTrueColor(width, height)};
  if (!dst.im) Fail(u"Out of memory");
  gdImageAlphaBlending(dst.im, 0);
  gdImageSaveAlpha(dst.im, 1);
  if (gdImageSX(src.im) == width && gdImageSY(src.im) == height) {
    gdImageCopy(dst.im, src.im, 0, 0, 0, 0, width, height);
  } else {
    gdImageCopyResampled(dst.im, src.im, 0, 0, 0, 0, width, height, gdImageSX(src.im), gdImageSY(src.im));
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
  gdFree(out);
  WriteFileBytes(path, bytes);
}

// ---- JpegPicture ----

void JpegPicture::Open(const Text& path) {
  source_ = SourcePicture();
  source_.Load(path);
  width_ = source_.width();
  height_ = source_.height();
}

void JpegPicture::Width(double value) {
  width_ = value;
  if (preserve_ && source_.width() > 0) height_ = value * source_.height() / source_.width();
}

void JpegPicture::Height(double value) {
  height_ = value;
  if (preserve_ && source_.height() > 0) width_ = value * source_.width() / source_.height();
}

void JpegPicture::save(const Text& path) {
  source_.WriteScaled(path, Side(width_), Side(height_), canvas_.font.Quality);
}

// ---- WsImagePicture ----

void WsImagePicture::LoadSoucePic(const Text& path) {
  error_.clear();
  try {
    source_ = SourcePicture();
    source_.Load(path);
  } catch (const ScriptError& e) {
    error_ = e.description();
    throw;
  }
}

void WsImagePicture::GetSourceInfo(int16_t& width, int16_t& height) {
  width = static_cast<int16_t>(source_.width());
  height = static_cast<int16_t>(source_.height());
}

void WsImagePicture::OutputSpic(const Text& path, double width, double height, int16_t kind) {
  error_.clear();
  try {
    const double W = source_.width(), H = source_.height();
    if (!source_.loaded()) Fail(u"No picture is loaded");
    double w = 0, h = 0;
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

void RegisterPictureComponents() {
  gdSetErrorMethod(NoGdMessage);
  RegisterClass(u"Persits.Jpeg", [] { return std::make_shared<JpegPicture>(); });
  RegisterClass(u"wsImage.Resize", [] { return std::make_shared<WsImagePicture>(); });
}

}  // namespace zelkor::host
