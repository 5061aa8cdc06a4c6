// CMS: the library's name and version, and probes of the two platform
// components the engine cannot work without (the XML document layer and
// regular expressions). The loader runs the probes once per application.
//
//   CMS cms;
//   cms.version();      // "1.3.0.2"
//   cms.test_regexp();  // true
#pragma once

#include "host/text.h"
#include "host/variant.h"

namespace zelkor {

class CMS : public host::Object {
 public:
  // A fixed text naming the library.
  Text Name() const;
  // "1.3.0.2".
  Text version() const;
  // "2006-5-16", the date of the version.
  Text update() const;
  // "1.3.0.2.0516": the version with the month and day of its date.
  Text Versions() const;
  // A fixed line naming the library's maker.
  Text About() const;

  // True when an XML document can be made and parses a small xcml text.
  // Never raises.
  bool test_xml() const;
  // True when a regular expression can be made, set up (global, ignore
  // case) and run. Never raises.
  bool test_regexp() const;
};

}  // namespace zelkor
