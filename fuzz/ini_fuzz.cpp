// Profile (INI) files: parse, look up, write and remove, in memory and on a
// file. The input's first three lines are a section, a key and a value for
// the writes (bytes in the code page); the rest is the file.
#include <fstream>

#include "fuzz_support.h"
#include "host/codepage.h"
#include "host/errors.h"
#include "host/profile.h"

using namespace zelkor;

namespace {

Text TrimBlanks(TextView t) {
  size_t a = 0, b = t.size();
  while (a < b && (t[a] == u' ' || t[a] == u'\t')) ++a;
  while (b > a && (t[b - 1] == u' ' || t[b - 1] == u'\t')) --b;
  return Text(t.substr(a, b - a));
}

// The value as the file will hold it and read it back.
Text Stored(TextView value) { return TrimBlanks(host::FromAnsi(host::ToAnsi(value))); }

// The name as a profile line will read it (trimmed; compared without case).
Text Name(TextView name) { return TrimBlanks(name); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::Fields(fuzz::Bytes(data, size), 4);
  const Text section = host::FromAnsi(f[0]);
  const Text key = host::FromAnsi(f[1]);
  const Text value = host::FromAnsi(f[2]);
  const std::string_view file = f[3];

  host::Profile p(file);
  const std::string out = p.bytes();
  FUZZ_CHECK(host::Profile(out).bytes() == out, "bytes of a parsed file read again");

  // Every key line of a section is found by its name.
  for (const Text& line : p.SectionLines(section)) {
    const size_t eq = line.find(u'=');
    FUZZ_CHECK(eq != Text::npos, "a section line holds '='");
    Text v;
    FUZZ_CHECK(p.Get(section, line.substr(0, eq), v), "a listed key is found");
  }

  bool set = false;
  try {
    p.Set(section, key, value);
    set = true;
  } catch (const host::ScriptError&) {
  }
  if (set) {
    Text v;
    FUZZ_CHECK(p.Get(Name(section), Name(key), v), "a key just set is found");
    FUZZ_CHECK(v == Stored(value), "a key just set reads back its value");
    const std::string written = p.bytes();
    host::Profile reread(written);
    Text w;
    FUZZ_CHECK(reread.Get(section, key, w) && w == v, "a written key survives the file");
    FUZZ_CHECK(reread.RemoveKey(section, key), "a written key can be removed");
    FUZZ_CHECK(!reread.Get(section, key, w), "a removed key is gone");
  }
  p.RemoveSection(section);
  FUZZ_CHECK(p.SectionLines(section).empty(), "a removed section is gone");

  // The same through a file.
  static fuzz::ScratchDir dir;
  const Text path = dir.path() + u"/fuzz.ini";
  std::ofstream(dir.native() + "/fuzz.ini", std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));
  std::vector<Text> lines;
  FUZZ_CHECK(host::ReadProfileSection(path, section, lines), "the file reads");
  bool written = false;
  try {
    host::WriteProfileStrings(path, section, {{key, value}, {u"fuzz_second", value}});
    written = true;
  } catch (const host::ScriptError&) {
  }
  FUZZ_CHECK(written == set, "WriteProfileStrings accepts what Set accepts");
  if (written) {
    Text v;
    FUZZ_CHECK(host::ReadProfileString(path, section, key, v) && v == Stored(value), "the file holds the key");
    FUZZ_CHECK(host::DeleteProfileKey(path, section, key), "the key is deleted");
    FUZZ_CHECK(!host::ReadProfileString(path, section, key, v), "a deleted key is gone");
    FUZZ_CHECK(host::DeleteProfileSection(path, section), "the section is deleted");
    FUZZ_CHECK(!host::ReadProfileString(path, section, u"fuzz_second", v), "a deleted section is gone");
  }
  return 0;
}
