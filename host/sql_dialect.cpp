/*
 * Rewrites a Jet statement into SQLite's form in one pass over the input, and supplies the
 * functions and the collation that such statements may use. Translator copies token by token and
 * interprets only a few words: select, top with its modifiers, and the set operators. A stack with
 * one level per open parenthesis holds a TOP count until the end of its select is reached, where
 * it is written as a limit. The functions after Translator are callbacks that SQLite calls once
 * RegisterAccessDialect has put them on a connection.
 */
#include "host/sql_dialect.h"

#include <sqlite3.h>

#include <cstring>
#include <vector>

#include "host/clock.h"
#include "host/database.h"
#include "host/datetime.h"
#include "host/variant.h"

namespace zelkor::host {

namespace {

[[noreturn]] void Refuse(TextView what) { throw ScriptError(kDbCommandError, Text(what), u"SQL dialect"); }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Every unit from 0x80 up counts as a letter, so names in any script, surrogate halves included,
// stay whole words.
bool IsWordStart(char16_t c) { return IsAsciiLetter(c) || c == u'_' || c >= 0x80; }
bool IsWordChar(char16_t c) { return IsWordStart(c) || IsDigit(c) || c == u'$'; }
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

// Only word is folded; lower must already be in lower case or nothing matches.
bool WordIs(TextView word, TextView lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerChar(word[i]) != lower[i]) return false;
  }
  return true;
}

// The date of a Jet date literal's text: year first ("2006-3-5 9:05",
// "2006/3/5") or the US form ("3/5/2006 9:05"). False when it is no date.
bool ParseDateLiteral(TextView t, double& out) {
  if (ParseDate(t, out)) return true;
  Text s = Trim(t);
  const size_t blank = s.find(u' ');
  Text date = s.substr(0, blank);
  // The rest keeps its leading blank, so it can be appended as it is: "3/5/2006 9:05" becomes
  // "2006/3/5 9:05".
  Text rest = blank == Text::npos ? Text() : s.substr(blank);
  const auto parts = Split(date, u"/");
  // The US form needs a year of four digits; "3/5/06" is no date unless ParseDate took it above.
  if (parts.size() != 3 || parts[2].size() != 4) return false;
  return ParseDate(parts[2] + u"/" + parts[0] + u"/" + parts[1] + rest, out);
}

// One nesting level of the statement (the whole statement, or the inside of
// a pair of parentheses) and the select being written in it.
struct Level {
  int64_t limit = -1;          // TOP of the current select, -1 for none
  // An offset into out_. It stays valid while inner levels insert text, because their selects
  // begin after it.
  size_t select_start = 0;     // where the current select begins in the output
  bool compound = false;       // a UNION, INTERSECT or EXCEPT was seen here
  bool wrap = false;           // the current select is a member of a compound
};

// Each branch of Step moves i_ forward by at least one unit, which ends the loop in Run. levels_
// is never empty while Step runs, because Word takes its last element unchecked.
class Translator {
 public:
  explicit Translator(TextView sql) : in_(sql) {}

  std::string Run() {
    levels_.emplace_back();
    while (i_ < in_.size()) Step();
    // Parentheses left open leave several levels here. They end innermost first, so each limit
    // lands behind those of the selects inside it.
    while (!levels_.empty()) {
      Finish(levels_.back());
      levels_.pop_back();
    }
    return ToUtf8(out_);
  }

