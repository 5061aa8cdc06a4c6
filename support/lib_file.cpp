/*
 * Puts a thin layer over the host's file and directory calls. The operations that take a path
 * first ask chk_dir_file about it and leave the disk alone when it is refused. The object keeps no
 * state between calls, so they may come in any order. directory_created is the one composite
 * operation and makes its levels through directory_create.
 */
#include "support/lib_file.h"

#include <cstdlib>
#include <vector>

#include "host/files.h"

namespace zelkor {

void LIB_FILE::init() {}

void LIB_FILE::finish() {}

bool LIB_FILE::chk_dir_file(const Text& strer) const { return host::IsDiskPath(strer); }

int32_t LIB_FILE::file_size(const Text& strfilename) {
  if (!chk_dir_file(strfilename)) return 0;
  const int64_t size = host::FileSize(strfilename);
  if (size < 0) return -1;
  // Only the low 32 bits survive the cast: a file of 3000000000 bytes gives -1294967296.
  return static_cast<int32_t>(static_cast<uint32_t>(size));
}

Text LIB_FILE::file_get2(const Text& strfilename, uint8_t) {
  if (!chk_dir_file(strfilename)) return Text();
  return host::ReadTextFile(strfilename);
}

Text LIB_FILE::file_get(const Text& strfilename, uint8_t) {
  if (!chk_dir_file(strfilename)) return Text();
  std::vector<Text> lines;
  if (!host::ReadTextLines(strfilename, lines)) return Text();
  Text result;
  for (const Text& line : lines) {
    // The test looks at the text gathered so far, not at the line's index, so the lines "", "a",
    // "", "b" give a, two CR LF pairs and b.
    if (result.empty()) {
      result = line;
    } else {
      result += u"\r\n";
      result += line;
    }
  }
  return result;
}

void LIB_FILE::file_write(const Text& strfilename, const Text& strfilecontect) {
  if (!chk_dir_file(strfilename)) return;
  host::WriteTextFile(strfilename, strfilecontect + u"\r\n");
}

void LIB_FILE::file_copy(const Text& strfile1, const Text& strfile2, uint8_t copytype) {
  if (!chk_dir_file(strfile1) || !chk_dir_file(strfile2)) return;
  host::CopyFile(strfile1, strfile2, copytype == 0);
}

void LIB_FILE::file_delete(const Text& strfilename) {
  if (!chk_dir_file(strfilename)) return;
  host::DeleteFile(strfilename);
}

void LIB_FILE::directory_create(const Text& strdirname) {
  if (!chk_dir_file(strdirname)) return;
  host::CreateDir(strdirname);
}

void LIB_FILE::directory_delete(const Text& strdirname) {
  if (!chk_dir_file(strdirname)) return;
  host::RemoveDir(strdirname);
}

void LIB_FILE::directory_created(const Text& strdirname, const Text& strDir) {
  if (!chk_dir_file(strdirname)) return;
  const Text chain = host::Replace(strDir, u"\\", u"/");
  // Only strDir has its backslashes turned, so strdirname must already use "/" within the chain.
  if (chain.empty() || !host::EndsWith(strdirname, chain)) return;
  Text base = host::Left(strdirname, host::Len(strdirname) - host::Len(chain));
  // Each level needs its parent from the pass before: /srv/site/upload/05 with upload/05 starts
  // from /srv/site/, makes /srv/site/upload, then /srv/site/upload/05.
  for (const Text& part : host::Split(chain, u"/")) {
    directory_create(base + part);
    base += part;
    base += u'/';
  }
}

Text LIB_FILE::directory_system(uint8_t dstype) {
  const char* name = nullptr;
  const char* fallback = nullptr;
  if (dstype == 1) {
    name = "ZELKOR_WINDOWS_DIR";
    fallback = "/etc";
  } else if (dstype == 2) {
    name = "ZELKOR_SYSTEM_DIR";
    fallback = "/usr/lib";
  } else {
    return Text();
  }
  const char* value = std::getenv(name);
  return host::FromUtf8(value != nullptr && *value != '\0' ? value : fallback);
}

void LIB_FILE::OnStartPage(host::ScriptingContext& context) {
  init();
}

void LIB_FILE::OnEndPage() {
  finish();
}

}  // namespace zelkor
