// The flag-expression evaluator: every "{$=name(args)$}" of a text is
// evaluated once and replaced by its result.
//
// The expressions are replaced one after the other, each in the text as the
// earlier ones left it, so an earlier result that holds a later expression
// has it replaced too. The text is built in one pass when no result and no
// replacement point can take part in forming an expression (the usual case);
// otherwise the replacements run one by one.
#include <unordered_map>

#include "engine/cms_main.h"
#include "engine/flag_names.h"
#include "host/regex.h"

namespace zelkor {

using namespace host;

namespace {

constexpr char16_t kOpener[] = u"{$=";
constexpr TextView kSemicolon = u"{44}";  // ";" inside an argument

bool Special(char16_t c) { return c == u'{' || c == u'$' || c == u'}'; }

// Whether the text out[0, end) ends inside a possible start of a flag
// expression: its last "{", "$" or "}" outside a "{44}" is a "{", or a "$"
// right after a "{". Scans back from end to stop (exclusive lower bound);
// returns `before` when that range holds none of them.
bool OpenAt(const Text& out, size_t stop, size_t end, bool before) {
  for (size_t i = end; i > stop; --i) {
    const char16_t c = out[i - 1];
    if (!Special(c)) continue;
    if (c == u'{') return true;
    if (c == u'$') return i >= 2 && out[i - 2] == u'{';
    if (i >= 4 && TextView(out).substr(i - 4, 4) == kSemicolon) {
      i -= 3;  // "{44}" belongs inside an expression
      continue;
    }
    return false;
  }
  return before;
}

RegExp& ExpressionPattern() {
  thread_local RegExp re = [] {
    RegExp r;
    // "{$=", then no "{", "$" or "}" but for the escape "{44}", then "$}".
    r.Pattern(u"\\{\\$=[^{$}]*(?:\\{44\\}[^{$}]*)*\\$\\}");
    r.Global(true);
    return r;
  }();
  return re;
}

// The error text of an expression.
Text ErrorText(const Text& inner, const ScriptError& e) {
  return inner + u"[Flag Dispose Err: " + e.description() + u"]";
}

}  // namespace

Text CMS_Main::flag_dispose(const Variant& strer) {
  if (strer.is_null()) return Text();
  Text text = CStr(strer);
  if (text.find(kOpener) == Text::npos) return text;

  const std::vector<RegExpMatch> matches = ExpressionPattern().Execute(text);
  if (matches.empty()) return text;

  // Distinct expressions in order of appearance, each evaluated once.
  std::vector<Text> results;
  std::vector<size_t> ids;  // per match
  std::unordered_map<TextView, size_t> seen;
  ids.reserve(matches.size());
  for (const RegExpMatch& m : matches) {
    const TextView expr(text.data() + m.FirstIndex, static_cast<size_t>(m.Length));
    auto [it, fresh] = seen.emplace(expr, results.size());
    if (fresh) {
      Text inner = Replace(expr, u"\r\n", u"");
      inner = inner.substr(3, inner.size() - 5);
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
    bool open = false;
    for (size_t i = 0; i < matches.size() && !risky; ++i) {
      const size_t at = static_cast<size_t>(matches[i].FirstIndex);
      size_t mark = out.size();
      out.append(text, from, at - from);
      open = OpenAt(out, mark, out.size(), open);
      if (open) risky = true;
      mark = out.size();
      out += results[ids[i]];
      open = OpenAt(out, mark, out.size(), open);
      if (open) risky = true;
      from = at + static_cast<size_t>(matches[i].Length);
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
    Text name;
    flag_names::Args args;
    if (EndsWith(inner, u"()")) {
      name = Left(inner, Len(inner) - 2);
    } else if (const int32_t open = InStr(inner, u"("); open > 0) {
      name = Left(inner, open - 1);
      Text s = Replace(inner, u"(\"", u"(");
      s = Replace(s, u"\")", u")");
      s = Replace(s, u"\",\"", u",");
      s = Replace(s, u"\",", u",");
      s = Replace(s, u",\"", u",");
      s = Left(s, Len(s) - 1);
      // Quotes dropped inside the name can leave less text than the name.
      const int32_t rest = Len(s) - Len(name) - 1;
      if (rest < 0) throw ScriptError(kInvalidProcedureCall);
      for (Text& part : Split(Right(s, rest), u",")) {
        part = Replace(part, u"{44}", u";");
        if (part == u"vbcrlf") part = u"\r\n";
        args.push_back(std::move(part));
      }
    } else {
      name = inner;
    }
    const flag_names::Call call = flag_names::Find(name, args.size());
    if (call == nullptr) return inner;
    return call(*this, args);
  } catch (const ScriptError& e) {
    return ErrorText(inner, e);
  }
}

}  // namespace zelkor
