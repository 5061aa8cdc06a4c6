/*
 * Collects bytes in a nameless file and later exposes them through a read-only mapping. Append
 * grows size_ by what was written and Finish maps exactly size_ bytes, so Finish belongs after the
 * last Append. The destructor releases the mapping and the descriptor.
 */
#include "host/body_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelkor::host {

std::shared_ptr<BodyFile> BodyFile::Create(const std::string& folder, std::string& error) {
  std::string dir = folder;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp != nullptr && *tmp != '\0' ? tmp : "/var/tmp";
  }
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = dir + "/zelkor-body-XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) unlink(path.data());
  }
  if (fd < 0) {
    error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::shared_ptr<BodyFile>(new BodyFile(fd));
}

BodyFile::~BodyFile() {
  if (map_) munmap(map_, size_);
  close(fd_);
}

bool BodyFile::Append(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest; size_ counts what
    // was written even if a later write fails.
    data += w;
    n -= static_cast<size_t>(w);
    size_ += static_cast<size_t>(w);
  }
  return true;
}

bool BodyFile::Finish() {
  // mmap refuses a zero length, so an empty body succeeds unmapped; a repeated call keeps the
  // existing mapping.
  if (map_ || size_ == 0) return true;
  void* m = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) return false;
  map_ = m;
  return true;
}

}  // namespace zelkor::host
