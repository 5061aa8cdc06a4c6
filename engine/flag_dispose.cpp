// The flag-expression evaluator: every "{$=name(args)$}" of a text is
// evaluated once and replaced by its result.
//
// The expressions are replaced one after the other, each in the text as the
// earlier ones left it, so an earlier result that holds a later expression
// has it replaced too. The text is rebuilt in place, in one pass, when no
// result and no replacement point can take part in forming an expression
// (the usual case); otherwise the replacements run one by one.
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/cms_main.h"
#include "engine/flag_names.h"

namespace zelkor {

using namespace host;

namespace {

constexpr TextView kOpener = u"{$=";
constexpr TextView kSemicolon = u"{44}";  // ";" inside an argument
constexpr TextView kMarks = u"{$}";       // held by an expression only at its ends and in "{44}"
constexpr size_t kNone = Text::npos;
// The double quotes dropped from an argument text, in this order.
constexpr std::pair<TextView, TextView> kQuoteDrops[] = {
    {u"(\"", u"("}, {u"\")", u")"}, {u"\",\"", u","}, {u"\",", u","}, {u",\"", u","},
};

struct Span {
  size_t at;
  size_t length;
  size_t brace;  // the last "{" between the previous expression and this one
};

// Every flag expression of the text, in order: "{$=", then no "{", "$" or
// "}" but for the escape "{44}", then the first "$}". (The regular
// expression "\{\$=[^{$}]*(?:\{44\}[^{$}]*)*\$\}", applied globally,
// finds the same runs.)
std::vector<Span> FindExpressions(TextView t) {
  std::vector<Span> found;
  size_t p = 0;
  size_t brace = kNone;
  while ((p = FindChar(t, u'{', p)) != kNone) {
    if (t.substr(p, 3) != kOpener) {
      brace = p++;
      continue;
    }
    size_t q = p + 3;
    bool closed = false;
    while ((q = FindFirstOf(t, kMarks, q)) != kNone) {
      if (t[q] == u'$') {
        closed = q + 1 < t.size() && t[q + 1] == u'}';
        break;
      }
      if (t[q] == u'}' || t.substr(q, 4) != kSemicolon) break;
      q += 4;
    }
    if (q == kNone) q = t.size();
    if (closed) {
      found.push_back({p, q + 2 - p, brace});
      brace = kNone;
      p = q + 2;
    } else {
      brace = p;
      p = q;  // no expression can start before q
    }
  }
  return found;
}

// Whether out[0, end) ends inside a possible start of a flag expression:
// its last "{", "$" or "}" outside a "{44}" is a "{", or a "$" right after
// a "{". Only out[stop, end) is searched, from its end; `before` is the
// answer for out[0, stop).
bool OpenAt(TextView out, size_t stop, size_t end, bool before) {
  for (size_t i = end; i > stop; --i) {
    const char16_t c = out[i - 1];
    if (c != u'{' && c != u'$' && c != u'}') continue;
    if (c == u'{') return true;
    if (c == u'$') return i >= 2 && out[i - 2] == u'{';
    if (i < 4 || out.substr(i - 4, 4) != kSemicolon) return false;
    i -= 3;  // "{44}" belongs inside an expression
  }
  return before;
}

// OpenAt for the text between two expressions, text[from, at), appended
// to a text that does not end open: only a "{" in it can open it, and
// FindExpressions noted the last one.
bool SegmentOpens(TextView text, size_t from, size_t at, size_t brace) {
  if (brace == kNone) return false;
  if (text.substr(brace, 4) == kSemicolon) return OpenAt(text, from, at, false);
  return OpenAt(text, brace, at, false);
}

// Whether t holds a "{", "$" or "}", without which it cannot take part in
// forming an expression.
bool HasMarks(TextView t) { return FindFirstOf(t, kMarks) != kNone; }

// Equal texts (memcmp: TextView's == compares one code unit at a time).
bool SameText(TextView a, TextView b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// The distinct texts among the expressions of one text, numbered in order
// of first appearance. An open-addressing table over views into that text,
// which outlives it: a text holds hundreds of expressions, and a node and a
// byte-wise hash per expression showed in profiles.
class DistinctTexts {
 public:
  explicit DistinctTexts(size_t most) {
    size_t slots = 16;
    while (slots < 2 * most) slots *= 2;  // at most half full
    slots_.assign(slots, 0);
    texts_.reserve(most);
  }
  // The number of t; fresh is set when t is new.
  size_t Add(TextView t, bool& fresh) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = TextHash()(t) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) {
        texts_.push_back(t);
        slots_[i] = texts_.size();
        fresh = true;
        return texts_.size() - 1;
      }
      if (SameText(texts_[slots_[i] - 1], t)) {
        fresh = false;
        return slots_[i] - 1;
      }
    }
  }
  const std::vector<TextView>& texts() const { return texts_; }

