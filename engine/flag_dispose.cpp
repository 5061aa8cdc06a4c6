// The flag-expression evaluator: every "{$=name(args)$}" of a text is
// evaluated once and replaced by its result.
//
// The expressions are replaced one after the other, each in the text as the
// earlier ones left it, so an earlier result that holds a later expression
// has it replaced too. The text is built in one pass when no result and no
// replacement point can take part in forming an expression (the usual case);
// otherwise the replacements run one by one.
#include <string.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/cms_main.h"
#include "engine/flag_names.h"

namespace zelkor {

using namespace host;

namespace {

constexpr TextView kOpener = u"{$=";
constexpr TextView kSemicolon = u"{44}";  // ";" inside an argument
constexpr size_t kNone = Text::npos;
// The double quotes dropped from an argument text, in this order.
constexpr std::pair<TextView, TextView> kQuoteDrops[] = {
    {u"(\"", u"("}, {u"\")", u")"}, {u"\",\"", u","}, {u"\",", u","}, {u",\"", u","},
};

// Position of the first c (a character below U+0100) in s[from, end);
// kNone when there is none. The code units are searched as bytes with
// memchr, which keeps long templates cheap; a byte hit that is half of
// another character is skipped.
size_t FindUnit(const Text& s, size_t from, size_t end, char16_t c) {
  const char* base = reinterpret_cast<const char*>(s.data());
  const int byte = static_cast<unsigned char>(c);
  size_t lo = from * 2;
  const size_t hi = end * 2;
  while (lo < hi) {
    const void* hit = memchr(base + lo, byte, hi - lo);
    if (hit == nullptr) return kNone;
    const size_t off = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if (s[off / 2] == c && off / 2 >= from) return off / 2;
    lo = off + 1;
  }
  return kNone;
}

struct Span {
  size_t at;
  size_t length;
  size_t brace;  // the last "{" between the previous expression and this one
};

// Every flag expression of the text, in order: "{$=", then no "{", "$" or
// "}" but for the escape "{44}", then the first "$}". (The regular
// expression "\{\$=[^{$}]*(?:\{44\}[^{$}]*)*\$\}", applied globally,
// finds the same runs.)
std::vector<Span> FindExpressions(const Text& t) {
  std::vector<Span> found;
  size_t p = 0;
  size_t brace = kNone;
  while ((p = FindUnit(t, p, t.size(), u'{')) != kNone) {
    if (TextView(t).substr(p, 3) != kOpener) {
      brace = p++;
      continue;
    }
    size_t q = p + 3;
    bool closed = false;
    while (q < t.size()) {
      const char16_t c = t[q];
      if (c == u'$') {
        closed = q + 1 < t.size() && t[q + 1] == u'}';
        break;
      }
      if (c == u'}') break;
      if (c == u'{') {
        if (TextView(t).substr(q, 4) != kSemicolon) break;
        q += 4;
        continue;
      }
      ++q;
    }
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
bool OpenAt(const Text& out, size_t stop, size_t end, bool before) {
  for (size_t i = end; i > stop; --i) {
    const char16_t c = out[i - 1];
    if (c != u'{' && c != u'$' && c != u'}') continue;
    if (c == u'{') return true;
    if (c == u'$') return i >= 2 && out[i - 2] == u'{';
    if (i < 4 || TextView(out).substr(i - 4, 4) != kSemicolon) return false;
    i -= 3;  // "{44}" belongs inside an expression
  }
  return before;
}

// OpenAt for the text between two expressions, text[from, at), appended
// to a text that does not end open: only a "{" in it can open it, and
// FindExpressions noted the last one.
bool SegmentOpens(const Text& text, size_t from, size_t at, size_t brace) {
  if (brace == kNone) return false;
  if (TextView(text).substr(brace, 4) == kSemicolon) return OpenAt(text, from, at, false);
  return OpenAt(text, brace, at, false);
}

// The error text of an expression.
Text ErrorText(const Text& inner, const ScriptError& e) {
  return inner + u"[Flag Dispose Err: " + e.description() + u"]";
}

}  // namespace

Text CMS_Main::flag_dispose(const Variant& strer) {
  if (strer.is_null()) return Text();
  // A copy: the members that expressions call may change what strer refers to.
  const Text text = CStr(strer);
  const std::vector<Span> matches = FindExpressions(text);
  if (matches.empty()) return text;

  // Distinct expressions in order of appearance, each evaluated once.
  std::vector<Text> results;
  std::vector<size_t> ids;  // per match
  std::unordered_map<TextView, size_t> seen;
  seen.reserve(matches.size());
  ids.reserve(matches.size());
  for (const Span& m : matches) {
    const TextView expr = TextView(text).substr(m.at, m.length);
    auto [it, fresh] = seen.try_emplace(expr, results.size());
    if (fresh) {
      Text inner(expr.substr(3, expr.size() - 5));
      if (inner.find(u'\r') != Text::npos) inner = Replace(inner, u"\r\n", u"");
      results.push_back(flag_eval(inner));
    }
    ids.push_back(it->second);
  }

  // One pass, unless a result holds an opener or a replacement point stands
  // where the text around it could join into an expression.
  bool risky = false;
  for (const Text& r : results) {
    if (r.find(kOpener) != Text::npos) risky = true;
  }
  Text out;
  if (!risky) {
    size_t total = text.size();
    for (size_t i = 0; i < matches.size(); ++i) total += results[ids[i]].size();
    out.reserve(total);
    size_t from = 0;
    for (size_t i = 0; i < matches.size() && !risky; ++i) {
      const Span& m = matches[i];
      out.append(text, from, m.at - from);
      const size_t mark = out.size();
      out += results[ids[i]];
      risky = SegmentOpens(text, from, m.at, m.brace) || OpenAt(out, mark, out.size(), false);
      from = m.at + m.length;
    }
    if (!risky) {
      out.append(text, from, Text::npos);
      return out;
    }
  }

  // One replacement pass per distinct expression, in order.
  std::vector<Text> exprs(results.size());
  for (const auto& [expr, id] : seen) exprs[id] = Text(expr);
  out = text;
  for (size_t id = 0; id < exprs.size(); ++id) out = Replace(out, exprs[id], results[id]);
  return out;
}

Text CMS_Main::flag_eval(const Text& inner) {
  try {
    const TextView whole(inner);
    TextView name = whole;
    flag_names::Args args;
    const size_t open = whole.find(u'(');
    if (EndsWith(whole, u"()")) {
      name = whole.substr(0, whole.size() - 2);
    } else if (open != TextView::npos) {
      name = whole.substr(0, open);
      Text dropped;  // the text with the quotes next to "(", ")" and "," dropped
      TextView s = whole;
      if (whole.find(u'"') != TextView::npos) {
        dropped = inner;
        for (const auto& [from, to] : kQuoteDrops) {
          if (dropped.find(from) != Text::npos) dropped = Replace(dropped, from, to);
        }
        s = dropped;
      }
      s.remove_suffix(1);  // the closing character, whatever it is
      // Quotes dropped inside the name can leave less text than the name.
      if (s.size() < name.size() + 1) throw ScriptError(kInvalidProcedureCall);
      args = Split(s.substr(name.size() + 1), u",");
      for (Text& part : args) {
        if (part.find(kSemicolon) != Text::npos) part = Replace(part, kSemicolon, u";");
        if (part == u"vbcrlf") part = u"\r\n";
      }
    }
    const flag_names::Call call = flag_names::Find(name, args.size());
    if (call == nullptr) return inner;
    return call(*this, args);
  } catch (const ScriptError& e) {
    return ErrorText(inner, e);
  }
}

}  // namespace zelkor
