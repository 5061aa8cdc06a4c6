// The regular-expression layer over PCRE2's 16-bit library; the only file
// that includes pcre2.h.
//
// UTF mode stays off: PCRE2 then treats each 16-bit code unit as one
// character, which is what the classic component did and what Text counts
// (positions, lengths, "." and character classes all work per code unit).
// It also means a text with a lone surrogate is searched like any other
// instead of being refused as invalid UTF-16. Without UTF (and UCP) \d, \w,
// \s and \b are ASCII-only, as they were in the classic dialect, and
// ignoring case folds ASCII letters only.
#include "host/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <new>

#include "host/errors.h"

namespace zelkor::host {
namespace {

PCRE2_SPTR Units(TextView t) { return reinterpret_cast<PCRE2_SPTR>(t.data()); }

[[noreturn]] void ThrowSyntaxError() {
  throw ScriptError(kRegExpSyntaxError, u"Syntax error in regular expression");
}

// Errors while matching (the match or heap limit of a runaway pattern).
[[noreturn]] void ThrowMatchError() { throw ScriptError(28, u"Out of stack space"); }

}  // namespace

struct RegExp::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  uint32_t groups = 0;

  ~Compiled() {
    if (match != nullptr) pcre2_match_data_free(match);
    if (code != nullptr) pcre2_code_free(code);
  }
};

RegExp::RegExp() = default;
RegExp::~RegExp() = default;

RegExp::RegExp(const RegExp& other)
    : Object(),
      pattern_(other.pattern_),
      ignore_case_(other.ignore_case_),
      global_(other.global_),
      multiline_(other.multiline_) {}

RegExp& RegExp::operator=(const RegExp& other) {
  if (this != &other) {
    pattern_ = other.pattern_;
    ignore_case_ = other.ignore_case_;
    global_ = other.global_;
    multiline_ = other.multiline_;
    compiled_.reset();
  }
  return *this;
}

void RegExp::Pattern(TextView pattern) {
  if (pattern == pattern_) return;
  pattern_.assign(pattern);
  compiled_.reset();
}

void RegExp::IgnoreCase(bool on) {
  if (on != ignore_case_) compiled_.reset();
  ignore_case_ = on;
}

void RegExp::Global(bool on) { global_ = on; }  // a matching rule, not a compile option

void RegExp::Multiline(bool on) {
  if (on != multiline_) compiled_.reset();
  multiline_ = on;
}

RegExp::Compiled& RegExp::Compile() {
  if (compiled_) return *compiled_;

  // Options that make PCRE2 read the classic (ECMAScript-like) dialect:
  //   DOLLAR_ENDONLY      "$" without multiline matches only at the very end
  //   ALT_BSUX            \uhhhh and \xhh escapes as in the script dialect
  //   ALLOW_EMPTY_CLASS   "[]" matches nothing, "[^]" any character
  //   MATCH_UNSET_BACKREF a back-reference to an unset group matches ""
  //   BAD_ESCAPE_IS_LITERAL  an unknown escape such as \y is the letter
  //   NEVER_UTF, NEVER_UCP   a pattern cannot switch to UTF or Unicode classes
  uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                     PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
  if (ignore_case_) options |= PCRE2_CASELESS;
  if (multiline_) options |= PCRE2_MULTILINE;

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) throw std::bad_alloc();
  // Line breaks for "^", "$" and ".": CR, LF and CR LF (texts use CR LF).
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  pcre2_set_compile_extra_options(context, PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL);

  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(Units(pattern_), pattern_.size(), options, &error, &error_offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) ThrowSyntaxError();

  auto compiled = std::make_unique<Compiled>();
  compiled->code = code;
  compiled->match = pcre2_match_data_create_from_pattern(code, nullptr);
  if (compiled->match == nullptr) throw std::bad_alloc();
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled->groups);
  compiled_ = std::move(compiled);
  return *compiled_;
}

bool RegExp::Find(Compiled& c, TextView text, size_t start) {
  const int rc = pcre2_match(c.code, Units(text), text.size(), start, 0, c.match, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) ThrowMatchError();
  return true;
}

bool RegExp::Test(TextView text) { return Find(Compile(), text, 0); }

std::vector<RegExpMatch> RegExp::Execute(TextView text) {
  Compiled& c = Compile();
  std::vector<RegExpMatch> matches;
  size_t pos = 0;
  while (pos <= text.size() && Find(c, text, pos)) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.match);
    RegExpMatch m;
    m.FirstIndex = static_cast<int32_t>(ov[0]);
    m.Length = static_cast<int32_t>(ov[1] - ov[0]);
    m.Value.assign(text.substr(ov[0], ov[1] - ov[0]));
    m.SubMatches.reserve(c.groups);
    for (uint32_t g = 1; g <= c.groups; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) {
        m.SubMatches.emplace_back();
      } else {
        m.SubMatches.emplace_back(Text(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g])));
      }
    }
    matches.push_back(std::move(m));
    if (!global_) break;
    pos = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
  }
  return matches;
}

Text RegExp::Replace(TextView text, TextView replacement) {
  Compiled& c = Compile();
  Text out;
  size_t copied = 0;  // text before this position is in out
  size_t pos = 0;
  while (pos <= text.size() && Find(c, text, pos)) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.match);
    const size_t begin = ov[0], end = ov[1];
    out.append(text.substr(copied, begin - copied));
    for (size_t i = 0; i < replacement.size(); ++i) {
      const char16_t ch = replacement[i];
      if (ch != u'$' || i + 1 == replacement.size()) {
        out.push_back(ch);
        continue;
      }
      const char16_t next = replacement[i + 1];
      if (next == u'$') {
        out.push_back(u'$');
      } else if (next == u'&') {
        out.append(text.substr(begin, end - begin));
      } else if (next == u'`') {
        out.append(text.substr(0, begin));
      } else if (next == u'\'') {
        out.append(text.substr(end));
      } else if (next >= u'1' && next <= u'9' && static_cast<uint32_t>(next - u'0') <= c.groups) {
        const uint32_t g = next - u'0';
        if (ov[2 * g] != PCRE2_UNSET) out.append(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
      } else {
        out.push_back(u'$');  // not an escape: "$" and the next character stay
        continue;
      }
      ++i;
    }
    copied = end;
    if (!global_) break;
    pos = end > begin ? end : end + 1;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace zelkor::host
