#include "support/cms.h"

#include <exception>

#include "host/errors.h"
#include "host/regex.h"
#include "host/xml.h"

namespace zelkor {

Text CMS::Name() const { return u"Zelkor CMS 3 engine library"; }
Text CMS::version() const { return u"1.3.0.2"; }
Text CMS::update() const { return u"2006-5-16"; }
Text CMS::Versions() const { return u"1.3.0.2.0516"; }
Text CMS::About() const { return u"Zelkor CMS 3, made by Zelkor."; }

bool CMS::test_xml() const {
  try {
    host::XmlDocument doc;
    // A parser that cannot read this fixed, well-formed text is no use to the
    // engine, so its verdict counts as well as any error.
    return doc.LoadXml(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><xcml><test>test content</test></xcml>");
  } catch (const std::exception&) {
    return false;
  }
}

bool CMS::test_regexp() const {
  try {
    host::RegExp re;
    re.Global(true);
    re.IgnoreCase(true);
    re.Pattern(u"t(es)t");
    return re.Test(u"a TEST");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zelkor
