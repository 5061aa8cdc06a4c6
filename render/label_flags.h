// The flags of a label template: "{$", a run of characters other than "{",
// "$" and "}", and "}" (every match, left to right, as the pattern
// "{\$[^{\$}]*\}" finds them).
//
//   LabelFlags(u"<b>{$topic}</b>{$ {$id}")   // {"{$topic}", "{$id}"}
#pragma once

#include <vector>

#include "host/text.h"

namespace zelkor::render {

// Every flag of t as written, in order, repeats included.
inline std::vector<TextView> LabelFlags(TextView t) {
  std::vector<TextView> flags;
  size_t i = 0;
  while ((i = host::FindText(t, u"{$", i)) != TextView::npos) {
    size_t j = i + 2;
    while (j < t.size() && t[j] != u'{' && t[j] != u'$' && t[j] != u'}') ++j;
    if (j < t.size() && t[j] == u'}') {
      flags.push_back(t.substr(i, j + 1 - i));
      i = j + 1;
    } else {
      i = j;  // "{" or "$" or the end: no flag starts before j
    }
  }
  return flags;
}

// The lower-case name of a flag "{$name}".
inline Text LabelFlagName(TextView flag) { return host::LCase(flag.substr(2, flag.size() - 3)); }

}  // namespace zelkor::render
