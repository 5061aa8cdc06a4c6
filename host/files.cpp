/*
 * Gives the program its file access: path text is normalised, matched to existing names whatever
 * their ASCII letter case, and only then handed to system calls as UTF-8. OsPath is the gate for
 * this, and the functions that touch a file or folder by path go through it first. Reads share
 * ReadAll and writes share AtomicWrite; both report an errno, which the callers turn into false or
 * a ScriptError. The one lasting state besides the temporary name counter is the registry of disk
 * roots, which decides whether a path is already physical or still has to be mapped below a site
 * root.
 */
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "host/codepage.h"
#include "host/errors.h"

namespace zelkor::host {
namespace {

// Temporary files of atomic writes start with this; ListDir leaves them out.
constexpr std::string_view kTempPrefix = ".~zelkor-";

// The registered disk roots. Built on first use and never destroyed, so a
// page host that outlives it at process exit (a static one) can still
// remove its roots.
struct RootRegistry {
  std::mutex mu;
  // Holds one entry per registration, so a folder added twice remains a root until it has been
  // removed twice.
  std::vector<Text> roots;
};

RootRegistry& Roots() {
  static RootRegistry* const registry = new RootRegistry;
  return *registry;
}

// A normalised absolute folder without its trailing "/" ("/" stays).
Text RootForm(TextView dir) {
  Text n = NormalizePath(dir);
  if (n.size() > 1 && n.back() == u'/') n.pop_back();
  return n;
}

// Compares whole segments: "/srv/site" covers itself and "/srv/site/a" but not "/srv/site2". Both
// arguments must already be in RootForm, since a trailing "/" or a ".." would defeat the
// comparison.
bool Under(TextView path, TextView root) {
  if (root == u"/") return true;
  return path == root ||
         (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == u'/');
}

// Folds A to Z only, without the locale. Bytes of multi-byte UTF-8 characters are all above 127,
// so they must match exactly.
bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// ResolveCase on a normalised absolute path in UTF-8.
std::string ResolveUtf8(const std::string& path) {
  // A path that exists as written resolves to itself: every component
  // matches exactly.
  struct stat whole;
  // lstat does not follow a final link, so a link whose target is gone still counts as existing
  // under its own name.
  if (lstat(path.c_str(), &whole) == 0) return path;
  std::vector<std::string> parts;
  for (size_t i = 1; i <= path.size();) {
    const size_t j = std::min(path.find('/', i), path.size());
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  std::string cur;  // "" stands for "/"
  size_t k = 0;
  for (; k < parts.size(); ++k) {
    const std::string exact = cur + "/" + parts[k];
    struct stat st;
    // The exact name is tried first for each component, which saves reading the folder and lets
    // "a.txt" win over "A.txt" when both exist.
    if (lstat(exact.c_str(), &st) == 0) {
      cur = exact;
      continue;
    }
    DIR* d = opendir(cur.empty() ? "/" : cur.c_str());
    if (d == nullptr) break;
    std::string best;
    bool found = false;
    while (const dirent* e = readdir(d)) {
      const std::string_view name(e->d_name);
      // readdir gives names in no fixed order, so the smallest match in byte order is kept. Asked
      // for "a.txt" where only "A.txt" and "a.TXT" exist, the result is "A.txt" on each run.
      if (AsciiEqualNoCase(name, parts[k]) && (!found || name < best)) {
        best = name;
        found = true;
      }
    }
    closedir(d);
    if (!found) break;
    cur += "/" + best;
  }
  // After the first component without a match the rest is taken as written: with only "/srv/News"
  // on disk, "/srv/news/New/x" becomes "/srv/News/New/x".
  for (; k < parts.size(); ++k) cur += "/" + parts[k];
  if (cur.empty()) return "/";
  // Splitting dropped the final "/". It is put back because AtomicWrite recognises a path that
  // names a folder by it.
  if (path.size() > 1 && path.back() == '/') cur += '/';
  return cur;
}

// The operating system's form of an absolute path, letter case resolved.
// False for a relative path or one holding NUL.
bool OsPath(TextView p, std::string& out) {
  // A NUL would end the C string early and make the system call act on a different, shorter path.
  if (p.find(u'\0') != TextView::npos) return false;
  const Text n = NormalizePath(p);
  if (n.empty() || n[0] != u'/') return false;
  out = ResolveUtf8(ToUtf8(n));
  return true;
}

// EEXIST has no case of its own and would become kPathFileAccessError, so callers that need to
// tell an existing file or a missing one apart test the errno before coming here.
int ErrorNumberOf(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOENT:
    case ENOTDIR: return kPathNotFound;
    default: return kPathFileAccessError;
  }
}

// Reads a whole file; 0 or the errno of the failure.
int ReadAll(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = 0;
  // The check is made on the open descriptor, so it concerns the very file that is read even if
  // the name is replaced meanwhile. Folders and devices are refused.
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (err != 0) {
    close(fd);
    return err;
  }
  std::string data;
  // The size is only a hint for the allocation; the loop reads until end of file, so a file that
  // grows or shrinks meanwhile is still handled.
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      close(fd);
      return err;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // out is assigned only after a complete read, which is what lets ReadFileBytes promise that it
  // stays unchanged on failure.
  out = std::move(data);
  return 0;
}

bool WriteAllFd(int fd, std::string_view bytes) {
  // write may accept fewer bytes than offered, so the rest is offered again. On false, errno still
  // holds the cause for the caller.
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes bytes to target (an OS path, case resolved) through a temporary
// file in its folder; 0 or an errno. Without overwrite an existing target
// is kept and EEXIST returned.
int AtomicWrite(const std::string& target, std::string_view bytes, bool overwrite) {
  const size_t slash = target.rfind('/');
  // A target directly below the top, such as "/a.txt", has its only slash at 0, and the empty
  // prefix must be read as "/".
  const std::string dir = slash == 0 ? "/" : target.substr(0, slash);
  if (slash + 1 >= target.size()) return EISDIR;  // the path names a folder
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;

  // The rename puts a new file in the target's place, so the old permissions have to be carried
  // over by hand.
  bool keep_mode = false;
  mode_t mode = 0;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!overwrite) return EEXIST;
    // A read-only file stays, also for a user whom the system would let in.
    if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return EACCES;
    keep_mode = true;
    mode = st.st_mode & 07777;
  }

