// The options of an option_list ("value:label|value:label|..."), as the
// form elements and the form rows read them.
#pragma once

#include <vector>

#include "host/text.h"

namespace zelkor::render {

struct Option {
  Text value;
  Text label;
};

// Parts split at "|", empty parts skipped; a part without ":" is its own
// value and label, otherwise the first two pieces between ":" (further
// pieces dropped).
inline std::vector<Option> ParseOptionList(const Text& list) {
  std::vector<Option> out;
  for (const Text& part : host::Split(list, u"|")) {
    if (part.empty()) continue;
    if (host::FindChar(part, u':') == Text::npos) {
      out.push_back({part, part});
      continue;
    }
    const std::vector<Text> pieces = host::Split(part, u":");
    out.push_back({pieces.empty() ? Text() : pieces[0], pieces.size() > 1 ? pieces[1] : Text()});
  }
  return out;
}

// A name as an option list can hold it: "|" and ":" separate its parts,
// so the name keeps neither.
inline Text OptionText(const Text& name) {
  Text out;
  out.reserve(name.size());
  for (char16_t c : name) {
    if (c != u'|' && c != u':') out.push_back(c);
  }
  return out;
}

}  // namespace zelkor::render
