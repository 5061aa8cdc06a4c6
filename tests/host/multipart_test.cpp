// multipart/form-data bodies: parts, names and data as browsers send them,
// and the bodies that cannot be read.
#include "host/multipart.h"

#include <gtest/gtest.h>

#include <string>

#include "host/upload_components.h"

namespace zelkor::host {
namespace {

using namespace std::string_literals;

// Checks the multipart reader from the content type down to the file name a page would see.
// MultipartBoundary takes the boundary out of the header, ParseMultipart cuts a body at that
// boundary into parts, and ClientFileName turns a part's raw file name bytes into text without its
// path. The tests share this content type for the accepted body and use the one-letter boundary
// "b" for the damaged ones. The boundary's own dashes come on top of the "--" that starts a
// delimiter line.
constexpr const char* kType = "multipart/form-data; boundary=----WebKitFormBoundaryX3";

TEST(Multipart, PartsAsABrowserSendsThem) {
  // A Windows path in the file name, a double-byte name (code page bytes),
  // and data holding CR LF and lines that look like the boundary.
  const std::string data = "\r\n------WebKitFormBoundaryX3x\r\n--\r\n------WebKitFormBoundaryX\r\n\xff\x00"s;
  // The preamble and epilogue must not show up as parts, so the count below stays at three.
  const std::string body =
      "preamble\r\n"
      "------WebKitFormBoundaryX3\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
      "a\r\nb\r\n"
      "------WebKitFormBoundaryX3\r\n"
      "Content-Disposition: form-data; name=\"file_name1\"; filename=\"C:\\photos\\\xd5\xd5\xc6\xac.JPG\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n" +
      data +
      "\r\n------WebKitFormBoundaryX3\r\n"
      "Content-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n"
      "\r\n------WebKitFormBoundaryX3--\r\nepilogue";
  std::vector<MultipartPart> parts;
  ASSERT_EQ(ParseMultipart(kType, body, parts), MultipartStatus::kOk);
  // ASSERT, not EXPECT: the indexing below is valid only with three parts.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "title");
  EXPECT_FALSE(parts[0].has_filename);
  // The CR LF before a boundary belongs to the delimiter, while the one inside the value is data.
  EXPECT_EQ(parts[0].data, "a\r\nb");
  EXPECT_EQ(parts[1].name, "file_name1");
  EXPECT_EQ(parts[1].filename, "C:\\photos\\\xd5\xd5\xc6\xac.JPG");
  EXPECT_EQ(parts[1].content_type, "image/jpeg");
  EXPECT_EQ(parts[1].data, data);
  // An empty file name still counts as present, which tells a file field left blank from a plain
  // field such as "title".
  EXPECT_TRUE(parts[2].has_filename);
  EXPECT_EQ(parts[2].filename, "");
  EXPECT_EQ(parts[2].data, "");
  // The part keeps the code page bytes; decoding happens here, D5 D5 to U+7167 and C6 AC to
  // U+7247.
  EXPECT_EQ(ClientFileName(parts[1].filename), u"\u7167\u7247.JPG");
}

TEST(Multipart, ContentTypes) {
  const struct {
    const char* type;
    MultipartStatus status;
    const char* boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", MultipartStatus::kOk, "abc"},
      {"Multipart/Form-Data;boundary=\"a b;c\"", MultipartStatus::kOk, "a b;c"},
      {"multipart/form-data; charset=gbk; boundary=z9", MultipartStatus::kOk, "z9"},
      {"application/x-www-form-urlencoded", MultipartStatus::kNotMultipart, ""},
      {"", MultipartStatus::kNotMultipart, ""},
      {"multipart/mixed; boundary=abc", MultipartStatus::kNotMultipart, ""},
      {"multipart/form-data", MultipartStatus::kNoBoundary, ""},
      {"multipart/form-data; boundary=", MultipartStatus::kNoBoundary, ""},
      {"multipart/form-data; boundary=\"\"", MultipartStatus::kNoBoundary, ""},
  };
  for (const auto& c : cases) {
    std::string_view boundary;
    EXPECT_EQ(MultipartBoundary(c.type, boundary), c.status) << c.type;
    if (c.status == MultipartStatus::kOk) {
      EXPECT_EQ(boundary, c.boundary) << c.type;
    }
  }
  std::string_view boundary;
  // Seventy characters is the longest boundary the MIME standard allows. Only the status is
  // checked, as the view may point into the temporary string.
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=" + std::string(70, 'b'), boundary), MultipartStatus::kOk);
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b'), boundary),
            MultipartStatus::kNoBoundary);
}

TEST(Multipart, BodiesThatCannotBeRead) {
  // Ends after one header line without the blank line, so cases that reach the data add another
  // "\r\n".
  const std::string head = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n";
  const struct {
    const char* what;
    std::string body;
    MultipartStatus status;
  } cases[] = {
      {"no boundary at all", "just text", MultipartStatus::kTruncated},
      {"cut in the header", head, MultipartStatus::kTruncated},
      {"cut in the data", head + "\r\nabc", MultipartStatus::kTruncated},
      {"no closing boundary", head + "\r\nabc\r\n--b", MultipartStatus::kTruncated},
      {"garbage after a boundary", head + "\r\nabc\r\n--bxyz\r\n", MultipartStatus::kTruncated},
      {"header over 8 KB", "--b\r\nX-Long: " + std::string(kMaxPartHeader, 'x') + "\r\n\r\nd\r\n--b--",
       MultipartStatus::kHeaderTooLarge},
      {"header over 8 KB, cut off", "--b\r\nX-Long: " + std::string(kMaxPartHeader + 100, 'x'),
       MultipartStatus::kHeaderTooLarge},
  };
  for (const auto& c : cases) {
    std::vector<MultipartPart> parts;
    EXPECT_EQ(ParseMultipart("multipart/form-data; boundary=b", c.body, parts), c.status) << c.what;
    // A failed parse hands over no parts, even when the cut comes after a complete header.
    EXPECT_TRUE(parts.empty()) << c.what;
  }
  // A header block just under the limit is read.
  std::vector<MultipartPart> parts;
  // The header line is 3 + (kMaxPartHeader - 10) bytes, 7 under the limit, or 3 under it with the
  // two CR LF pairs.
  const std::string fits = "--b\r\nX: " + std::string(kMaxPartHeader - 10, 'x') + "\r\n\r\nd\r\n--b--";
  EXPECT_EQ(ParseMultipart("multipart/form-data; boundary=b", fits, parts), MultipartStatus::kOk);
}

TEST(Multipart, ClientFileNames) {
  const struct {
    std::string raw;
    const char16_t* name;
  } cases[] = {
      {"C:\\Documents and Settings\\tom\\My Pictures\\Summer.JPG", u"Summer.JPG"},
      {"/home/tom/a.png", u"a.png"},
      {"..\\..\\boot.ini", u"boot.ini"},
      {"a\tb\r\n\x01.gif", u"ab.gif"},
      {"dir/", u""},
      {"plain", u"plain"},
  };
  // Both slash kinds end a directory and control characters are dropped, so a name ending in a
  // slash comes out empty.
  for (const auto& c : cases) EXPECT_EQ(ClientFileName(c.raw), c.name) << c.raw;
}

}  // namespace
}  // namespace zelkor::host
