/*
 * Reads and writes sections and keys of one profile file through the host's profile calls. A path
 * must be accepted by filename first; until then reads give "", and writes and deletions leave no
 * trace. sec and key each work in both directions, and comparing their last argument with kRead
 * picks the direction.
 */
#include "support/lib_ini.h"

#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/files.h"
#include "host/profile.h"

namespace zelkor {

namespace {

const Text kRead = u"_null";

}  // namespace

void LIB_INI::init() {}

void LIB_INI::finish() {}

bool LIB_INI::chk_dir_file(const Text& strer) const { return host::IsDiskPath(strer); }

void LIB_INI::filename(const Text& value) {
  if (chk_dir_file(value)) filename_ = value;
}

Text LIB_INI::filename() const { return filename_; }

Text LIB_INI::sec(const Text& strsection, const Text& strvalues) {
  if (strvalues == kRead) {
    std::vector<Text> lines;
    if (filename_.empty() || !host::ReadProfileSection(filename_, strsection, lines)) return Text();
    return host::Join(lines, u";");
  }
  // The pairs are collected first and written in one call. A part without "=" ends the loop, but
  // the error waits until after the write: a=1;b;c=3 stores a, then raises, and c is never
  // reached.
  std::vector<std::pair<Text, Text>> pairs;
  bool bad_part = false;
  for (const Text& part : host::Split(strvalues, u";")) {
    if (part.empty()) continue;
    // Positions count from 1, with 0 for not found. The first "=" divides the part, so a=b=c gives
    // the name a and the value b=c.
    const int32_t eq = host::InStr(part, u"=");
    if (eq == 0) {
      bad_part = true;
      break;
    }
    Text name = host::Left(part, eq - 1);
    if (host::Trim(name).empty()) continue;
    pairs.emplace_back(std::move(name), host::Mid(part, eq + 1));
  }
  if (!filename_.empty()) host::WriteProfileStrings(filename_, strsection, pairs);
  if (bad_part) throw host::ScriptError(host::kInvalidProcedureCall);
  return Text();
}

Text LIB_INI::key(const Text& strsection, const Text& strkey, const Text& strvalue) {
  if (strvalue == kRead) {
    Text value;
    if (filename_.empty() || !host::ReadProfileString(filename_, strsection, strkey, value)) return Text();
    return host::Replace(host::Trim(value), Text(1, u'\0'), Text());
  }
  if (!filename_.empty()) host::WriteProfileString(filename_, strsection, strkey, strvalue);
  return Text();
}

int32_t LIB_INI::key_del(const Text& strsection, const Text& strkey) {
  if (filename_.empty()) return 0;
  return host::DeleteProfileKey(filename_, strsection, strkey) ? 1 : 0;
}

int32_t LIB_INI::sec_del(const Text& strsection) {
  if (filename_.empty()) return 0;
  return host::DeleteProfileSection(filename_, strsection) ? 1 : 0;
}

void LIB_INI::OnStartPage(host::ScriptingContext& context) {
  init();
}

void LIB_INI::OnEndPage() {
  finish();
}

}  // namespace zelkor
