// LIB_FILE: text files, copies, deletions and directories on the server's
// disk. Every member acts only on disk paths (absolute paths under a root
// the host knows, see host::IsDiskPath); any other path is ignored and the
// member returns its empty result.
//
//   LIB_FILE f;
//   f.file_write(u"/srv/site/a.txt", u"one\r\ntwo");   // adds one CR LF
//   f.file_get(u"/srv/site/a.txt");                    // "one\r\ntwo"
//   f.directory_created(u"/srv/site/upload/2006/05", u"upload/2006/05");
//
// Text files are bytes in the system code page.
#pragma once

#include <cstdint>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_FILE : public host::Object, public host::PageHooks {
 public:
  // Page hooks: OnStartPage runs init, OnEndPage runs finish.
  void OnStartPage(host::ScriptingContext& context) override;
  void OnEndPage() override;

  // Do nothing; kept for the page lifecycle.
  void init();
  void finish();

  // True when strer is a disk path.
  bool chk_dir_file(const Text& strer) const;

  // The file's size in bytes (low 32 bits); -1 when it cannot be found, 0
  // for a path that is no disk path.
  int32_t file_size(const Text& strfilename);

  // The whole file through the code page. Raises File not found (53) and
  // the other file errors. strt is not used.
  Text file_get2(const Text& strfilename, uint8_t strt = 1);

  // The file's lines joined by CR LF, leading empty lines dropped; a line
  // ends at CR or CR LF (a lone LF stays in the line), and a line end after
  // the last line is not represented. "" when the file cannot be read;
  // never raises. strt is not used.
  Text file_get(const Text& strfilename, uint8_t strt = 1);

  // Creates or replaces the file with the text followed by CR LF, written
  // atomically. Raises the file errors (path not found, permission denied).
  void file_write(const Text& strfilename, const Text& strfilecontect = Text());

  // Copies strfile1 to strfile2; copytype not 0 leaves an existing
  // strfile2 alone. Nothing is reported.
  void file_copy(const Text& strfile1, const Text& strfile2, uint8_t copytype = 0);

  // Deletes a file. Nothing is reported.
  void file_delete(const Text& strfilename);

  // Creates one directory whose parent exists / removes an empty one.
  // Nothing is reported.
  void directory_create(const Text& strdirname);
  void directory_delete(const Text& strdirname);

  // Creates each directory of the chain strDir ("a/b/c", "\" read as "/")
  // that the path strdirname ends with, outermost first. Nothing happens
  // when strdirname does not end with the chain (compared exactly).
  void directory_created(const Text& strdirname, const Text& strDir);

  // The host's "Windows directory" (dstype 1) or "system directory"
  // (dstype 2): the environment variables ZELKOR_WINDOWS_DIR and
  // ZELKOR_SYSTEM_DIR, "/etc" and "/usr/lib" when unset or empty. "" for
  // any other dstype.
  Text directory_system(uint8_t dstype = 1);
};

}  // namespace zelkor