 private:
  // Literals and bracketed names are taken whole, so a parenthesis, semicolon or keyword inside
  // them never changes the levels.
  void Step() {
    const char16_t c = in_[i_];
    if (c == u'\'') {
      QuotedText(u'\'');
    } else if (c == u'"') {
      QuotedText(u'"');
    } else if (c == u'[') {
      Bracketed();
    } else if (c == u'#') {
      DateLiteral();
    } else if (c == u'(') {
      out_ += c;
      ++i_;
      levels_.emplace_back();
    } else if (c == u')') {
      // The limit must be written before the parenthesis that closes its select. A ")" without a
      // partner is copied, but the outermost level stays.
      if (levels_.size() > 1) {
        Finish(levels_.back());
        levels_.pop_back();
      }
      out_ += c;
      ++i_;
    } else if (c == u';') {
      // The end of a statement: what follows is refused by the backend.
      while (!levels_.empty()) {
        Finish(levels_.back());
        levels_.pop_back();
      }
      // A fresh level keeps the next statement from inheriting this one's state.
      levels_.emplace_back();
      out_ += c;
      ++i_;
    } else if ((c == u'-' && Next() == u'-') || (c == u'/' && Next() == u'*')) {
      // Jet has no comments: "a--5" subtracts -5.
      out_ += c;
      // The blank keeps SQLite from reading a comment start. Only the first character is consumed,
      // so a run is split throughout: "a---5" becomes "a- - -5".
      out_ += u' ';
      ++i_;
    } else if (IsDigit(c) || (c == u'.' && IsDigit(Next()))) {
      Number();
    } else if (IsWordStart(c)) {
      Word();
    } else {
      out_ += c;
      ++i_;
    }
  }

  // The unit after the current one, or 0 at the end of the input, which equals none of the
  // characters it is compared with.
  char16_t Next() const { return i_ + 1 < in_.size() ? in_[i_ + 1] : 0; }

  // '...' stays as written; "..." (a literal in Jet) becomes '...'.
  void QuotedText(char16_t quote) {
    const size_t start = i_;
    // The content with doubled quotes reduced to one; only the double-quoted form uses it. "say
    // ""it's""" gives the value say "it's" and is written as 'say "it''s"'.
    Text value;
    ++i_;
    for (;;) {
      if (i_ >= in_.size()) Refuse(u"Unterminated string literal in the statement.");
      const char16_t c = in_[i_++];
      if (c == quote) {
        if (i_ < in_.size() && in_[i_] == quote) {
          value += c;
          ++i_;
          continue;
        }
        break;
      }
      value += c;
    }
    if (quote == u'\'') {
      out_.append(in_.substr(start, i_ - start));
    } else {
      out_ += u'\'';
      out_ += Replace(value, u"'", u"''");
      out_ += u'\'';
    }
  }

  // The first "]" ends the name, as there is no escape for it. A double quote inside is doubled,
  // since the name is written between double quotes.
  void Bracketed() {
    const size_t close = in_.find(u']', i_ + 1);
    if (close == TextView::npos) Refuse(u"Unterminated bracketed name in the statement.");
    out_ += u'"';
    out_ += Replace(in_.substr(i_ + 1, close - i_ - 1), u"\"", u"\"\"");
    out_ += u'"';
    i_ = close + 1;
  }

  // Parsing the date and writing it anew gives both accepted spellings the same text.
  void DateLiteral() {
    const size_t close = in_.find(u'#', i_ + 1);
    if (close == TextView::npos) Refuse(u"Unterminated date literal in the statement.");
    const TextView text = in_.substr(i_ + 1, close - i_ - 1);
    double date = 0;
    if (!ParseDateLiteral(text, date)) Refuse(u"Syntax error in date in query expression '#" + Text(text) + u"#'.");
    out_ += u'\'';
    out_ += DateText(date);
    out_ += u'\'';
    i_ = close + 1;
  }

  // Letters are taken along, so "0x1F" passes as one token. A sign belongs to the number only
  // between an e and a digit, as in "1e-5".
  void Number() {
    const size_t start = i_;
    while (i_ < in_.size()) {
      const char16_t c = in_[i_];
      if (IsDigit(c) || c == u'.' || IsAsciiLetter(c) || c == u'_') {
        ++i_;
      } else if ((c == u'+' || c == u'-') && (in_[i_ - 1] == u'e' || in_[i_ - 1] == u'E') && i_ + 1 < in_.size() &&
                 IsDigit(in_[i_ + 1])) {
        ++i_;
      } else {
        break;
      }
    }
    out_.append(in_.substr(start, i_ - start));
  }

