// The multipart/form-data parser on arbitrary bytes. The input's first line
// is the content type, the rest the body; an input without a line break is
// a body under a fixed content type. Every part must lie inside the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/multipart.h"
#include "host/upload_components.h"

namespace {

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view type = "multipart/form-data; boundary=b";
  std::string_view body = input;
  if (const size_t eol = input.find('\n'); eol != std::string_view::npos) {
    type = input.substr(0, eol);
    body = input.substr(eol + 1);
  }
  std::vector<zelkor::host::MultipartPart> parts;
  const auto status = zelkor::host::ParseMultipart(type, body, parts);
  if (status != zelkor::host::MultipartStatus::kOk && !parts.empty()) abort();
  for (const auto& p : parts) {
    if (!Inside(p.data, body) || !Inside(p.name, body) || !Inside(p.filename, body) || !Inside(p.content_type, body)) {
      abort();
    }
    zelkor::host::ClientFileName(p.filename);
  }
  return 0;
}
