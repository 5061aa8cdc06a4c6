// Request readers and validators: number and date tests, readers of the
// posted form, the query string or a given text, the SQL escape, and the
// validators of member names, passwords, words, e-mail addresses, forbidden
// words and genuine posts. None fails on bad input.
#include <cmath>

#include "components/lib_search.h"
#include "engine/cms_main.h"
#include "engine/site_origin.h"
#include "support/mod_common.h"

namespace zelkor {

using namespace host;

namespace {

// The upper end of the accepted whole-number range.
constexpr double kHighest = 2147483647.0;

// Every character in allowed, letters compared without case.
bool OnlyOfNoCase(TextView t, TextView allowed) {
  // True for an empty text, so the validators below refuse an empty text before they call this.
  // The list needs only lower-case letters: "A" is not in it, but its lower form "a" is.
  for (char16_t c : t) {
    const char16_t lower = LowerChar(c);
    if (allowed.find(c) == TextView::npos && allowed.find(lower) == TextView::npos) return false;
  }
  return true;
}

bool HasAnyOf(TextView t, TextView chars) { return t.find_first_of(chars) != TextView::npos; }

// The list items of the source, trimmed, that keep passes.
template <typename Keep>
Text FilterList(const Text& value, Keep keep) {
  std::vector<Text> kept;
  for (const Text& item : Split(value, u",")) {
    // Trimmed before the test, so keep sees the item exactly as it will be stored and a blank item
    // arrives as an empty text.
    Text t = Trim(item);
    if (keep(t)) kept.push_back(std::move(t));
  }
  return Join(kept, u",");
}

}  // namespace

Text CMS_Main::read_source(const Text& strer, uint8_t strt) const {
  // strt decides what strer means: with 1 it names a posted field, with 2 a query string field,
  // and with any other value it is the text itself. Only the first two need the request, and
  // without one they read as empty.
  if (strt == 1 || strt == 2) request_read();
  if (strt == 1) return request_ ? request_->Form(strer) : Text();
  if (strt == 2) return request_ ? request_->QueryString(strer) : Text();
  return strer;
}

// ---- number and date tests ----

bool CMS_Main::is_int(const Variant& strvar, uint8_t strt) const { return MOD_Common::is_whole(strvar, strt); }

bool CMS_Main::is_num(const Variant& strvar, uint8_t strt) const { return LIB_Search::is_num(strvar, strt); }

bool CMS_Main::is_date(const Text& strer) const {
  // InStr counts from 1, so the first "-" must follow exactly four characters: "2024-1-5" goes on
  // to the next tests, "24-1-5" stops here. The split then asks for exactly three parts before
  // IsDate judges the whole.
  if (InStr(strer, u"-") != 5) return false;
  if (Split(strer, u"-").size() != 3) return false;
  return IsDate(Variant(strer));
}

// ---- number readers ----

int32_t CMS_Main::code_int(const Text& strer, uint8_t strt, int32_t strval) const {
  // The sign of strval picks the mode: zero or more asks is_int for its mode 1, a negative strval
  // for mode 0 and keeps negative results. Text that is no whole number gives 0, not strval.
  if (strer.empty()) return 0;
  const Variant value = read_source(strer, strt);
  if (!is_int(value, strval >= 0 ? 1 : 0)) return 0;
  const double d = CDbl(value);
  // Tested while still a double, because casting a value outside the int32_t range is undefined.
  // "3000000000" therefore gives 0.
  if (d < -2147483648.0 || d > kHighest) return 0;
  const auto n = static_cast<int32_t>(d);
  if (strval >= 0 && n < 0) return strval;
  return n;
}

// The -1 switches off the replacement of negative numbers, so "-5" can come back as -5.
int32_t CMS_Main::code_ints(const Text& strer, uint8_t strt) const { return code_int(strer, strt, -1); }

double CMS_Main::code_num(const Text& strer, uint8_t strt, double strval) const {
  if (strer.empty()) return 0;
  const Variant value = read_source(strer, strt);
  // Any strval above -1 turns the sign check on; a negative number is then replaced by strval.
  // Unlike code_int there is no range limit, as the result stays a double.
  const bool checked = strval > -1;
  if (!is_num(value, checked ? 1 : 0)) return 0;
  const double d = CDbl(value);
  if (checked && d < 0) return strval;
  return d;
}

double CMS_Main::code_nums(const Text& strer, uint8_t strt) const { return code_num(strer, strt, -1); }

int32_t CMS_Main::code_id(const Text& strer, uint8_t strt) const { return code_int(strer, strt, 0); }

// ---- list readers ----

Text CMS_Main::code_selid(const Text& strer, uint8_t strt) const {
  // The arguments 0 and 9 mean no cutting and no SQL escape, since code_admin escapes only for 1.
  // Each item is then tested alone, so one bad item does not void the list: "3, 7,x" becomes
  // "3,7".
  const Text value = code_admin(strer, 0, 9, strt, Text());
  if (value.empty()) return Text();
  return FilterList(value, [this](const Text& item) { return is_int(item, 1); });
}

Text CMS_Main::code_sel(const Text& strer, uint8_t strt) const {
  const Text value = code_admin(strer, 0, 9, strt, Text());
  if (value.empty()) return Text();
  // Only items that are blank after trimming go: "a, ,b" becomes "a,b".
  return FilterList(value, [](const Text& item) { return !item.empty(); });
}

// ---- text readers ----

Text CMS_Main::code_str(const Variant& strer) const {
  if (strer.is_empty() || strer.is_null()) return Text();
  return CStr(strer);
}

Text CMS_Main::code_query(const Text& strer, uint8_t strsql) {
  if (strer.empty()) return Text();
  Text value = Trim(read_source(strer, 2));
  if (!value.empty() && strsql == 1) value = Replace(code_sql(value), u";", u"");
  return value;
}

Text CMS_Main::code_form(const Text& strer, uint8_t strsql) {
  if (strer.empty()) return Text();
  // Source 1 is the posted form, so strer is a field name here and never the value itself.
  Text value = Trim(read_source(strer, 1));
  if (!value.empty() && strsql == 1) value = code_sql(value);
  return value;
}

Text CMS_Main::code_admin(const Variant& strer, int32_t strcut, uint8_t strsql, uint8_t strt,
                          const Text& strd) const {
  if (strer.is_null() || strer.is_empty()) return Text();
  const Text name = CStr(strer);
  if (name.empty()) return Text();
  Text value = read_source(name, strt);
  if (!value.empty()) {
    value = Trim(value);
    // Cut first, escape second. The other way round, the cut could fall between the two quotes of
    // an escaped pair and leave a single one, and the added quotes would count towards the length.
    if (strcut > 0) value = code_cuted(value, strcut, strd);
    if (strsql == 1) value = code_sql(value);
  }
  return value;
}

Text CMS_Main::code_sql(const Text& strer, uint8_t) const {
  if (strer.empty()) return Text();
  // "$$$" separates the pairs of a named-query parameter text: a value
  // must not be able to start a pair of its own.
  Text value = strer;
  while (InStr(value, u"$$$") > 0) ReplaceInPlace(value, u"$$$", u"");
  // Each quote is doubled so that the text can stand inside single quotes in a statement: "O'Neil"
  // becomes "O''Neil". Calling this twice doubles the quotes again, so a value is escaped once.
  return Replace(value, u"'", u"''");
}

Text CMS_Main::code_remark(const Text& strer, uint8_t strsql, int32_t strcut, uint8_t strt,
                           const Text& strd) const {
  if (strer.empty()) return Text();
  // Works like code_admin, but trims with code_trim in mode 2 and returns at once when nothing is
  // left. The cut again comes before the escape.
  Text value = code_trim(read_source(strer, strt), 2);
  if (value.empty()) return Text();
  if (strcut > 0) value = code_cuted(value, strcut, strd);
  if (strsql == 1) value = code_sql(value);
  return value;
}

// ---- validators ----

bool CMS_Main::chk_post() const {
  request_read();
  if (!request_) return false;
  if (LCase(request_->ServerVariables(u"REQUEST_METHOD")) != u"post") return false;
  const Text referer = request_->ServerVariables(u"http_referer");
  // A post without a referer is refused, as nothing shows which page it came from.
  if (referer.empty()) return false;
  // The referer's scheme, host and port must be the request's own: another
  // port of the host counts as another site.
  return IsOwnPage(RequestOrigin(*request_), referer);
}

bool CMS_Main::chk(uint8_t strt) const {
  request_read();
  // The form must carry "_chk" with the value "yes" in any letter case. Only strt 1 adds the
  // method and referer tests of chk_post.
  if (!request_ || !EqualsNoCase(request_->Form(u"_chk"), u"yes")) return false;
  return strt == 1 ? chk_post() : true;
}

bool CMS_Main::chk_name(const Text& strer, uint8_t strt) const {
  if (strer.empty()) return false;
  if (strt == 1 && code_len(strer) > len_username) return false;
  // Names are tested against forbidden characters, not allowed ones, so letters beyond ASCII pass
  // here while chk_user refuses them. The length is measured by code_len, not by Len as in the
  // other validators.
  if (HasAnyOf(strer, u"\"'\t\n\r ")) return false;
  if (HasAnyOf(strer, u"$%#*@&=<>()[]{}~^/?,;\\!")) return false;
  return true;
}

bool CMS_Main::chk_pass(const Text& strer, uint8_t strt) const {
  if (strer.empty()) return false;
  if (strt == 1 && Len(strer) > len_password) return false;
  // Blanks, both kinds of quotes, "|" and the backtick are not in the list, so a password holding
  // one is refused.
  return OnlyOfNoCase(strer, u"abcdefghijklmnopqrstuvwxyz_-0123456789~!@#$%^&*?:;,.+=/\\(){}<>[]");
}

bool CMS_Main::chk_user(const Text& strer, uint8_t strt) const {
  if (strer.empty()) return false;
  if (strt == 1 && Len(strer) > len_username) return false;
  return OnlyOfNoCase(strer, u"abcdefghijklmnopqrstuvwxyz_0123456789");
}

bool CMS_Main::chk_email(const Text& strer, uint8_t strt) const {
  if (strer.empty()) return false;
  if (strt == 1 && Len(strer) > len_email) return false;
  // With the split below this leaves exactly one "@" with text on both sides: "a@b" passes, "@b"
  // and "a@b@c" do not.
  if (strer.front() == u'@' || strer.back() == u'@') return false;
  if (Split(strer, u"@").size() != 2) return false;
  return OnlyOfNoCase(strer, u"abcdefghijklmnopqrstuvwxyz-_@.0123456789");
}

bool CMS_Main::chk_health(const Text& strer) {
  if (strer.empty()) return false;
  // Both lists are read from row 1 on, with the word in column 0. A list that is not a
  // two-dimensional array is skipped and refuses nothing.
  const Variant bad = data_array(u"data.sys_badword");
  if (bad.is_array() && bad.dims() == 2) {
    for (int32_t r = 1; r <= bad.ubound(1); ++r) {
      const Text word = CStr(bad(r, 0));
      // An empty word is passed over because it would be found in every text.
      if (!word.empty() && InStr(strer, word, TextCompare) > 0) return false;
    }
  }
  const Variant hold = data_array(u"data.sys_holdname");
  if (hold.is_array() && hold.dims() == 2) {
    const Text lower = LCase(strer);
    for (int32_t r = 1; r <= hold.ubound(1); ++r) {
      const Text name = CStr(hold(r, 0));
      if (name.empty()) continue;
      // Kind 2 refuses the name anywhere inside the text, any other kind only when the whole text
      // equals it. Without a second column the kind is Empty, which leaves the whole-text
      // comparison.
      const Variant kind = hold.ubound(2) >= 1 ? hold(r, 1) : Variant();
      if (IsNumeric(kind) && !IsEmpty(kind) && CDbl(kind) == 2) {
        if (InStr(strer, name, TextCompare) > 0) return false;
      } else if (lower == LCase(name)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace zelkor
