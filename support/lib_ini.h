// LIB_INI: reads and writes an INI-style profile file (the configuration
// file among others) by section and key.
//
//   LIB_INI ini;
//   ini.filename(u"/srv/site/common/site.ini");   // a disk path only
//   ini.key(u"Database", u"type");                // read ("_null" default)
//   ini.key(u"Database", u"type", u"access");     // write
//   ini.sec(u"Database");                         // "type=access;plus=..."
//
// Section and key names match without regard to letter case. The value
// "_null" (exactly so) selects reading; any other value is written.
#pragma once

#include <cstdint>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_INI : public host::Object, public host::PageHooks {
 public:
  // Page hooks: OnStartPage runs init, OnEndPage runs finish.
  void OnStartPage(host::ScriptingContext& context) override;
  void OnEndPage() override;

  // Do nothing; kept for the page lifecycle.
  void init();
  void finish();

  // True when strer is a disk path (an absolute path under a root the host
  // knows).
  bool chk_dir_file(const Text& strer) const;

  // Write: takes the path when chk_dir_file accepts it; otherwise the old
  // path stays. Read: the current path, "" until one is taken.
  void filename(const Text& value);
  Text filename() const;

  // Reading (strvalues "_null"): the section's name=value lines joined by
  // ";", "" for a missing section or file. Writing: strvalues is a list of
  // name=value parts joined by ";"; empty parts and parts with an empty name
  // are skipped, and a part without "=" raises Invalid procedure call (5)
  // after the parts before it are written. Returns "" when writing.
  Text sec(const Text& strsection, const Text& strvalues = u"_null");

  // Reading (strvalue "_null"): the key's value without blanks around it,
  // "" when the key, section or file is missing. Writing: stores strvalue,
  // creating the file, section or key as needed, and returns "". A write
  // that fails raises the file error (path not found, permission denied),
  // and a name or value holding a line break raises Invalid procedure call.
  Text key(const Text& strsection, const Text& strkey, const Text& strvalue = u"_null");

  // Remove one key, or a section with all its keys. 1 on success (a key or
  // section that is not there included), 0 when the file could not be
  // rewritten or no path is set.
  int32_t key_del(const Text& strsection, const Text& strkey);
  int32_t sec_del(const Text& strsection);

 private:
  Text filename_;
};

}  // namespace zelkor
