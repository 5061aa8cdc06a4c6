// Text coders: display escapes, the bad-word filter and emoticon codes,
// display width, cutting and trimming, URL directory form, CDATA wrapping,
// digests and the sign-in value. The escapes for form fields are in
// text_coders_input.cpp.
#include <utility>

#include "components/lib_search.h"
#include "engine/cms_main.h"
#include "host/codepage.h"
#include "host/digest.h"
#include "host/regex.h"
#include "support/lib_coder.h"

namespace zelkor {

using namespace host;

namespace {

inline int32_t Width(char16_t c) { return AnsiCode(c) > 255 ? 2 : 1; }

// How much of t a cut to strnum columns keeps: none when the result is
// "", otherwise the number of leading characters. code_cute weighs a
// double-byte character as two units of strnum, a single-byte one as half.
struct Cut {
  bool none = true;
  size_t keep = 0;
};

Cut CutAt(TextView t, int32_t strnum, size_t strd_len, bool cute) {
  int64_t n = strnum;
  if (n / 2.0 < static_cast<double>(t.size())) n -= static_cast<int64_t>(strd_len);
  if (t.empty() || n <= 0) return {};
  Cut cut;
  cut.none = false;
  if (cute) {
    int64_t budget = 2 * n;
    while (cut.keep < t.size() && budget > 0) budget -= Width(t[cut.keep++]) == 2 ? 4 : 1;
  } else {
    while (cut.keep < t.size()) {
      n -= Width(t[cut.keep++]);
      if (n <= 0) break;
    }
  }
  return cut;
}

Text Cutted(TextView t, const Cut& cut, const Text& strd) {
  if (cut.none) return Text();
  Text out(t.substr(0, cut.keep));
  if (cut.keep < t.size()) out += strd;
  return out;
}

// The HTML escapes of code_html before its line mode.
Text HtmlEscapes(Text t) {
  ReplaceInPlace(t, u"<", u"&lt;");
  ReplaceInPlace(t, u">", u"&gt;");
  ReplaceInPlace(t, u"'", u"&#39;");
  ReplaceInPlace(t, u"\"", u"&quot;");
  return Replace(t, u" ", u"&nbsp;");
}

// The column of row 0 named name (lower case); 0 when there is none.
int32_t ColumnOf(const Variant& table, const Text& name) {
  for (int32_t c = 0; c <= table.ubound(2); ++c) {
    if (LCase(CStr(table(0, c))) == name) return c;
  }
  return 0;
}

// Holds the application lock for one scope.
class AppLock {
 public:
  explicit AppLock(Application* app) : app_(app) {
    if (app_ != nullptr) app_->Lock();
  }
  ~AppLock() {
    if (app_ != nullptr) app_->Unlock();
  }
  AppLock(const AppLock&) = delete;
  AppLock& operator=(const AppLock&) = delete;