  // Empty when no word character stands at that place or the input ends there; Top relies on this
  // when it looks ahead.
  TextView WordAt(size_t at) const {
    size_t e = at;
    while (e < in_.size() && IsWordChar(in_[e])) ++e;
    return in_.substr(at, e - at);
  }

  size_t SkipSpace(size_t at) const {
    while (at < in_.size() && IsSpace(in_[at])) ++at;
    return at;
  }

  void Word() {
    const TextView word = WordAt(i_);
    // The reference holds throughout, because neither Top nor Finish adds or removes levels.
    Level& level = levels_.back();
    if (WordIs(word, u"select")) {
      level.select_start = out_.size();
      // A select after a set operator is known to be a member already; the first member learns it
      // only when the operator arrives.
      level.wrap = level.compound;
      out_.append(word);
      i_ += word.size();
      Top(level);
      return;
    }
    if (WordIs(word, u"union") || WordIs(word, u"intersect") || WordIs(word, u"except")) {
      // A member of a compound keeps its own limit inside a sub-select.
      if (level.limit >= 0) level.wrap = true;
      // SQLite takes a limit only at the end of a whole compound, hence the sub-select. "select
      // top 2 a from t union select top 3 b from u" becomes "select * from (select a from t limit
      // 2) union select * from (select b from u limit 3)".
      Finish(level);
      level.compound = true;
      level.wrap = false;
    }
    out_.append(word);
    i_ += word.size();
  }

  // After a select keyword: [distinct | all] top n  ->  keeps the limit.
  void Top(Level& level) {
    // The look-ahead leaves i_ behind the select keyword. On an early return nothing is lost: Step
    // goes on from there and copies the words unchanged.
    size_t j = SkipSpace(i_);
    TextView w = WordAt(j);
    size_t modifier_end = i_;
    if (WordIs(w, u"distinct") || WordIs(w, u"all")) {
      modifier_end = j + w.size();
      j = SkipSpace(modifier_end);
      w = WordAt(j);
    }
    if (!WordIs(w, u"top") || modifier_end == j) return;
    size_t k = j + w.size();
    const size_t number_start = SkipSpace(k);
    if (number_start == k) return;
    k = number_start;
    int64_t n = 0;
    while (k < in_.size() && IsDigit(in_[k])) {
      // Growth stops at 10^12, so n stays below 10^13 and cannot overflow; further digits are
      // still consumed.
      if (n < 1000000000000LL) n = n * 10 + (in_[k] - u'0');
      ++k;
    }
    if (k == number_start || (k < in_.size() && IsWordChar(in_[k]))) return;  // "top" is a name here
    const size_t after = SkipSpace(k);
    if (WordIs(WordAt(after), u"percent")) Refuse(u"TOP ... PERCENT is not supported.");
    // Keep "select[ distinct]" and the blank before "top"; drop "top n".
    out_.append(in_.substr(i_, j - i_));
    level.limit = n;
    i_ = after;
  }

  // Does nothing without a pending limit, so it may be called for any level. TOP 0 is a limit too,
  // hence the test for a negative value.
  void Finish(Level& level) {
    if (level.limit < 0) return;
    // This insertion comes first because it shifts the select's text; the end is measured
    // afterwards.
    if (level.wrap) out_.insert(level.select_start, u"select * from (");
    // The limit goes before the blanks that end the select.
    size_t end = out_.size();
    while (end > level.select_start && IsSpace(out_[end - 1])) --end;
    Text limit = u" limit " + NumText(level.limit);
    if (level.wrap) limit += u")";
    out_.insert(end, limit);
    level.limit = -1;
    level.wrap = false;
  }

  TextView in_;
  size_t i_ = 0;
  Text out_;
  std::vector<Level> levels_;
};

