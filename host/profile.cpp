/*
 * Keeps INI-style text as a vector of lines, each holding its raw bytes beside the kind, name and
 * value parsed from them; lookups use the parsed part and bytes() emits the raw part, so untouched
 * lines survive a rewrite. Reads share immutable parsed profiles through a process-wide cache.
 * Writes and deletes bypass it: they take the path's mutex, load the file afresh, edit that copy
 * and write the whole file back. The mutex must be held from load to write, or two writers could
 * start from the same bytes and one change would be lost. A write does not notify the cache; a
 * later read notices it by the file's stamp.
 */
#include "host/profile.h"

#include <map>
#include <memory>
#include <mutex>

#include "host/codepage.h"
#include "host/errors.h"
#include "host/files.h"

namespace zelkor::host {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

Text TrimBlanks(TextView t) {
  size_t b = 0;
  size_t e = t.size();
  while (b < e && IsBlank(t[b])) ++b;
  while (e > b && IsBlank(t[e - 1])) --e;
  return Text(t.substr(b, e - b));
}

bool HasLineBreak(TextView t) { return t.find_first_of(u"\r\n") != TextView::npos; }

[[noreturn]] void BadName() { throw ScriptError(kInvalidProcedureCall); }

// Parse ends a section name at the first "]", so a section written as "a]b" would be read back as
// "a".
void CheckSection(TextView section) {
  if (HasLineBreak(section) || section.find(u']') != TextView::npos) BadName();
}

// Refuses keys that Parse would read back differently: key "a=b" with value "c" would return as
// key "a" with value "b=c", and a leading ";" would turn the line into a comment. The first
// character is tested after trimming, because Parse trims too.
void CheckKey(TextView key, TextView value) {
  const Text k = TrimBlanks(key);
  if (k.empty() || k.find(u'=') != Text::npos || k[0] == u'[' || k[0] == u';') BadName();
  if (HasLineBreak(key) || HasLineBreak(value)) BadName();
}

// Writers of one file are serialised by a mutex kept per normalised path
// (letter case folded, as the file layer finds files whatever their case).
// Entries live as long as the process; a site has few profile files. The
// registry is never destroyed, so a write from a destructor that runs at
// process exit still finds it.
struct WriterRegistry {
  std::mutex mu;
  std::map<Text, std::unique_ptr<std::mutex>> locks;
};

// The registry lock covers only the lookup and is released before the caller locks the result, so
// a slow write to one file does not hold up writers of others. The reference stays valid because
// each mutex has its own heap allocation and entries are not erased.
std::mutex& WriterMutex(TextView path) {
  static WriterRegistry* const registry = new WriterRegistry;
  const Text key = LCase(NormalizePath(path));
  std::lock_guard<std::mutex> guard(registry->mu);
  auto& slot = registry->locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Reads the file for a rewrite: a missing file is an empty profile; an
// existing file that cannot be read must not be replaced.
Profile LoadForWrite(TextView path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    if (FileExists(path)) throw ScriptError(kPermissionDenied);
    bytes.clear();
  }
  return Profile(bytes);
}

}  // namespace

// A line break ends a line and does not start another: "a" CR LF gives one line, and a second CR
// LF adds one empty line. CR LF counts as one break, but LF CR as two.
Profile::Profile(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.push_back(Parse(std::string(bytes.substr(start))));
      break;
    }
    lines_.push_back(Parse(std::string(bytes.substr(start, end - start))));
    start = end + 1;
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
}

Profile::Line Profile::Parse(std::string raw) {
  Line line;
  // Decoding has to come before raw is moved into the line.
  const Text text = FromAnsi(raw);
  line.raw = std::move(raw);
  const Text t = TrimBlanks(text);
  if (t.empty() || t[0] == u';') return line;
  if (t[0] == u'[') {
    const size_t close = t.find(u']');
    // A "[" line without "]" stays kOther, so it does not end the section it stands in. Text after
    // the "]" survives only in raw.
    if (close != Text::npos) {
      line.kind = Kind::kSection;
      line.name = TrimBlanks(TextView(t).substr(1, close - 1));
    }
    return line;
  }
  // The first "=" splits the line, so "a = b=c" gives name "a" and value "b=c".
  const size_t eq = t.find(u'=');
  if (eq == Text::npos) return line;
  Text name = TrimBlanks(TextView(t).substr(0, eq));
  if (name.empty()) return line;
  line.kind = Kind::kKey;
  line.name = std::move(name);
  line.value = TrimBlanks(TextView(t).substr(eq + 1));
  return line;
}