 private:
  Application* app_;
};

}  // namespace

// ---- display escapes ----

Text CMS_Main::code_html(const Variant& strer, uint8_t strt, int32_t strcut, const Text& strd) {
  if (strer.is_null() || strer.is_empty()) return Text();
  Text t = CStr(strer);
  if (t.empty()) return Text();
  if (ishealth) t = code_health(t);
  if (strcut > 0) t = code_cuted(t, strcut, strd);
  t = HtmlEscapes(std::move(t));
  if (strt == 1 || strt == 9) {
    ReplaceInPlace(t, u"\t", u"&nbsp;");
    ReplaceInPlace(t, u"\n", u"");
    ReplaceInPlace(t, u"\r", u"");
  } else if (strt == 2) {
    ReplaceInPlace(t, u"\t", u"&nbsp;\u3000&nbsp;");
    ReplaceInPlace(t, u"\n", u"<br>");
    ReplaceInPlace(t, u"\r", u"");
  }
  return t;
}

Text CMS_Main::code_text(const Text& strer, uint8_t strt, int32_t strcute, const Text& strd) {
  if (strer.empty()) return Text();
  Text t = ishealth ? code_health(strer) : strer;
  RegExp re;
  re.IgnoreCase(true);
  re.Global(true);
  if (strt != 2) {
    re.Pattern(u"\\<(.[^\\<]*)\\>");
    t = re.Replace(t, u"");
  }
  if (strt != 1) {
    re.Pattern(u"\\[(.[^\\[]*)\\]");
    t = re.Replace(t, u"");
  }

  // The textarea escapes (code_input_textarea with strt 1), noting where
  // each entity written here starts so that the cut never splits one.
  Text out;
  out.reserve(t.size());
  std::vector<std::pair<size_t, size_t>> entities;  // [start, end)
  for (char16_t c : t) {
    const char16_t* entity = nullptr;
    switch (c) {
      case u'<': entity = u"&lt;"; break;
      case u'>': entity = u"&gt;"; break;
      case u'\t':
      case u'\n':
      case u'\r': entity = u"&nbsp;"; break;
      default: break;
    }
    if (entity == nullptr) {
      out.push_back(c);
    } else {
      const size_t start = out.size();
      out += entity;
      entities.emplace_back(start, out.size());
    }
  }
  if (strcute < 1) return out;

  Cut cut = CutAt(out, strcute, strd.size(), false);
  if (!cut.none) {
    for (const auto& [start, end] : entities) {
      if (start < cut.keep && cut.keep < end) {
        cut.keep = start;
        break;
      }
      if (start >= cut.keep) break;
    }
  }
  return Cutted(out, cut, strd);
}

Text CMS_Main::code_js(const Text& strer, int32_t strt, int32_t strcut, const Text& strd) {
  if (strer.empty()) return Text();
  Text t = ishealth ? code_health(strer) : strer;
  if (strcut > 0) t = code_cuted(t, strcut, strd);
  if (strt != 0) {
    ReplaceInPlace(t, u"\\", u"\\\\");
    ReplaceInPlace(t, u"'", u"\\'");
    ReplaceInPlace(t, u"\"", u"\\\"");
    ReplaceInPlace(t, u"/", u"\\/");
    ReplaceInPlace(t, u"\t", u" ");
    ReplaceInPlace(t, u"\r\n", u" ");
  } else {
    t = HtmlEscapes(std::move(t));
    ReplaceInPlace(t, u"\t", u"&nbsp;");
    ReplaceInPlace(t, u"\r\n", u"&nbsp;");
  }
  ReplaceInPlace(t, u"\n", u"");
  return Replace(t, u"\r", u"");
}

Text CMS_Main::code_search(const Text& strer, uint8_t strt) const {
  return LIB_Search::strip_search(read_source(strer, strt));
}

// ---- bad words and emoticons ----

Text CMS_Main::code_health(const Text& strer) {
  if (strer.empty()) return Text();
  if (!ishealth) return strer;
  const Variant table = data_array(u"data.sys_badword");
  if (!table.is_array() || table.dims() != 2) return strer;
  const bool has_replacement = table.ubound(2) >= 1;
  Text t = strer;
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    const Variant& cell = table(r, 0);
    Text own;
    const TextView word = cell.is_text() ? TextView(cell.text()) : TextView(own = CStr(cell));
    if (word.empty() || FindText(t, word) == TextView::npos) continue;
    ReplaceInPlace(t, word, has_replacement ? CStr(table(r, 1)) : Text());
  }
  return t;
}

Text CMS_Main::code_em(const Text& strer) {
  if (strer.empty()) return strer;
  const Variant table = data_array(u"data.sys_em");
  if (!table.is_array() || table.dims() != 2) return strer;
  const int32_t key_col = ColumnOf(table, u"key");
  const int32_t img1_col = ColumnOf(table, u"img1");
  const int32_t img2_col = ColumnOf(table, u"img2");
  RegExp re;
  re.IgnoreCase(true);
  re.Global(true);
  re.Multiline(true);
  Text t = strer;
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    const Text key = CStr(table(r, key_col));
    // A row without a key would turn every "[digits]" of the text into
    // its pictures.
    if (key.empty()) continue;
    re.Pattern(u"\\[" + key + u"([0-9]*)\\]");
    const Text replacement = CStr(table(r, img1_col)) + u"$1" + CStr(table(r, img2_col));
    try {
      t = re.Replace(t, replacement);
    } catch (const ScriptError& e) {
      // A key that is no valid pattern fragment is skipped.
      if (e.number() != kRegExpSyntaxError) throw;
    }
  }
  return t;
}