 private:
  std::vector<size_t> slots_;  // number + 1; 0 for a free slot
  std::vector<TextView> texts_;
};

// Replaces every `from` in s by `to`, left to right without overlap, as
// Replace does, but in place: `to` is never longer than `from`, so what is
// written stays behind what is still to be read. The texts are short (an
// expression or an argument), where one pass from the first candidate on
// costs less than a search call per occurrence.
void ShrinkAll(Text& s, TextView from, TextView to) {
  size_t read = FindChar(s, from[0]);
  if (read == kNone) return;
  char16_t* const p = s.data();
  size_t write = read;
  while (read < s.size()) {
    if (p[read] == from[0] && TextView(p + read, s.size() - read).substr(0, from.size()) == from) {
      Text::traits_type::copy(p + write, to.data(), to.size());
      write += to.size();
      read += from.size();
    } else {
      p[write++] = p[read++];
    }
  }
  s.resize(write);
}

// The inner text of an expression, written into `inner` (whose buffer is
// reused from one expression to the next): "{$=" and "$}" cut off and every
// CR LF pair removed.
void InnerText(TextView expr, Text& inner) {
  inner.assign(expr.substr(3, expr.size() - 5));
  if (FindChar(inner, u'\r') != kNone) ShrinkAll(inner, u"\r\n", u"");
}

// The number of arguments in an argument text: its parts between commas;
// none for "".
size_t CountArgs(TextView s) {
  if (s.empty()) return 0;
  size_t count = 1;
  for (size_t at = 0; (at = FindChar(s, u',', at)) != kNone; ++at) ++count;
  return count;
}

// The arguments of an argument text, count of them: its parts between
// commas, each with every "{44}" read as ";" and "vbcrlf" read as CR LF.
flag_names::Args SplitArgs(TextView s, size_t count) {
  flag_names::Args args;
  args.reserve(count);
  const bool braces = FindChar(s, u'{') != kNone;
  for (size_t from = 0; args.size() < count;) {
    const size_t comma = FindChar(s, u',', from);
    Text& part = args.emplace_back(s.substr(from, (comma == kNone ? s.size() : comma) - from));
    if (braces) ShrinkAll(part, kSemicolon, u";");
    if (part == u"vbcrlf") part = u"\r\n";
    from = comma + 1;
  }
  return args;
}

// The error text of an expression.
Text ErrorText(const Text& inner, const ScriptError& e) {
  return inner + u"[Flag Dispose Err: " + e.description() + u"]";
}

// Replaces every match of `text` by its result, in place. The output must
// stay in this one buffer: a second buffer the size of a long template
// beside the caller's text made the allocator give memory back and fault it
// in again on every call.
//
// The text after each match moves by the growth of the results before it.
// A piece that moves left (or stays) is moved when it comes, since the
// pieces before it are in place already; a run of pieces that move right
// waits until it ends and is then moved from its last piece back, so that no
// piece is written over text still to be moved. Each result is copied in
// after the piece behind it has moved.
void ReplaceInPlace(Text& text, const std::vector<Span>& matches, const std::vector<size_t>& ids,
                    const std::vector<Text>& results) {
  using Traits = Text::traits_type;
  const size_t given = text.size();
  const size_t n = matches.size();
  auto growth = [&](size_t i) {
    return static_cast<std::ptrdiff_t>(results[ids[i]].size()) - static_cast<std::ptrdiff_t>(matches[i].length);
  };
  std::ptrdiff_t total_growth = 0;
  for (size_t i = 0; i < n; ++i) total_growth += growth(i);
  const size_t total = given + static_cast<size_t>(total_growth);  // wraps as intended when it shrinks
  if (total > given) text.resize(total);
  char16_t* const p = text.data();

  // Result i and the text after match i, which moves by `shift`.
  auto place = [&](size_t i, std::ptrdiff_t shift) {
    const size_t from = matches[i].at + matches[i].length;
    const size_t to = i + 1 < n ? matches[i + 1].at : given;
    const size_t dest = from + static_cast<size_t>(shift);
    Traits::move(p + dest, p + from, to - from);
    const Text& result = results[ids[i]];
    Traits::copy(p + dest - result.size(), result.data(), result.size());
  };
  // Places the waiting run, up to match end - 1, whose piece moves by shift.
  size_t run = kNone;
  auto flush = [&](size_t end, std::ptrdiff_t shift) {
    for (size_t i = end; i-- > run;) {
      place(i, shift);
      shift -= growth(i);
    }
    run = kNone;
  };
  std::ptrdiff_t shift = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::ptrdiff_t before = shift;
    shift += growth(i);
    if (shift > 0) {
      if (run == kNone) run = i;
      continue;
    }
    if (run != kNone) flush(i, before);
    place(i, shift);
  }
  if (run != kNone) flush(n, shift);
  if (total < given) text.resize(total);
}

}  // namespace

