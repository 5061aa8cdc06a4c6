// Files, folders and paths.
//
// Paths are Text with "/" separators ("\" is read as "/"); they reach the
// operating system as UTF-8. The file functions take absolute paths, find
// each existing component whatever its letter case (as the original file
// system did), and fail as documented on a relative path or one holding a
// NUL character. They do not check IsDiskPath: the callers that act only on
// disk paths ask it first.
//
//   host::AddDiskRoot(u"/srv/site");
//   Text p = host::MapVirtualPath(u"/srv/site", u"/news/", u"../common/a.txt");
//                                          // "/srv/site/common/a.txt"
//   host::IsDiskPath(p);                   // true: never mapped again
//   host::WriteTextFile(p, u"a\r\nb");     // in the code page, atomically
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"

namespace zelkor::host {

// Registers (or removes one registration of) a folder under which absolute
// paths count as disk paths: a site's physical root and the extra roots of
// the host configuration. Process-wide and thread-safe, also from
// destructors that run at process exit. A relative folder is ignored.
void AddDiskRoot(TextView absolute_dir);
void RemoveDiskRoot(TextView absolute_dir);

// True when p is absolute and, normalised, is a registered root or lies
// under one (compared with letter case). False for a virtual path such as
// "/common/data/" (no root there), for any text holding "://" and for one
// holding NUL.
bool IsDiskPath(TextView p);

// "\" read as "/", "//" collapsed, "." and ".." resolved; ".." above the top
// stays at the top. A trailing "/" of p is kept; "" stays "".
Text NormalizePath(TextView p);

// The disk path of a virtual path: "/x" from physical_root, "x" relative to
// the virtual folder script_dir (such as "/news/"), "\" read as "/", "." and
// ".." resolved. The result has no trailing "/" ("/" maps to physical_root
// itself). A path that already passes IsDiskPath is returned unchanged.
// Throws ScriptError(kInvalidProcedureCall, naming the path) when the result
// would lie outside physical_root or physical_root is not absolute.
Text MapVirtualPath(TextView physical_root, TextView script_dir, TextView path);

// The normalised absolute path with each existing component replaced by
// the directory entry whose name matches without regard to ASCII letter
// case (an exact match first, else the first such name in byte order); the
// first component that does not exist and all after it stay as given. A
// relative path is returned normalised only. Nothing is cached.
Text ResolveCase(TextView path);

// True when the path names an existing file (FileExists) or folder
// (DirExists), whatever the letter case of its components.
bool FileExists(TextView path);
bool DirExists(TextView path);

// The size of a file in bytes; -1 when it is missing or not a file.
int64_t FileSize(TextView path);

// What stat tells of a regular file's content. Two equal stamps mean the
// file was neither replaced nor written between them, unless it was written
// twice within one tick of the file system's clock: a stamp is only relied
// on once it is settled.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path (any letter case); false when it is
// missing or not a file.
bool StampFile(TextView path, FileStamp& stamp);

// True when the file's last change lies more than two seconds back.
bool StampIsSettled(const FileStamp& stamp);

// Replaces out with the file's bytes. False (out unchanged) when the file
// cannot be opened or read.
bool ReadFileBytes(TextView path, std::string& out);

// The absolute path with symbolic links followed: the deepest part of it
// that exists (any letter case) is resolved by the file system and the
// rest appended as given. "" for a relative path, one holding NUL or one
// through a link that leads nowhere.
Text ResolveLinks(TextView path);

// Creates or replaces a file with bytes: written to a temporary file in the
// same folder, then renamed into place, so a concurrent reader sees the old
// file or the new one, never part of one. An existing file is written
// whatever the letter case of its name and keeps its permissions. Throws
// ScriptError(kPathNotFound) when the folder is missing (or the path is
// relative), kPermissionDenied when refused (a read-only file included),
// kPathFileAccessError otherwise (a folder of that name, a full disk).
void WriteFileBytes(TextView path, std::string_view bytes);
// As WriteFileBytes, but never replaces a file: when the path names an
// existing entry (any letter case), or one appears meanwhile, nothing is
// written and ScriptError(kFileAlreadyExists) is thrown.
void WriteNewFileBytes(TextView path, std::string_view bytes);

// Copies a file (atomically, as WriteFileBytes). With overwrite false an
// existing target is left alone and the result is false. False on any
// failure; nothing is thrown.
bool CopyFile(TextView from, TextView to, bool overwrite);

// Deletes a file (not a folder). False when nothing was deleted.
bool DeleteFile(TextView path);

// Creates one folder whose parent exists. False when it was not created
// (an existing entry of that name, any case, included).
bool CreateDir(TextView path);

// Removes an empty folder. False when it was not removed.
bool RemoveDir(TextView path);

// The names of the files (dirs false) or of the folders (dirs true) in dir,
// in byte order; empty when dir cannot be read.
std::vector<Text> ListDir(TextView dir, bool dirs);

// Reads a text file in the code page as lines: a line ends at CR or at
// CR LF (a lone LF belongs to the line); text after the last line break is
// a last line when not empty. Replaces lines; false (lines unchanged) when
// the file cannot be opened.
bool ReadTextLines(TextView path, std::vector<Text>& lines);

// The whole file read through the code page. Throws
// ScriptError(kFileNotFound) when it is missing, kPermissionDenied when
// refused, kPathFileAccessError otherwise.
Text ReadTextFile(TextView path);

// Writes text in the code page, exactly as given (no line end is added),
// atomically and with the errors of WriteFileBytes.
void WriteTextFile(TextView path, TextView text);

}  // namespace zelkor::host
