// Static files of the site folder.
#include <climits>
#include <cstdlib>

#include "host/codepage.h"
#include "host/errors.h"
#include "host/files.h"
#include "host/http_front.h"
#include "host/http_server.h"

namespace zelkor::host {

namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

struct TypeEntry {
  const char* extension;
  const char* content_type;
};

// The web file types served from the site folder.
constexpr TypeEntry kStaticTypes[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"shtml", "text/html"},
    {"css", "text/css"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"xml", "text/xml"},
    {"xsl", "text/xml"},
    {"txt", "text/plain"},
    {"htc", "text/x-component"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"swf", "application/x-shockwave-flash"},
    {"flv", "video/x-flv"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"wma", "audio/x-ms-wma"},
    {"mid", "audio/midi"},
    {"mp4", "video/mp4"},
    {"wmv", "video/x-ms-wmv"},
    {"avi", "video/x-msvideo"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"chm", "application/vnd.ms-htmlhelp"},
    {"zip", "application/zip"},
    {"rar", "application/x-rar-compressed"},
    {"7z", "application/x-7z-compressed"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"exe", "application/octet-stream"},
};


}  // namespace

std::string StaticContentType(TextView file_name) {
  const size_t slash = file_name.find_last_of(u'/');
  const TextView name = slash == TextView::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot == TextView::npos) return std::string();
  const std::string ext = LowerAscii(ToUtf8(name.substr(dot + 1)));
  for (const auto& t : kStaticTypes) {
    if (ext == t.extension) return t.content_type;
  }
  return std::string();
}

bool IsServableStaticPath(TextView virtual_path) {
  if (virtual_path.find(u'\0') != TextView::npos) return false;
  const Text path = Replace(virtual_path, u"\\", u"/");
  return front::PathSegmentsAreServable(path) && !StaticContentType(path).empty();
}

namespace front {

const char16_t* const kDefaultPages[2] = {u"index.asp", u"default.asp"};
const char16_t* const kDefaultFiles[3] = {u"index.html", u"index.htm", u"default.htm"};

// Percent-decodes a path as sent; the bytes are read as UTF-8 when they are
// valid UTF-8 (what browsers send), else in the code page.
Text DecodeFilePath(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2])));
      i += 2;
    } else {
      bytes.push_back(raw[i]);
    }
  }
  return FromWireBytes(bytes);
}

bool PathSegmentsAreServable(TextView path) {
  bool first = true;
  for (const Text& segment : Split(path, u"/")) {
    if (segment.empty()) continue;
    if (segment.front() == u'.') return false;
    if (first && EqualsNoCase(segment, u"common")) return false;
    first = false;
  }
  return true;
}

namespace {

// The real path of a disk path (links resolved), "" when it has none.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out(real);
  std::free(real);
  return out;
}

// True when the real path of `disk` lies inside the real site folder and
// its path there passes the rules (outside "common", no dot segment, a
// served type when `file` is set).
bool RealPathIsServable(const Text& root, const Text& disk, bool file) {
  const std::string real_root = RealPath(ToUtf8(root));
  const std::string real = RealPath(ToUtf8(disk));
  if (real_root.empty() || real.empty()) return false;
  if (real.size() <= real_root.size() || real.compare(0, real_root.size(), real_root) != 0 ||
      (real_root != "/" && real[real_root.size()] != '/')) {
    return false;
  }
  const Text inside = FromUtf8(real.substr(real_root == "/" ? 0 : real_root.size()));
  return file ? IsServableStaticPath(inside) : PathSegmentsAreServable(inside);
}

}  // namespace

Text StaticFileOf(const Text& root, TextView virtual_path) {
  if (!IsServableStaticPath(virtual_path)) return Text();
  Text disk;
  try {
    // Mapped relative to "/" so that a path that names a disk path is not
    // taken as one.
    Text relative(virtual_path);
    while (!relative.empty() && relative.front() == u'/') relative.erase(0, 1);
    disk = ResolveCase(MapVirtualPath(root, u"/", relative));
  } catch (const ScriptError&) {
    return Text();
  }
  // The rules hold for the file found, whatever the case of the request.
  if (disk.size() < root.size() || disk.compare(0, root.size(), root) != 0) return Text();
  if (!IsServableStaticPath(TextView(disk).substr(root.size()))) return Text();
  if (FileSize(disk) < 0) return Text();
  // And for the file a symbolic link leads to.
  if (!RealPathIsServable(root, disk, true)) return Text();
  return disk;
}

bool IsServableFolder(const Text& root, TextView virtual_path) {
  if (!PathSegmentsAreServable(virtual_path)) return false;
  Text relative(virtual_path);
  while (!relative.empty() && relative.front() == u'/') relative.erase(0, 1);
  try {
    const Text disk = MapVirtualPath(root, u"/", relative);
    return DirExists(disk) && RealPathIsServable(root, ResolveCase(disk), false);
  } catch (const ScriptError&) {
    return false;
  }
}

std::string FolderLocation(std::string_view raw_path, std::string_view query, bool has_query) {
  std::string path(raw_path);
  for (auto& c : path) {
    if (c == '\\') c = '/';
  }
  const size_t from = path.find_first_not_of('/');
  std::string location = "/";
  if (from != std::string::npos) location.append(path, from, std::string::npos);
  location.append("/");
  if (has_query) location.append("?").append(query);
  return location;
}

bool ServeStaticFile(const Text& root, TextView virtual_path, HostResponse& res) {
  const Text disk = StaticFileOf(root, virtual_path);
  if (disk.empty()) return false;
  std::string bytes;
  if (!ReadFileBytes(disk, bytes)) return false;
  res.status = 200;
  // Text pages of the site are written in the code page.
  std::string type = StaticContentType(disk);
  if (type == "text/html" || type == "text/plain") type += std::string("; charset=") + kPageCharset;
  res.headers.emplace_back("Content-Type", type);
  res.body = std::move(bytes);
  return true;
}

}  // namespace front
}  // namespace zelkor::host
