// A temporary folder for tests that touch real files.
//
// Each TempDir is a fresh, uniquely named folder under $TMPDIR (or /tmp),
// registered as a disk root while it lives and removed with everything in
// it when it goes out of scope.
//
//   zelkor::test::TempDir dir;
//   dir.Put("a/b.txt", "bytes");          // parent folders are created
//   host::FileExists(dir.Path(u"A/B.TXT")); // true
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "host/text.h"

namespace zelkor::test {

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelkor-test-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
    native_ = std::filesystem::path(tmpl).lexically_normal().string();
    path_ = host::FromUtf8(native_);
    host::AddDiskRoot(path_);
  }
  ~TempDir() {
    host::RemoveDiskRoot(path_);
    std::error_code ec;
    std::filesystem::remove_all(native_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's absolute path, without a trailing "/".
  const Text& path() const { return path_; }
  const std::string& native() const { return native_; }

  // The absolute path of rel ("a/b.txt") inside the folder.
  Text Path(TextView rel) const { return path_ + u"/" + Text(rel); }
  std::string Native(std::string_view rel) const { return native_ + "/" + std::string(rel); }

  // Writes bytes to rel, creating its parent folders.
  void Put(std::string_view rel, std::string_view bytes) const {
    const std::filesystem::path p = Native(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // The bytes of rel ("" when missing).
  std::string Get(std::string_view rel) const {
    std::ifstream in(Native(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool Exists(std::string_view rel) const { return std::filesystem::exists(Native(rel)); }

  // The names in folder rel ("" for the folder itself), hidden ones included, sorted.
  std::vector<std::string> Entries(std::string_view rel = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? native_ : Native(rel))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string native_;
  Text path_;
};

}  // namespace zelkor::test