// Encodes the text and parses it again, so the name and value in memory are what a later read of
// those bytes would give. Blanks around the value stay in raw but not in the parsed value.
Profile::Line Profile::KeyLine(TextView name, TextView value) {
  Text text = TrimBlanks(name);
  text += u'=';
  text += value;
  return Parse(ToAnsi(text));
}

std::string Profile::bytes() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.raw;
    out += "\r\n";
  }
  return out;
}

// Each entry is rebuilt from the trimmed parts, so "a = 1" comes back as "a=1". Repeated keys are
// all listed, while Get stops at the first.
std::vector<Text> Profile::SectionLines(TextView section) const {
  const Text wanted = TrimBlanks(section);
  std::vector<Text> out;
  bool in = false;
  for (const Line& line : lines_) {
    if (line.kind == Kind::kSection) {
      in = EqualsNoCase(line.name, wanted);
    } else if (in && line.kind == Kind::kKey) {
      out.push_back(line.name + u"=" + line.value);
    }
  }
  return out;
}

bool Profile::Get(TextView section, TextView key, Text& value) const {
  const Text wanted = TrimBlanks(section);
  const Text k = TrimBlanks(key);
  // Lines before the first header belong to no section and are not found.
  bool in = false;
  for (const Line& line : lines_) {
    if (line.kind == Kind::kSection) {
      in = EqualsNoCase(line.name, wanted);
    } else if (in && line.kind == Kind::kKey && EqualsNoCase(line.name, k)) {
      value = line.value;
      return true;
    }
  }
  return false;
}

// Searches all sections of the name before adding anything, so a key found only in a second
// section of that name is changed there and not duplicated in the first. With lines "[s]", "a=1",
// "; note", "[t]", setting b in s moves insert_at to 1, then 2, and the new line lands before the
// note.
void Profile::Set(TextView section, TextView key, TextView value) {
  CheckSection(section);
  CheckKey(key, value);
  const Text wanted = TrimBlanks(section);
  const Text k = TrimBlanks(key);
  // The first matching section receives a new key, after its last key line.
  size_t insert_at = Text::npos;
  bool in = false;
  bool first_section = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    if (line.kind == Kind::kSection) {
      in = EqualsNoCase(line.name, wanted);
      // Once insert_at is set, a later section of the same name no longer counts as first, so its
      // keys cannot move the insertion point.
      first_section = in && insert_at == Text::npos;
      if (first_section) insert_at = i + 1;
      continue;
    }
    if (!in || line.kind != Kind::kKey) continue;
    if (EqualsNoCase(line.name, k)) {
      // KeyLine returns a complete new line before the assignment replaces the one whose name it
      // reads. Later duplicates of the key keep their old values.
      line = KeyLine(line.name, value);
      return;
    }
    if (first_section) insert_at = i + 1;
  }
  if (insert_at != Text::npos) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), KeyLine(k, value));
    return;
  }
  // A blank line separates the new section from what precedes it, unless the profile is empty or
  // already ends with a blank line.
  if (!lines_.empty() && !TrimBlanks(FromAnsi(lines_.back().raw)).empty()) lines_.push_back(Parse(std::string()));
  lines_.push_back(Parse(ToAnsi(u"[" + wanted + u"]")));
  lines_.push_back(KeyLine(k, value));
}

