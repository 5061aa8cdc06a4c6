// multipart/form-data bodies as browsers post them (file uploads).
//
//   std::vector<host::MultipartPart> parts;
//   auto status = host::ParseMultipart(content_type_header, body, parts);
//   if (status == host::MultipartStatus::kOk)
//     for (auto& p : parts) if (p.name == "file_name1") save(p.data);
//
// The parts point into the content type and the body, which must outlive
// them. Names and file names are the bytes as sent (browsers send them in
// the page's code page); a quoted parameter ends at the next double quote,
// so a Windows path's backslashes stay as they are. The data of a part is
// every byte up to the CR LF before the next boundary line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zelkor::host {

struct MultipartPart {
  std::string_view name;          // the name parameter of Content-Disposition
  std::string_view filename;      // the filename parameter ("" when absent)
  bool has_filename = false;      // a file part (filename given, maybe empty)
  std::string_view content_type;  // the part's Content-Type ("" when absent)
  std::string_view data;
};

enum class MultipartStatus {
  kOk,
  kNotMultipart,    // the content type is not multipart/form-data
  kNoBoundary,      // no usable boundary parameter (1 to 70 characters)
  kTruncated,       // the body ends before the closing boundary
  kHeaderTooLarge,  // a part's header block is over kMaxPartHeader bytes
};

// The longest header block of one part.
constexpr size_t kMaxPartHeader = 8 * 1024;

// The boundary parameter of a multipart/form-data content type: kOk, or
// kNotMultipart for another type, kNoBoundary when it is missing, empty or
// longer than 70 characters.
MultipartStatus MultipartBoundary(std::string_view content_type, std::string_view& boundary);

// Splits body into its parts. On any status but kOk, parts is left empty.
MultipartStatus ParseMultipart(std::string_view content_type, std::string_view body,
                               std::vector<MultipartPart>& parts);

// A short English description of a status, for error reports.
const char* MultipartStatusText(MultipartStatus status);

}  // namespace zelkor::host