// --- SQL functions and the collation ---

// Text of a UTF-8 value; ASCII without a conversion call.
bool ParseDateUtf8(const unsigned char* s, int n, double& out) {
  char16_t buf[64];
  // Texts of 1 to 63 ASCII bytes are widened on the stack; others go through FromUtf8.
  if (n > 0 && n < 64) {
    bool ascii = true;
    for (int i = 0; i < n; ++i) {
      if (s[i] >= 0x80) {
        ascii = false;
        break;
      }
      buf[i] = s[i];
    }
    if (ascii) return ParseDate(TextView(buf, static_cast<size_t>(n)), out);
  }
  if (n <= 0) return false;
  return ParseDate(FromUtf8(std::string_view(reinterpret_cast<const char*>(s), static_cast<size_t>(n))), out);
}

// Folds only A to Z and compares other bytes by value. When one text begins the other, the shorter
// sorts first.
int CompareNoCase(const unsigned char* a, int na, const unsigned char* b, int nb) {
  const int n = na < nb ? na : nb;
  for (int i = 0; i < n; ++i) {
    unsigned char x = a[i];
    unsigned char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Two spellings of one date compare as equal. Putting dates before all other texts keeps the order
// consistent when a column mixes both, which a sort or an index needs.
int CompareDates(void*, int na, const void* a, int nb, const void* b) {
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  double da = 0;
  double db = 0;
  const bool is_a = ParseDateUtf8(pa, na, da);
  const bool is_b = ParseDateUtf8(pb, nb, db);
  if (is_a && is_b) return da < db ? -1 : (da > db ? 1 : 0);
  if (is_a != is_b) return is_a ? -1 : 1;
  return CompareNoCase(pa, na, pb, nb);
}

void SqlNow(sqlite3_context* ctx, int, sqlite3_value**) {
  try {
    const std::string now = ToUtf8(DateText(Now()));
    // SQLITE_TRANSIENT makes SQLite take its own copy, since now is destroyed at the end of the
    // block.
    sqlite3_result_text(ctx, now.data(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// A datediff() argument as an OLE date: a date text or a number.
bool DateArgument(sqlite3_value* v, double& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: out = sqlite3_value_double(v); return true;
    case SQLITE_TEXT: return ParseDateUtf8(sqlite3_value_text(v), sqlite3_value_bytes(v), out);
    // A blob ends here; nulls were answered by SqlDateDiff before.
    default: return false;
  }
}

void SqlDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A null in any argument makes the result null, ahead of any type error.
  for (int i = 0; i < 3; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  double d1 = 0;
  double d2 = 0;
  if (!DateArgument(argv[1], d1) || !DateArgument(argv[2], d2)) {
    sqlite3_result_error(ctx, "Data type mismatch in criteria expression.", -1);
    return;
  }
  const auto* interval = sqlite3_value_text(argv[0]);
  try {
    const Text iv = FromUtf8(std::string_view(reinterpret_cast<const char*>(interval),
                                              static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_int64(ctx, DateDiff(iv, d1, d2));
  } catch (const ScriptError& e) {
    const std::string msg = "datediff: " + ToUtf8(e.description());
    sqlite3_result_error(ctx, msg.c_str(), -1);
  }
}

}  // namespace

std::string TranslateAccessSql(TextView sql) { return Translator(sql).Run(); }

// Stops at the first failure and returns its code; what was registered before stays on the
// connection.
int RegisterAccessDialect(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, "ZDATE", SQLITE_UTF8, nullptr, CompareDates, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "now", 0, SQLITE_UTF8, nullptr, SqlNow, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    // The result depends on the arguments alone, so SQLite may reuse it. now() lacks this flag
    // because its answer changes.
    rc = sqlite3_create_function_v2(db, "datediff", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, SqlDateDiff,
                                    nullptr, nullptr, nullptr);
  }
  return rc;
}

}  // namespace zelkor::host
