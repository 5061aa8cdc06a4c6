// Small fixtures for the upload tests: multipart/form-data bodies as
// browsers send them, and pictures made on the spot.
//
//   std::string body = test::Multipart("XyZ", {{"file_name1", "a.jpg", bytes}});
//   test::MakePicture(dir.Path(u"a.jpg"), 640, 480);   // a real JPEG
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/picture_components.h"
#include "host/text.h"

namespace zelkor::test {

struct FormPart {
  std::string name;
  std::optional<std::string> filename;  // a file part when set
  std::string data;
  std::string type = "image/jpeg";
};

// The body a browser posts: each part behind "--" boundary, the header
// block, an empty line and the data; then the closing boundary.
inline std::string Multipart(const std::string& boundary, const std::vector<FormPart>& parts) {
  std::string b;
  for (const FormPart& p : parts) {
    b += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) b += "; filename=\"" + *p.filename + "\"\r\nContent-Type: " + p.type;
    b += "\r\n\r\n" + p.data + "\r\n";
  }
  return b + "--" + boundary + "--\r\n";
}

inline std::string MultipartType(const std::string& boundary) {
  return "multipart/form-data; boundary=" + boundary;
}

// A 24-bit BMP of w x h pixels with a colour gradient.
inline std::string Bmp(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + static_cast<uint32_t>(row * h);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  put32(34, static_cast<uint32_t>(row * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      b[at] = static_cast<char>(x * 255 / (w > 1 ? w - 1 : 1));
      b[at + 1] = static_cast<char>(y * 255 / (h > 1 ? h - 1 : 1));
      b[at + 2] = static_cast<char>(128);
    }
  }
  return b;
}

// Writes a w x h picture to the disk path, in the kind its extension names
// (bmp, jpg, jpeg, png, gif).
inline void MakePicture(const Text& path, int w, int h) {
  const std::string bmp = Bmp(w, h);
  if (host::EndsWith(path, u".bmp")) {
    host::WriteFileBytes(path, bmp);
    return;
  }
  const Text source = path + u".source.bmp";
  host::WriteFileBytes(source, bmp);
  host::SourcePicture picture;
  picture.Load(source);
  picture.WriteScaled(path, w, h, 90);
  host::DeleteFile(source);
}

// The size a picture file declares; {0, 0} when it is none.
inline std::pair<int, int> SizeOf(const Text& path) {
  std::string bytes;
  int32_t w = 0, h = 0;
  if (!host::ReadFileBytes(path, bytes) || !host::PictureSize(bytes, w, h)) return {0, 0};
  return {w, h};
}

}  // namespace zelkor::test
