// A request body kept in an unnamed temporary file instead of memory: the
// HTTP front writes a large body there as it arrives, and the page reads it
// back as bytes mapped from the file (pages of the file cache, which the
// system may drop and read again, not memory of the process).
//
//   std::string error;
//   auto f = host::BodyFile::Create("/var/tmp", error);
//   f->Append(bytes.data(), bytes.size());
//   f->Finish();           // the bytes() view is valid from here on
//   f->bytes();            // the whole body
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zelkor::host {

class BodyFile {
 public:
  // A new empty file in the folder ("" for $TMPDIR, else /var/tmp), removed
  // from the folder at once so that it goes away with its last owner.
  // nullptr, with error set, when no file can be made there.
  static std::shared_ptr<BodyFile> Create(const std::string& folder, std::string& error);

  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // Writes bytes at the end; false when the disk refuses them (full).
  bool Append(const char* data, size_t n);
  // Maps the written bytes for reading; false when they cannot be mapped.
  bool Finish();
  size_t size() const { return size_; }
  // The bytes after Finish ("" before, or for an empty file).
  std::string_view bytes() const { return {static_cast<const char*>(map_), map_ ? size_ : 0}; }

 private:
  explicit BodyFile(int fd) : fd_(fd) {}
  int fd_;
  size_t size_ = 0;
  void* map_ = nullptr;
};

}  // namespace zelkor::host