Text CMS_Main::flag_dispose(const Variant& strer) {
  if (strer.is_null()) return Text();
  return strer.is_text() ? flag_dispose(strer.text()) : flag_dispose(CStr(strer));
}

Text CMS_Main::flag_dispose(const Text& strer) {
  // A copy: the members that expressions call may change what strer refers
  // to. It becomes the output, so it gets room for results that are longer
  // than their expressions.
  Text text;
  text.reserve(strer.size() + strer.size() / 8);
  text.assign(strer);
  const std::vector<Span> matches = FindExpressions(text);
  if (matches.empty()) return text;

  // Distinct expressions in order of appearance, each evaluated once.
  DistinctTexts distinct(matches.size());
  std::vector<Text> results;
  std::vector<size_t> ids;  // per match
  results.reserve(matches.size());
  ids.reserve(matches.size());
  Text inner;
  for (const Span& m : matches) {
    bool fresh = false;
    const size_t id = distinct.Add(TextView(text).substr(m.at, m.length), fresh);
    if (fresh) {
      InnerText(distinct.texts()[id], inner);
      results.push_back(flag_eval(inner));
    }
    ids.push_back(id);
  }

  // One pass, unless a result holds an opener or a replacement point stands
  // where the text around it could join into an expression: the output,
  // written up to the text before a match or up to the result in its place,
  // ends inside a possible start of one (OpenAt). Up to the first such
  // point the output never ends so, and then a result makes it end so
  // exactly when the result on its own does: OpenAt reads before a piece
  // only to see whether a "$" at its start follows a "{", or whether a "}"
  // near its start closes a "{44}" begun before it, and either needs an
  // output that ended so already. The answer is worked out once per result.
  std::vector<bool> opens(results.size());
  bool risky = false;
  for (size_t id = 0; id < results.size(); ++id) {
    const Text& r = results[id];
    const bool marks = HasMarks(r);
    opens[id] = marks && OpenAt(r, 0, r.size(), false);
    risky = risky || (marks && FindText(r, kOpener) != kNone);
  }
  for (size_t i = 0, from = 0; i < matches.size() && !risky; ++i) {
    const Span& m = matches[i];
    risky = SegmentOpens(text, from, m.at, m.brace) || opens[ids[i]];
    from = m.at + m.length;
  }
  if (!risky) {
    ReplaceInPlace(text, matches, ids, results);
    return text;
  }

  // One replacement pass per distinct expression, in order.
  Text out = text;
  for (size_t id = 0; id < results.size(); ++id) ReplaceInPlace(out, distinct.texts()[id], results[id]);
  return out;
}

Text CMS_Main::flag_eval(const Text& inner) {
  try {
    const TextView whole(inner);
    TextView name = whole;
    TextView arguments;  // the argument text
    // The first "(", and whether there is a double quote, in one scan or two.
    size_t open = FindFirstOf(whole, u"(\"");
    bool quotes = false;
    if (open != kNone && whole[open] == u'"') {
      quotes = true;
      open = FindChar(whole, u'(', open);
    } else if (open != kNone) {
      quotes = FindChar(whole, u'"', open) != kNone;
    }
    if (EndsWith(whole, u"()")) {
      name = whole.substr(0, whole.size() - 2);
    } else if (open != kNone) {
      name = whole.substr(0, open);
      TextView s = whole;
      if (quotes) {
        // The text with the quotes next to "(", ")" and "," dropped, in a
        // buffer of the thread's: it is done with before any member runs
        // (and may call flag_eval again).
        thread_local Text dropped;
        dropped.assign(inner);
        for (const auto& [from, to] : kQuoteDrops) ShrinkAll(dropped, from, to);
        s = dropped;
      }
      s.remove_suffix(1);  // the closing character, whatever it is
      // Quotes dropped inside the name can leave less text than the name.
      if (s.size() < name.size() + 1) throw ScriptError(kInvalidProcedureCall);
      arguments = s.substr(name.size() + 1);
    }
    // The arguments are made only for a name that the table offers.
    const size_t count = CountArgs(arguments);
    const flag_names::Call call = flag_names::Find(name, count);
    if (call == nullptr) return inner;
    return call(*this, SplitArgs(arguments, count));
  } catch (const ScriptError& e) {
    return ErrorText(inner, e);
  }
}

}  // namespace zelkor
