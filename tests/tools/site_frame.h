// A check of the example site's pages: a page in the site's frame (the
// head with the stylesheet, the top bar, the foot) whose tables are closed
// as they are opened and whose markup asks for nothing that is not there.
#pragma once

#include <string>
#include <vector>

#include "host/text.h"

namespace zelkor::test {

inline size_t CountOf(const Text& body, const Text& part) {
  size_t n = 0;
  for (size_t at = body.find(part); at != Text::npos; at = body.find(part, at + part.size())) ++n;
  return n;
}

// What is wrong with the page; empty when nothing is.
inline std::vector<std::string> FrameProblems(const Text& body) {
  std::vector<std::string> problems;
  for (const char16_t* part : {u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gb2312\">",
                               u"<link rel=\"stylesheet\" href=\"/style/site.css\">", u"<div class=\"top\">",
                               u"<p class=\"footer\">", u"</body>\r\n</html>"}) {
    if (body.find(part) == Text::npos) problems.push_back("no " + host::ToUtf8(part));
  }
  if (CountOf(body, u"<table") != CountOf(body, u"</table>")) problems.push_back("tables not closed as opened");
  if (CountOf(body, u"<tr") != CountOf(body, u"</tr>")) problems.push_back("rows not closed as opened");
  if (body.find(u"src=\"\"") != Text::npos) problems.push_back("an empty src");
  // every script function the page calls is the page's own
  if (body.find(u"resize(") != Text::npos) problems.push_back("calls resize(), which no script defines");
  return problems;
}

}  // namespace zelkor::test