// ---- width, cutting and trimming ----

int32_t CMS_Main::code_len(const Text& strer) const { return strer.empty() ? 0 : DisplayWidth(strer); }

Text CMS_Main::code_cuted(const Text& strer, int32_t strnum, const Text& strd) const {
  return Cutted(strer, CutAt(strer, strnum, strd.size(), false), strd);
}

Text CMS_Main::code_cute(const Text& strer, int32_t strnum, const Text& strd) const {
  return Cutted(strer, CutAt(strer, strnum, strd.size(), true), strd);
}

Text CMS_Main::code_trim(const Text& strer, uint8_t strt) const {
  if (strer.empty()) return Text();
  if (strt == 0) return strer;
  auto is_break = [](char16_t c) { return c == u'\r' || c == u'\n'; };
  Text t = RTrim(strer);
  while (!t.empty() && is_break(t.back())) t.pop_back();
  t = RTrim(t);
  if (strt == 2) {
    size_t i = 0;
    while (i < t.size() && is_break(t[i])) ++i;
    t.erase(0, i);
  } else if (strt >= 3) {
    t = LTrim(t);
    size_t i = 0;
    while (i < t.size() && is_break(t[i])) ++i;
    t = LTrim(TextView(t).substr(i));
  }
  return t;
}

Text CMS_Main::code_url(const Text& strer, uint8_t strt) const {
  if (strer.empty()) return Text();
  const Text t = Trim(strer);
  if (t.empty() && strt == 1) return root_dir;
  if (InStr(t, u".") > 0 || InStr(t, u"?") > 0) return t;
  return EndsWith(t, u"/") ? t : t + u"/";
}

void CMS_Main::code_swap(Variant& strer1, Variant& strer2) const { std::swap(strer1, strer2); }

// ---- xcml, digests and wraps ----

Text CMS_Main::code_xml(const Text& strer) const { return XML_EnCode(strer); }
Text CMS_Main::XML_EnCode(const Text& strer) const { return LIB_Coder().XML_EnCode(strer); }
Text CMS_Main::XML_DeCode(const Text& strer) const { return LIB_Coder().XML_DnCode(strer); }

Text CMS_Main::md5(const Text& strer, const Text& strsort) const {
  return CStr(LIB_Coder().md5(Variant(strer), strsort));
}

Text CMS_Main::pass_encrypt(const Variant& strer) {
  if (strer.is_null() || strer.is_empty()) return Text();
  const Text t = CStr(strer);
  if (t.empty()) return Text();
  return HexText(HmacMd5(signin_secret(), ToAnsi(t)));
}

Text CMS_Main::pass_decrypt(const Variant& strer) const {
  if (strer.is_null() || strer.is_empty()) return Text();
  return CStr(strer);
}

Text CMS_Main::ent_encrypt(const Text& strer) const {
  if (strer.empty()) return Text();
  return u"cms" + strer + u"ent";
}

Text CMS_Main::ent_decrypt(const Text& strer) const {
  if (Len(strer) < 6) return Text();
  return strer.substr(3, strer.size() - 6);
}

std::string CMS_Main::signin_secret() {
  const Text kKey = u"manage.signin_secret";
  Text hex = CStr(cache_get(u"signin_secret"));
  if (hex.empty()) {
    hex = Trim(common(kKey));
    if (hex.empty()) {
      AppLock lock(application_.get());
      hex = Trim(common(kKey));  // another page may have made it meanwhile
      if (hex.empty()) {
        hex = HexText(SecretBytes(32));
        try {
          common(kKey, hex);
        } catch (const ScriptError&) {
          // A configuration file that cannot be written: the secret lives
          // as long as the application (members sign in again after a
          // restart).
        }
      }
    }
    cache_set(u"signin_secret", hex);
  }
  std::string key;
  if (!HexBytes(hex, key)) key = ToAnsi(hex);
  return key;
}

}  // namespace zelkor
