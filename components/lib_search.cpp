/*
 * Turns a visitor's search values into an SQL condition and the query string that repeats the same
 * search. The page sets the allowed columns, load may fill the settings still empty from the
 * request, and search combines the keyword and time conditions into inc_sql and inc_url. The words
 * that keyword splits off drive the condition, the number test and the highlighting in topic. The
 * word separator must be set before keyword runs, and the column lists before search. A requested
 * column name reaches the SQL only when it is an item of fields.
 */
#include "components/lib_search.h"

#include <cmath>
#include <cstdio>

#include "support/mod_common.h"

namespace zelkor {

using namespace host;

namespace {

constexpr double kLowest = -2147483646.0;
constexpr double kHighest = 2147483647.0;

bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The two operators of a range term ("" for a term that is none).
struct RangeOps {
  const char16_t* first;
  const char16_t* second;
};

// The first operator goes before the first word, the second before the second word: "=middle="
// with the words 10 and 20 gives a column >=10 And <=20. The comparison is exact, so sql_keyword
// puts the term in lower case first.
bool RangeTerm(const Text& term, RangeOps& ops) {
  static const struct {
    const char16_t* term;
    RangeOps ops;
  } kTerms[] = {
      {u"ex", {u"<", u">"}},          {u"=ex=", {u"<=", u">="}},     {u"=ex", {u"<=", u">"}},
      {u"ex=", {u"<", u">="}},        {u"middle", {u">", u"<"}},     {u"=middle=", {u">=", u"<="}},
      {u"=middle", {u">=", u"<"}},    {u"middle=", {u">", u"<="}},
  };
  for (const auto& t : kTerms) {
    if (term == t.term) {
      ops = t.ops;
      return true;
    }
  }
  return false;
}

// Doubling each quote keeps the value inside its SQL literal: O'Neil becomes O''Neil.
Text Quoted(const Text& t) { return Replace(t, u"'", u"''"); }

}  // namespace

// ---- page hooks and settings ----

void LIB_Search::OnStartPage(ScriptingContext& context) {
  context_ = &context;
  request_ = context.Request();
  init();
  has_page_ = true;
}

void LIB_Search::OnEndPage() {
  finish();
  request_.reset();
  context_ = nullptr;
  has_page_ = false;
}

void LIB_Search::init() {
  fields.clear();
  fields_num.clear();
  space = u" ";
  tpl = u"<font color=#ff0000><b>{$key}</b></font>";
  sqlc = 1;
  inc_url.clear();
  inc_sql.clear();
  old_url.clear();
  old_sql.clear();
  tim_field.clear();
  tim_start.clear();
  tim_end.clear();
  sea_field.clear();
  sea_term.clear();
  chr_keyword = u"keyword";
  chr_sea_field = u"sea_field";
  chr_sea_term = u"sea_term";
  words_.clear();
  has_words_ = false;
}

void LIB_Search::finish() {}

// Only settings that are still empty are read, so what the page has set wins over the query
// string. The 2 selects the query string, not the form.
void LIB_Search::load() {
  if (!has_page_) return;
  if (keyword_.empty()) keyword(code_search(chr_keyword, 2));
  if (sea_field.empty()) sea_field = code_search(chr_sea_field, 2);
  if (sea_term.empty()) sea_term = code_search(chr_sea_term, 2);
  if (tim_field.empty()) tim_field = code_search(u"tim_field", 2);
  if (tim_start.empty()) tim_start = code_search(u"tim_start", 2);
  if (tim_end.empty()) tim_end = code_search(u"tim_end", 2);
}

void LIB_Search::keyword(const Text& value) {
  Text k = Trim(value);
  // A blank value leaves the earlier keyword and its words in place.
  if (k.empty()) return;
  if (!space.empty()) {
    // One pass turns four separators in a row into two, so it repeats until no pair is left;
    // otherwise Split would yield empty words. An empty separator is kept out because its doubled
    // form is no longer than itself and the loop would never end.
    const Text doubled = space + space;
    while (InStr(k, doubled) > 0) ReplaceInPlace(k, doubled, space);
  }
  keyword_ = k;
  words_ = Split(k, space);
  has_words_ = !words_.empty();
}

// ---- building ----

bool LIB_Search::InList(const Text& list, const Text& name, bool ignore_case) {
  // Items are compared whole and untrimmed: "id" doesn't match "userid", and a blank after a comma
  // becomes part of the name.
  for (const Text& item : Split(list, u",")) {
    if (ignore_case ? EqualsNoCase(item, name) : item == name) return true;
  }
  return false;
}

// Also settles sea_field and sea_term, which search copies into the URL, so it has to run before
// that URL is built.
Text LIB_Search::sql_keyword() {
  if (!has_words_) return Text();
  // Only a column of fields, taken whole, reaches the SQL.
  if (!InList(fields, sea_field, false)) {
    // An unlisted column falls back to the first one: with fields "username,u_email", a request
    // for "pass" searches username.
    const int32_t comma = InStr(fields, u",");
    sea_field = comma > 0 ? Left(fields, comma - 1) : fields;
  }
  sea_term = LCase(sea_term);
  const Text& f = sea_field;
  // Every other term, unknown or empty ones included, joins the words with "and".
  const Text joiner = (sea_term == u"or" || sea_term == u"lor" || sea_term == u"ror") ? u"or" : u"and";

  RangeOps ops{};
  Text condition;
  // A range needs two leading numbers, and further words are ignored. If either is no number, the
  // term falls through to the comparisons below. The words go in unquoted, which is right only
  // because is_num has passed them.
  if (words_.size() >= 2 && RangeTerm(sea_term, ops) && is_num(words_[0], 1) && is_num(words_[1], 1)) {
    condition = f + ops.first + words_[0] + u" And " + f + ops.second + words_[1];
  } else {
    std::vector<Text> parts;
    // Unquoted comparison needs both a column listed in fields_num and words that are all numbers;
    // otherwise the words are quoted and matched as text.
    if (InList(fields_num, f, true) && key_isnum()) {
      if (sea_term == u">" || sea_term == u">=" || sea_term == u"<" || sea_term == u"<=") {
        for (const Text& w : words_) parts.push_back(f + sea_term + w);
      } else {
        // Only the first word counts here: "5 7" looks for 5.
        parts.push_back(f + u"=" + words_[0]);
      }
    } else {
      for (const Text& w : words_) {
        const Text q = Quoted(w);
        if (sea_term == u"exact") {
          parts.push_back(f + u"='" + q + u"'");
        } else if (sea_term == u"land" || sea_term == u"lor") {
          // The side of the "%" decides the match: after the word for values that start with it,
          // before it for values that end with it, on both sides for values that contain it.
          parts.push_back(f + u" like '" + q + u"%'");
        } else if (sea_term == u"rand" || sea_term == u"ror") {
          parts.push_back(f + u" like '%" + q + u"'");
        } else {
          parts.push_back(f + u" like '%" + q + u"%'");
        }
      }
    }
    condition = Join(parts, u" " + joiner + u" ");
  }
  // Without the brackets an "or" between words would bind wrongly once search adds another
  // condition with "and".
  if (sqlc == 1) condition = u"(" + condition + u")";
  return condition;
}

Text LIB_Search::sql_time() const {
  if (tim_field.empty()) return Text();
  // The column name can't be quoted like a value, so it must consist of word characters and also
  // be listed in fields; otherwise there is no time condition at all.
  for (char16_t c : tim_field) {
    if (!IsWordChar(c)) return Text();
  }
  if (!InList(fields, tim_field, false)) return Text();
  // A bound that is no date is left out without an error: start "2006-3-5" with end "x" gives only
  // the >= condition.
  const bool has_start = IsDate(Variant(tim_start));
  const bool has_end = IsDate(Variant(tim_end));
  if (has_start && has_end) {
    return u"(" + tim_field + u" between '" + Quoted(tim_start) + u"' and '" + Quoted(tim_end) + u"')";
  }
  if (has_start) return u"(" + tim_field + u">='" + Quoted(tim_start) + u"')";
  if (has_end) return u"(" + tim_field + u"<='" + Quoted(tim_end) + u"')";
  return Text();
}

// With strt1 equal to 1 the new condition and URL part are added to inc_sql and inc_url, otherwise
// they replace them. The values from before the call stay in old_sql and old_url, taken before any
// brackets are put on.
void LIB_Search::search(uint8_t strt1, uint8_t strt2) {
  old_url = inc_url;
  old_sql = inc_sql;
  if (!inc_sql.empty() && sqlc == 1) inc_sql = u"(" + inc_sql + u")";

  Text url;
  Text sql;
  // Must come before the URL part below, because it may change sea_field and puts sea_term in
  // lower case.
  const Text keyword_sql = sql_keyword();
  if (!keyword_sql.empty()) {
    url = url_plus(Text(),
                   chr_keyword + u"=" + MOD_Common::url_encode(keyword_) + u"&" + chr_sea_field + u"=" + sea_field +
                       u"&" + chr_sea_term + u"=" + sea_term,
                   1);
    sql = keyword_sql;
  }
  const Text time_sql = sql_time();
  if (!time_sql.empty()) {
    // Only the bounds that made it into the condition go into the URL.
    const Text start = IsDate(Variant(tim_start)) ? tim_start : Text();
    const Text end = IsDate(Variant(tim_end)) ? tim_end : Text();
    url = url_plus(url, u"tim_start=" + start + u"&tim_end=" + end, 1);
    sql = sql_plus(sql, time_sql, u"and");
  }

  if (strt1 == 1) {
    inc_url = url_plus(inc_url, url, 1);
    inc_sql = sql_plus(inc_sql, sql, u"and");
  } else {
    inc_url = url;
    inc_sql = sql;
  }
  // Looks for "where" in the first ten characters only, in any case, so the word further on in a
  // condition doesn't count as the clause.
  if (strt2 == 1 && InStr(Left(inc_sql, 10), u"where", TextCompare) == 0) inc_sql = u" where " + inc_sql;
}

Text LIB_Search::url_plus(const Text& strurl, const Text& strplus, uint8_t strt) const {
  if (strplus.empty()) return strurl;
  // Joins without a separator of its own, so the first part must already end in "?" or "&".
  // "list.asp?" plus "a=1" gives "list.asp?a=1&", ready for the next part.
  Text out = strurl.empty() ? strplus : strurl + strplus;
  if (strt == 1 && !EndsWith(out, u"?") && !EndsWith(out, u"&")) out += u"&";
  return out;
}

// The joining word appears only between two conditions, so callers can pass an empty one on either
// side.
Text LIB_Search::sql_plus(const Text& strsql, const Text& strplus, const Text& strterm) const {
  if (strplus.empty()) return strsql;
  if (strsql.empty()) return strplus;
  return strsql + u" " + strterm + u" " + strplus;
}

// True for an empty word list as well, but sql_keyword returns before this call when there are no
// words.
bool LIB_Search::key_isnum() const {
  for (const Text& w : words_) {
    if (!is_num(w, 1)) return false;
  }
  return true;
}

Text LIB_Search::topic(const Text& strer) const {
  if (!has_words_) return strer;
  Text out = strer;
  // Words are replaced one after another in the same text, so a later word is searched for in the
  // result of the earlier ones.
  for (const Text& w : words_) ReplaceInPlace(out, w, Replace(tpl, u"{$key}", w));
  return out;
}

// ---- request values and number test ----

Text LIB_Search::code_search(const Text& strer, uint8_t strt) const {
  // With strt 1 or 2, strer is the name of a request value; with any other number, or without a
  // page, strer itself is the value to be stripped.
  Text value = strer;
  if (!strer.empty() && has_page_ && request_ && (strt == 1 || strt == 2)) {
    value = strt == 1 ? request_->Form(strer) : request_->QueryString(strer);
  }
  return strip_search(value);
}

// Drops the characters and puts nothing in their place: "50%;a=b" becomes "50ab". Because "=" goes
// too, a term such as "=middle=" can't come through load and has to be set by the page.
Text LIB_Search::strip_search(const Text& value) {
  Text out;
  out.reserve(value.size());
  for (char16_t c : value) {
    if (c != u'\'' && c != u'%' && c != u'*' && c != u';' && c != u'=' && c != u'&' && c != u'"') out.push_back(c);
  }
  return out;
}

bool LIB_Search::is_num(const Variant& strvar, uint8_t strt) {
  if (strvar.is_array() || strvar.is_object() || !IsNumeric(strvar)) return false;
  Text t = CStr(strvar);
  if (t.empty()) return false;
  // Exponent forms are written out before the character test, so "1e3" is tested as
  // "1000.000000000000" and passes.
  if (t.find_first_of(u"eE") != Text::npos) {
    // Written out with twelve decimals, as the runtime's number format
    // gave it, without digit grouping.
    const double d = CDbl(strvar);
    char written[400];  // the longest double with twelve decimals has 324 characters
    const int n = std::snprintf(written, sizeof written, "%.12f", d);
    t = FromUtf8(std::string_view(written, static_cast<size_t>(n)));
  }
  // Stricter than IsNumeric: a plus sign, a grouping comma or a blank makes the value fail.
  for (char16_t c : t) {
    if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'.')) return false;
  }
  if (strt == 1) {
    // The limits apply to the value rounded down, so 2147483647.9 passes and 2147483648 doesn't.
    const double whole = std::floor(CDbl(strvar));
    if (whole < kLowest || whole > kHighest) return false;
  }
  return true;
}

}  // namespace zelkor
