// Regular expressions as the classic script component offered them:
// a pattern with ignore-case, global and multiline switches; Test, Execute
// (matches with value, 0-based position and sub-matches) and Replace with
// the $-replacement syntax.
//
//   host::RegExp re;
//   re.Pattern(u"(\\w+)@(\\w+)");
//   re.Global(true);
//   re.Replace(u"a@b c@d", u"$2@$1");          // "b@a d@c"
//   auto m = re.Execute(u"x a@b");             // one match
//   m[0].FirstIndex;                           // 2
//   m[0].SubMatches[1];                        // "b"
//
// Patterns are written in the classic script dialect (ECMAScript-like): \d,
// \w, \s, \b, \xhh, \uhhhh, lookahead, back-references and non-greedy
// quantifiers mean what they meant there. A pattern that does not compile
// raises ScriptError 5017 "Syntax error in regular expression" when it is
// first used.
//
// Matching works on UTF-16 code units, as the classic component did and as
// Text counts: "." matches one code unit, positions and lengths count code
// units, and any text (lone surrogates included) can be searched. Letter
// case is folded for ASCII letters only, like the rest of host/text.h.
//
// An object caches its compiled pattern until the pattern or a switch
// changes. Objects are independent: separate objects may be used from
// separate threads; one object must not be used by two threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/text.h"
#include "host/variant.h"

namespace zelkor::host {

// The error number and text the classic component raised for a bad pattern.
inline constexpr int32_t kRegExpSyntaxError = 5017;

// One match: its text, its 0-based position in code units and, per group,
// the group's text (Empty for a group that took no part in the match).
struct RegExpMatch {
  int32_t FirstIndex = 0;
  int32_t Length = 0;
  Text Value;
  std::vector<Variant> SubMatches;
};

class RegExp : public Object {
 public:
  RegExp();
  ~RegExp() override;
  // A copy takes the pattern and the switches, not the compiled form.
  RegExp(const RegExp& other);
  RegExp& operator=(const RegExp& other);

  const Text& Pattern() const { return pattern_; }
  void Pattern(TextView pattern);
  bool IgnoreCase() const { return ignore_case_; }
  void IgnoreCase(bool on);
  // Global: Execute finds every match and Replace replaces every match;
  // otherwise only the first.
  bool Global() const { return global_; }
  void Global(bool on);
  // Multiline: "^" and "$" also match at line breaks (CR, LF or CR LF).
  bool Multiline() const { return multiline_; }
  void Multiline(bool on);

  // True when the pattern matches anywhere in text (Global does not matter).
  bool Test(TextView text);
  // The first match, or every match when Global is on. After an empty match
  // the search goes on one code unit further.
  std::vector<RegExpMatch> Execute(TextView text);
  // text with the first (or, when Global is on, every) match replaced by
  // replacement, in which $1..$9 stand for a group ("" when it took no part;
  // left as written when the pattern has fewer groups), $& for the match,
  // $` for the text before it, $' for the text after it and $$ for "$".
  Text Replace(TextView text, TextView replacement);

 private:
  struct Compiled;
  Compiled& Compile();
  // Searches from start; false when nothing matches. Fills the group
  // offsets of the compiled match data.
  bool Find(Compiled& c, TextView text, size_t start);

  Text pattern_;
  bool ignore_case_ = false;
  bool global_ = false;
  bool multiline_ = false;
  std::unique_ptr<Compiled> compiled_;  // null until used, reset on change
};

}  // namespace zelkor::host
