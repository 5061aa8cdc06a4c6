// Helpers shared by the fuzz targets: property checks that stop the run,
// inputs cut into fields, and a scratch copy of the example site.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/files.h"
#include "host/text.h"

// A broken property is a crash: libFuzzer keeps the input, the replay fails.
#define FUZZ_CHECK(cond, what)                                                     \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", __FILE__, __LINE__, \
                   #cond, std::string(what).c_str());                              \
      std::abort();                                                                \
    }                                                                              \
  } while (false)

namespace zelkor::fuzz {

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first n-1 lines of the input (split at LF) and the rest as the last
// field; missing fields are empty.
inline std::vector<std::string_view> Fields(std::string_view in, size_t n) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    const size_t lf = in.find('\n');
    if (lf == std::string_view::npos) break;
    out.push_back(in.substr(0, lf));
    in.remove_prefix(lf + 1);
  }
  out.push_back(in);
  out.resize(n);
  return out;
}

// The input's bytes as UTF-16 code units (little-endian pairs, an odd last
// byte on its own), so that every code unit, lone surrogates included, can
// be reached.
inline Text CodeUnits(std::string_view in) {
  Text t;
  for (size_t i = 0; i < in.size(); i += 2) {
    const auto lo = static_cast<uint8_t>(in[i]);
    const auto hi = i + 1 < in.size() ? static_cast<uint8_t>(in[i + 1]) : 0;
    t.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return t;
}

// A fresh, uniquely named folder under $TMPDIR (or /tmp), optionally
// filled with a copy of another folder, registered as a disk root while it
// lives and removed with everything in it at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& copy_of = {}) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelkor-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    native_ = std::filesystem::path(tmpl).lexically_normal().string();
    if (!copy_of.empty()) {
      std::filesystem::copy(copy_of, native_, std::filesystem::copy_options::recursive);
    }
    path_ = host::FromUtf8(native_);
    host::AddDiskRoot(path_);
  }
  ~ScratchDir() {
    host::RemoveDiskRoot(path_);
    std::error_code ec;
    std::filesystem::remove_all(native_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const Text& path() const { return path_; }
  const std::string& native() const { return native_; }

 private:
  std::string native_;
  Text path_;
};

}  // namespace zelkor::fuzz
