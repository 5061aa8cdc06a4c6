// File helpers: site files read, written, copied and deleted by name and
// numbered kind, each call through a LIB_FILE object of its own.
#include <limits>

#include "engine/cms_main.h"
#include "support/lib_file.h"

namespace zelkor {

using namespace host;

// The read counter stops at its maximum rather than wrapping. Type 9 is mapped as type 0.
Text CMS_Main::file_get(const Text& strfile, uint8_t strtype, uint8_t strt) {
  if (file_count < std::numeric_limits<int16_t>::max()) ++file_count;
  Text disk;
  try {
    disk = dir_file_mappath(strfile, strtype == 9 ? 0 : strtype);
  } catch (const ScriptError&) {
    return Text();  // a name the host refuses to map reads as a missing file
  }
  LIB_FILE file;
  return file.file_get(disk, strt);
}

// Line breaks at both ends of the content are dropped before writing. Unlike in file_get, a
// mapping error reaches the caller.
void CMS_Main::file_create(const Text& strfile, const Text& strcontect, uint8_t strtype) {
  const Text disk = dir_file_mappath(strfile, strtype);
  LIB_FILE file;
  file.file_write(disk, file_trim_vbcrlf(strcontect));
}

// One strtype maps both names, so source and target are always of the same kind.
void CMS_Main::file_copy(const Text& strfile1, const Text& strfile2, uint8_t strtype, uint8_t strcopytype) {
  const Text from = dir_file_mappath(strfile1, strtype);
  const Text to = dir_file_mappath(strfile2, strtype);
  LIB_FILE file;
  file.file_copy(from, to, strcopytype);
}

void CMS_Main::file_delete(const Text& strfile, uint8_t strtype) {
  const Text disk = dir_file_mappath(strfile, strtype);
  LIB_FILE file;
  file.file_delete(disk);
}

void CMS_Main::dir_create(const Text& strDir, uint8_t strtype) {
  const Text disk = dir_file_mappath(strDir, strtype);
  LIB_FILE file;
  file.directory_create(disk);
}

// directory_created takes the name as given besides the mapped path, unlike the call in
// dir_create.
void CMS_Main::dir_created(const Text& strDir, uint8_t strtype) {
  const Text disk = dir_file_mappath(strDir, strtype);
  LIB_FILE file;
  file.directory_created(disk, strDir);
}

void CMS_Main::dir_delete(const Text& strDir, uint8_t strtype) {
  const Text disk = dir_file_mappath(strDir, strtype);
  LIB_FILE file;
  file.directory_delete(disk);
}

// Only CR and LF are cut, so "\r\n a\n" becomes " a" with its space kept. Text made of line breaks
// alone leaves first equal to last and returns empty.
Text CMS_Main::file_trim_vbcrlf(const Text& strer) const {
  size_t first = 0;
  size_t last = strer.size();
  auto line_end = [](char16_t c) { return c == u'\r' || c == u'\n'; };
  while (first < last && line_end(strer[first])) ++first;
  while (last > first && line_end(strer[last - 1])) --last;
  return strer.substr(first, last - first);
}

// For "a\b/Pic.min.JPG", strt 0 gives "Pic.min", 2 gives "Pic.min.JPG" and other values give
// "jpg". A name without a dot returns empty for every strt.
Text CMS_Main::file_apart(const Text& strer, uint8_t strt) const {
  const Text whole = Replace(strer, u"\\", u"/");
  // Without a slash InStrRev yields 0, so Mid starts at 1 and keeps the whole text. Cutting the
  // folders first keeps a dot in a folder name from counting as the extension's.
  const Text name = Mid(whole, InStrRev(whole, u"/") + 1);
  const int32_t dot = InStrRev(name, u".");
  if (dot == 0) return Text();
  if (strt == 2) return name;
  if (strt == 0) return Left(name, dot - 1);
  return LCase(Mid(name, dot + 1));
}

}  // namespace zelkor
