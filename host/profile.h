// Profile files: INI-style text files of "[section]" headers and
// "name=value" lines, as the configuration file is kept.
//
// Section and key names match without regard to ASCII letter case; names
// and values are read with blanks and tabs around them removed, and values
// are taken as they stand (no quote stripping, no length limit). Every other
// line (comments starting with ";", blank lines, lines without "=") is kept
// byte for byte when the file is rewritten. Files are bytes in the system
// code page; rewritten files have CR LF line ends.
//
//   host::WriteProfileString(path, u"Database", u"type", u"access");
//   Text v;
//   host::ReadProfileString(path, u"DATABASE", u"Type", v);   // true, "access"
//   host::DeleteProfileKey(path, u"database", u"type");
//
// Writers of one file within the process are serialised, and every write
// goes through WriteFileBytes (temporary file, then rename), so a reader
// never sees a half-written file and two concurrent key writes both land.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/text.h"

namespace zelkor::host {

// A profile held in memory, line by line.
class Profile {
 public:
  // Parses bytes in the code page; lines end at CR LF, LF or CR.
  explicit Profile(std::string_view bytes = {});

  // The file's bytes: every line followed by CR LF.
  std::string bytes() const;

  // The "name=value" lines of the section, in file order (sections of the
  // same name taken together); empty when the section is missing.
  std::vector<Text> SectionLines(TextView section) const;

  // The value of the first line of the key in the section. False (value
  // unchanged) when the section or key is missing.
  bool Get(TextView section, TextView key, Text& value) const;

  // Sets the key's value: the first line of the key is rewritten in place
  // (keeping the name as the file spells it); a missing key is added after
  // the section's last key line, a missing section at the end of the file.
  // Throws ScriptError(kInvalidProcedureCall) for a section holding "]",
  // a key that is empty or holds "=", or any of them holding CR or LF,
  // which the file could not hold as one line.
  void Set(TextView section, TextView key, TextView value);

  // Removes every line of the key in the section. False when there was none.
  bool RemoveKey(TextView section, TextView key);

  // Removes every section of that name with all its lines. False when there
  // was none.
  bool RemoveSection(TextView section);

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Line {
    std::string raw;  // bytes as read, or as written for a changed line
    Kind kind = Kind::kOther;
    Text name;        // section or key name, trimmed
    Text value;       // key value, trimmed
  };
  static Line Parse(std::string raw);
  static Line KeyLine(TextView name, TextView value);

  std::vector<Line> lines_;
};

// Readers keep each file parsed while its stamp (host/files.h) stays the
// same and settled, so a file read again and again is read from disk once.

// Reads the "name=value" lines of a section. False when the file cannot be
// read; an empty list when the section is missing or empty.
bool ReadProfileSection(TextView path, TextView section, std::vector<Text>& lines);

// Reads one key. False (value unchanged) when the file, section or key is
// missing.
bool ReadProfileString(TextView path, TextView section, TextView key, Text& value);

// Writes one key, creating the file, section or key as needed. Throws
// ScriptError: kInvalidProcedureCall for names or values the file cannot
// hold (see Profile::Set), kPermissionDenied when an existing file cannot
// be read, and the errors of WriteFileBytes.
void WriteProfileString(TextView path, TextView section, TextView key, TextView value);

// Writes several keys of one section in one rewrite, in order, with the
// errors of WriteProfileString (nothing is written when one pair is bad).
void WriteProfileStrings(TextView path, TextView section, const std::vector<std::pair<Text, Text>>& pairs);

// Removes one key. True when the file no longer holds it (a missing file,
// section or key included); false when the file could not be read or
// written.
bool DeleteProfileKey(TextView path, TextView section, TextView key);

// Removes a section with all its keys; results as DeleteProfileKey.
bool DeleteProfileSection(TextView path, TextView section);

}  // namespace zelkor::host
