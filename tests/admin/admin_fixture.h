// A site fixture for the admin members: the example site copied, pages run
// as /admin/t.asp, helpers to edit the copied site's files before its first
// page and to sign a manager into a visitor's session.
#pragma once

#include <string>

#include "engine/site_fixture.h"
#include "host/files.h"

namespace zelkor::test {

class AdminTest : public SiteTest {
 protected:
  // The body text of a page at url run after the loader.
  Text Page(const PageBody& body, const std::string& url = "/admin/t.asp", host::Visitor* v = nullptr) {
    return RunLoaded(body, url, v).BodyText();
  }

  // Replaces find by with in a file of the copied site (path from the site
  // root); the test fails when find is not there.
  void Edit(const Text& file, const Text& find, const Text& with) {
    std::string bytes;
    ASSERT_TRUE(host::ReadFileBytes(dir_.Path(file), bytes)) << host::ToUtf8(file);
    Text text = host::FromUtf8(bytes);
    ASSERT_NE(text.find(find), Text::npos) << host::ToUtf8(find);
    text = host::Replace(text, find, with);
    host::WriteFileBytes(dir_.Path(file), host::ToUtf8(text));
  }

  // Puts the manager keys into the visitor's session.
  void SignIn(host::Visitor& v, const Text& user, const Variant& grade, const Text& popedom,
              const Text& display = u"Keeper") {
    Run(
        [=](CMS_Main& cms, host::ScriptingContext&) {
          cms.session_set(u"manage_user", user);
          cms.session_set(u"manage_grade", grade);
          cms.session_set(u"manage_popedom", popedom);
          cms.session_set(u"manage_username", display);
        },
        "/admin/sign.asp", &v);
  }

  // A permission string of 200 zeros with the digit d at the given indexes.
  static Text Popedom(std::initializer_list<int> granted, char16_t d = u'1') {
    Text p(200, u'0');
    for (int i : granted) p[static_cast<size_t>(i - 1)] = d;
    return p;
  }
};

inline bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

}  // namespace zelkor::test