  // Process id and counter keep the names of concurrent writers apart. O_EXCL refuses a name left
  // over from an earlier process, and the loop then tries the next number.
  static std::atomic<uint64_t> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = (dir == "/" ? std::string() : dir) + "/" + std::string(kTempPrefix) +
           std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  int err = 0;
  if (!WriteAllFd(fd, bytes)) err = errno;
  // fchmod is not subject to the umask, unlike the mode given to open, so the old bits are
  // restored exactly.
  if (keep_mode && err == 0) fchmod(fd, mode);
  // Some file systems report a failed write only at close, so its result counts and it comes
  // before the target is touched.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    if (overwrite) {
      // Both names lie in the same folder, so the rename replaces the target in one step.
      if (rename(temp.c_str(), target.c_str()) != 0) err = errno;
    } else if (link(temp.c_str(), target.c_str()) == 0) {
      // link fails when the target exists, so creating it and checking for it are a single step.
      // The content now has two names and the temporary one is dropped.
      unlink(temp.c_str());
    } else if (errno == EEXIST) {
      err = EEXIST;  // the target appeared meanwhile
    } else if (lstat(target.c_str(), &st) == 0) {
      err = EEXIST;  // no hard links here: check, then rename
    } else if (rename(temp.c_str(), target.c_str()) != 0) {
      err = errno;
    }
  }
  // Whatever failed, no temporary file is left behind.
  if (err != 0) unlink(temp.c_str());
  return err;
}

}  // namespace

void AddDiskRoot(TextView absolute_dir) {
  Text root = RootForm(absolute_dir);
  if (root.empty() || root[0] != u'/') return;
  RootRegistry& r = Roots();
  std::lock_guard<std::mutex> lock(r.mu);
  r.roots.push_back(std::move(root));
}

void RemoveDiskRoot(TextView absolute_dir) {
  const Text root = RootForm(absolute_dir);
  RootRegistry& r = Roots();
  std::lock_guard<std::mutex> lock(r.mu);
  auto& roots = r.roots;
  const auto it = std::find(roots.begin(), roots.end(), root);
  if (it != roots.end()) roots.erase(it);
}

bool IsDiskPath(TextView p) {
  if (p.empty() || (p[0] != u'/' && p[0] != u'\\')) return false;
  if (p.find(u"://") != TextView::npos || p.find(u'\0') != TextView::npos) return false;
  // Normalising comes before the comparison: "/srv/site/../etc" becomes "/srv/etc" and is not
  // under "/srv/site".
  const Text n = RootForm(p);
  RootRegistry& r = Roots();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const Text& root : r.roots) {
    if (Under(n, root)) return true;
  }
  return false;
}