bool Profile::RemoveKey(TextView section, TextView key) {
  const Text wanted = TrimBlanks(section);
  const Text k = TrimBlanks(key);
  bool in = false;
  bool removed = false;
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  for (Line& line : lines_) {
    if (line.kind == Kind::kSection) in = EqualsNoCase(line.name, wanted);
    if (in && line.kind == Kind::kKey && EqualsNoCase(line.name, k)) {
      removed = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  // The loop has moved the lines out of lines_, so kept must take their place even when nothing
  // was removed.
  lines_ = std::move(kept);
  return removed;
}

// Drops everything from a matching header up to the next header, comments and blank lines
// included, even a comment that stands just above the next section.
bool Profile::RemoveSection(TextView section) {
  const Text wanted = TrimBlanks(section);
  bool in = false;
  bool removed = false;
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  for (Line& line : lines_) {
    if (line.kind == Kind::kSection) {
      in = EqualsNoCase(line.name, wanted);
      removed = removed || in;
    }
    // The header has already updated in, so a matching header is dropped along with its lines.
    if (!in) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  return removed;
}

namespace {

// Parsed files by the path they were read under, each with the stamp it had
// before it was read. A stamp that changed, or one not yet settled, sends
// the reader back to the file.
class ProfileCache {
 public:
  static ProfileCache& Instance() {
    static ProfileCache* const cache = new ProfileCache;
    return *cache;
  }

  // The stamp is taken before the read: if the file changes in between, the entry carries the
  // older stamp and the next call reads again. The opposite order could keep old content under a
  // new stamp. The lock is not held while reading, so two threads may parse the same file, and the
  // later store wins. Returns null when the file cannot be read.
  std::shared_ptr<const Profile> Load(TextView path) {
    FileStamp stamp;
    const bool keep = StampFile(path, stamp) && StampIsSettled(stamp);
    if (keep) {
      std::lock_guard<std::mutex> guard(mu_);
      const auto it = kept_.find(Text(path));
      if (it != kept_.end() && it->second.stamp == stamp) return it->second.profile;
    }
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return nullptr;
    auto profile = std::make_shared<const Profile>(bytes);
    if (keep) {
      std::lock_guard<std::mutex> guard(mu_);
      // A full cache is emptied as a whole. Readers still using a dropped profile keep it alive
      // through their shared_ptr.
      if (kept_.size() >= kMaxFiles) kept_.clear();
      kept_[Text(path)] = Entry{stamp, profile};
    }
    return profile;
  }

 private:
  static constexpr size_t kMaxFiles = 64;
  struct Entry {
    FileStamp stamp;
    std::shared_ptr<const Profile> profile;
  };
  std::mutex mu_;
  std::map<Text, Entry> kept_;
};

}  // namespace

bool ReadProfileSection(TextView path, TextView section, std::vector<Text>& lines) {
  const auto profile = ProfileCache::Instance().Load(path);
  if (!profile) return false;
  lines = profile->SectionLines(section);
  return true;
}

bool ReadProfileString(TextView path, TextView section, TextView key, Text& value) {
  const auto profile = ProfileCache::Instance().Load(path);
  return profile && profile->Get(section, key, value);
}

void WriteProfileString(TextView path, TextView section, TextView key, TextView value) {
  WriteProfileStrings(path, section, {{Text(key), Text(value)}});
}

void WriteProfileStrings(TextView path, TextView section, const std::vector<std::pair<Text, Text>>& pairs) {
  CheckSection(section);
  // Checking all pairs before the file is loaded means a bad one throws with nothing changed. When
  // a key occurs twice in pairs, the later value wins, since Set rewrites the same line.
  for (const auto& [key, value] : pairs) CheckKey(key, value);
  if (pairs.empty()) return;
  std::lock_guard<std::mutex> guard(WriterMutex(path));
  Profile profile = LoadForWrite(path);
  for (const auto& [key, value] : pairs) profile.Set(section, key, value);
  WriteFileBytes(path, profile.bytes());
}

// Names are not checked here; one the file could not hold is simply not found. The file is
// rewritten only when a line was removed, so otherwise its stamp stays as it was. Exceptions other
// than ScriptError pass through to the caller.
bool DeleteProfileKey(TextView path, TextView section, TextView key) {
  try {
    std::lock_guard<std::mutex> guard(WriterMutex(path));
    if (!FileExists(path)) return true;
    Profile profile = LoadForWrite(path);
    if (profile.RemoveKey(section, key)) WriteFileBytes(path, profile.bytes());
    return true;
  } catch (const ScriptError&) {
    return false;
  }
}

// Follows the same steps as DeleteProfileKey, under the same per-path mutex, so the two cannot
// overwrite each other's changes.
bool DeleteProfileSection(TextView path, TextView section) {
  try {
    std::lock_guard<std::mutex> guard(WriterMutex(path));
    if (!FileExists(path)) return true;
    Profile profile = LoadForWrite(path);
    if (profile.RemoveSection(section)) WriteFileBytes(path, profile.bytes());
    return true;
  } catch (const ScriptError&) {
    return false;
  }
}

}  // namespace zelkor::host