namespace {

// True when NormalizePath would give p back unchanged: no "\\", no empty,
// "." or ".." segment inside.
bool AlreadyNormal(TextView p) {
  for (size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    if (c == u'\\') return false;
    if (c != u'/') continue;
    if (i + 1 < p.size() && p[i + 1] == u'/') return false;
    if (i + 1 < p.size() && p[i + 1] == u'.') {
      const size_t end = p.find(u'/', i + 1);
      const TextView part = p.substr(i + 1, end == TextView::npos ? TextView::npos : end - i - 1);
      // Only the exact segments "." and ".." count; names such as ".config" or "..." are normal.
      if (part == u"." || part == u"..") return false;
    }
  }
  // A relative path's first segment, and a path that is only "/" or "//".
  if (!p.empty() && p[0] == u'.') {
    const TextView first = p.substr(0, p.find(u'/'));
    if (first == u"." || first == u"..") return false;
  }
  return true;
}

}  // namespace

Text NormalizePath(TextView p) {
  if (p.empty()) return Text();
  // Most of the work below is skipped for a path that is already in its final form.
  if (AlreadyNormal(p)) return Text(p);
  const bool absolute = p[0] == u'/' || p[0] == u'\\';
  const bool trailing = p.back() == u'/' || p.back() == u'\\';
  std::vector<TextView> parts;
  size_t i = 0;
  // Splits at either separator and uses parts as a stack. "/a//b/../c/" pushes "a" and "b", drops
  // "b" at "..", pushes "c" and yields "/a/c/". A ".." on an empty stack is dropped, also for a
  // relative path.
  while (i <= p.size()) {
    size_t j = i;
    while (j < p.size() && p[j] != u'/' && p[j] != u'\\') ++j;
    const TextView part = p.substr(i, j - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  Text out = absolute ? Text(u"/") : Text();
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += u'/';
    out += parts[k];
  }
  // Without parts an absolute path is already "/", and a second separator would be wrong.
  if (trailing && !parts.empty()) out += u'/';
  return out;
}

Text MapVirtualPath(TextView physical_root, TextView script_dir, TextView path) {
  if (IsDiskPath(path)) return Text(path);
  const Text root = RootForm(physical_root);
  if (root.empty() || root[0] != u'/') {
    throw ScriptError(kInvalidProcedureCall,
                      ErrorDescription(kInvalidProcedureCall) + u": no site root for: " + Text(path));
  }
  // root, "/", the folder (for a relative path) and the path, joined
  // without doubled separators where they are plain, so that an already
  // normal result needs no rework.
  auto slash = [](char16_t c) { return c == u'/' || c == u'\\'; };
  // With root "/srv/site", folder "/news/" and path "../common/a.txt", this grows to
  // "/srv/site/news/../common/a.txt", which RootForm reduces to "/srv/site/common/a.txt".
  Text joined = root;
  auto append = [&](TextView part) {
    if (part.empty()) return;
    if (!slash(joined.back()) && !slash(part[0])) joined += u'/';
    if (slash(joined.back()) && slash(part[0])) part.remove_prefix(1);
    joined += part;
  };
  if (path.empty() || !slash(path[0])) append(script_dir);
  append(path);
  Text out = RootForm(joined);
  // Tested after ".." is resolved, since only then does climbing show: "/../x" below "/srv/site"
  // gives "/srv/x" and throws.
  if (!Under(out, root)) {
    throw ScriptError(kInvalidProcedureCall,
                      ErrorDescription(kInvalidProcedureCall) + u": path outside the site root: " +
                          Text(path));
  }
  return out;
}

Text ResolveCase(TextView path) {
  const Text n = NormalizePath(path);
  if (n.empty() || n[0] != u'/' || n.find(u'\0') != Text::npos) return n;
  return FromUtf8(ResolveUtf8(ToUtf8(n)));
}

bool FileExists(TextView path) {
  std::string p;
  struct stat st;
  return OsPath(path, p) && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(TextView path) {
  std::string p;
  struct stat st;
  return OsPath(path, p) && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(TextView path) {
  std::string p;
  struct stat st;
  if (!OsPath(path, p) || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool StampFile(TextView path, FileStamp& stamp) {
  std::string p;
  struct stat st;
  if (!OsPath(path, p) || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  stamp.ctime_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool StampIsSettled(const FileStamp& stamp) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t now_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  // The later of the two times is used because a program can set the modification time back, while
  // the change time then moves to the present. A time in the future gives a negative difference
  // and counts as unsettled.
  return now_ns - std::max(stamp.mtime_ns, stamp.ctime_ns) > int64_t{2} * 1000000000;
}

bool ReadFileBytes(TextView path, std::string& out) {
  std::string p;
  return OsPath(path, p) && ReadAll(p, out) == 0;
}

Text ResolveLinks(TextView path) {
  std::string p;
  if (!OsPath(path, p)) return Text();
  // The deepest existing part is resolved; what does not exist yet cannot
  // be a link.
  std::string rest;
  // Each round moves the last segment of p into rest until realpath succeeds. If "/srv/l" links to
  // "/data" and holds no "new", "/srv/l/new/a.txt" becomes "/data/new/a.txt" after two rounds.
  for (;;) {
    char* real = ::realpath(p.c_str(), nullptr);
    if (real != nullptr) {
      std::string out(real);
      std::free(real);
      if (!rest.empty()) out += (out == "/" ? "" : "/") + rest;
      return FromUtf8(out);
    }
    // A link that leads nowhere resolves to nothing.
    struct stat st;
    // The entry exists although realpath failed, so it must not be treated as a part still to be
    // created.
    if (lstat(p.c_str(), &st) == 0) return Text();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || p == "/") return Text();
    rest = rest.empty() ? p.substr(slash + 1) : p.substr(slash + 1) + "/" + rest;
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

void WriteFileBytes(TextView path, std::string_view bytes) {
  std::string p;
  if (!OsPath(path, p)) throw ScriptError(kPathNotFound);
  const int err = AtomicWrite(p, bytes, true);
  if (err != 0) throw ScriptError(ErrorNumberOf(err));
}

void WriteNewFileBytes(TextView path, std::string_view bytes) {
  std::string p;
  if (!OsPath(path, p)) throw ScriptError(kPathNotFound);
  const int err = AtomicWrite(p, bytes, false);
  // Handled before ErrorNumberOf, which would report a general access error.
  if (err == EEXIST) throw ScriptError(kFileAlreadyExists);
  if (err != 0) throw ScriptError(ErrorNumberOf(err));
}

bool CopyFile(TextView from, TextView to, bool overwrite) {
  std::string src, dst, bytes;
  if (!OsPath(from, src) || !OsPath(to, dst)) return false;
  // The source is held in memory in full before the target is touched. Permissions are not copied
  // from it: an existing target keeps its own.
  if (ReadAll(src, bytes) != 0) return false;
  return AtomicWrite(dst, bytes, overwrite) == 0;
}

bool DeleteFile(TextView path) {
  std::string p;
  struct stat st;
  // lstat looks at the entry itself, so for a symbolic link the link is removed and its target
  // stays.
  if (!OsPath(path, p) || lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(p.c_str()) == 0;
}

bool CreateDir(TextView path) {
  std::string p;
  // OsPath turns "News" into an existing "news", so mkdir fails instead of creating a second
  // folder that differs only in case.
  return OsPath(path, p) && mkdir(p.c_str(), 0777) == 0;
}

bool RemoveDir(TextView path) {
  std::string p;
  return OsPath(path, p) && rmdir(p.c_str()) == 0;
}

std::vector<Text> ListDir(TextView dir, bool dirs) {
  std::vector<std::string> names;
  std::string p;
  if (!OsPath(dir, p)) return {};
  DIR* d = opendir(p.c_str());
  if (d == nullptr) return {};
  while (const dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == ".." || name.substr(0, kTempPrefix.size()) == kTempPrefix) continue;
    struct stat st;
    // Flag 0 follows links, so a link is listed as what it points to. An entry that leads nowhere
    // or has just vanished is skipped.
    if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
    if (dirs ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  std::vector<Text> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(FromUtf8(n));
  return out;
}

bool ReadTextLines(TextView path, std::vector<Text>& lines) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  std::vector<Text> out;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // "a\r\nb\nc" gives the lines "a" and "b\nc". The LF after a CR is stepped over so that it
    // does not start the next line.
    if (bytes[i] != '\r') continue;
    out.push_back(FromAnsi(std::string_view(bytes).substr(start, i - start)));
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) out.push_back(FromAnsi(std::string_view(bytes).substr(start)));
  lines = std::move(out);
  return true;
}

Text ReadTextFile(TextView path) {
  std::string p, bytes;
  if (!OsPath(path, p)) throw ScriptError(kFileNotFound);
  const int err = ReadAll(p, bytes);
  // A missing folder also counts as a missing file here, whereas ErrorNumberOf would give
  // kPathNotFound.
  if (err == ENOENT || err == ENOTDIR) throw ScriptError(kFileNotFound);
  if (err != 0) throw ScriptError(ErrorNumberOf(err));
  return FromAnsi(bytes);
}

void WriteTextFile(TextView path, TextView text) { WriteFileBytes(path, ToAnsi(text)); }

}  // namespace zelkor::host
