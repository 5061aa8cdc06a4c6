// The posting interval and the verification code, kept in the session or,
// when switch 11 of setting "09" is not 1, in the site cookie.
//
// In the cookie nothing is left for the visitor to read or rewrite: a code
// is kept as "vs", a nonce and an HMAC-MD5 seal of the store name, the code,
// the session id and the nonce under a key made from the sign-in secret,
// and the session keeps the nonce of the one code that is current, so that
// a cookie value pushed back after the code was ended is refused. A posting
// mark is kept as the page time, "|" and its seal; a mark whose seal does
// not hold counts as a mark made now.
#include "engine/cms_main.h"
#include "host/codepage.h"
#include "host/datetime.h"
#include "host/digest.h"
#include "host/random_source.h"

namespace zelkor {

using namespace host;

namespace {

const char16_t kSealedCode[] = u"vs";
constexpr int32_t kNonceBytes = 8;
constexpr int32_t kNonceChars = 2 * kNonceBytes;
constexpr int32_t kSealChars = 32;

// The switch of setting "09" that turns the code on for a form kind.
uint8_t KindSwitch(const Text& kind) {
  if (kind == u"register") return 12;
  if (kind == u"login") return 13;
  if (kind == u"search") return 15;
  return 14;
}

// The session item that holds the current nonce of store name key ("vc_x").
Text NonceItem(const Text& key) { return u"vn" + Mid(key, 3); }

}  // namespace

// ---- store of marks and codes ----

bool CMS_Main::store_in_session() const { return Num(11) == 1; }

Text CMS_Main::store_get(const Text& name) const {
  const Text key = name.empty() ? valcode_key : name;
  if (key.empty()) return Text();
  return code_str(store_in_session() ? session_get(key) : cookies_get(key));
}

void CMS_Main::store_set(const Text& value, const Text& name) {
  const Text key = name.empty() ? valcode_key : name;
  if (key.empty()) return;
  if (store_in_session()) {
    session_set(key, value);
  } else {
    cookies_set(key, value);
  }
}

Text CMS_Main::cookie_seal(const Text& message) {
  const Md5Digest sub = HmacMd5(signin_secret(), "cookie seal");
  const std::string key(sub.begin(), sub.end());
  return HexText(HmacMd5(key, ToAnsi(message)));
}

Text CMS_Main::code_seal(const Text& key, const Text& code, const Text& nonce) {
  return cookie_seal(u"vc|" + key + u"|" + code + u"|" + session_id() + u"|" + nonce);
}

// ---- posting interval ----

int32_t CMS_Main::put_space_num(int16_t strt) const { return CLng(Variant(nums(strt == 1 ? 6 : 4))); }

bool CMS_Main::put_space(int16_t strt) {
  const int32_t interval = put_space_num(strt);
  if (interval < 1) return true;
  const Text name = strt == 1 ? u"space_search" : u"space_put";
  double now = 0;
  ParseDate(time_now_, now);

  Text mark = store_get(name);
  bool may = true;
  if (!store_in_session() && !mark.empty()) {
    const int32_t bar = InStrRev(mark, u"|");
    const Text time = bar > 0 ? Left(mark, bar - 1) : Text();
    if (bar > 0 && SameText(Mid(mark, bar + 1), cookie_seal(u"mark|" + name + u"|" + time))) {
      mark = time;
    } else {
      may = false;  // not a mark this site wrote
    }
  }
  if (may) {
    double when = 0;
    if (ParseDate(mark, when)) may = DateDiff(u"s", when, now) > interval;
  }

  Text stored = time_now_;
  if (!store_in_session()) stored += u"|" + cookie_seal(u"mark|" + name + u"|" + time_now_);
  store_set(stored, name);
  return may;
}

// ---- verification code ----

void CMS_Main::val_sort(const Text& value) {
  if (Num(KindSwitch(value)) != 1) return;
  valcode_on = true;
  valcode_key = u"vc_" + value;
}

bool CMS_Main::is_valcode(const Text& strvar) const {
  Text kind = strvar;
  if (kind.empty() && StartsWith(valcode_key, u"vc_")) kind = Mid(valcode_key, 4);
  if (kind.empty()) return false;
  return Num(KindSwitch(kind)) == 1;
}

bool CMS_Main::val_chk(const Text& strer) {
  if (!valcode_on) return true;
  const Text typed = strer.empty() ? code_form(u"_valcode") : strer;
  if (typed.empty()) return false;
  const Text stored = store_get(Text());
  if (store_in_session()) return SameText(u"vc" + typed, stored);

  if (Len(stored) != 2 + kNonceChars + kSealChars || !StartsWith(stored, kSealedCode)) return false;
  const Text nonce = Mid(stored, 3, kNonceChars);
  const Text current = code_str(session_get(NonceItem(valcode_key)));
  const bool current_nonce = !current.empty() && SameText(nonce, current);
  const bool sealed = SameText(Mid(stored, 3 + kNonceChars), code_seal(valcode_key, typed, nonce));
  return current_nonce && sealed;
}

void CMS_Main::val_end() {
  if (!valcode_on) return;
  store_set(RandomDigits(2), Text());
  if (!store_in_session()) {
    session_del(NonceItem(valcode_key));
    for (auto it = valcode_issued_.begin(); it != valcode_issued_.end(); ++it) {
      if (it->first == valcode_key) {
        valcode_issued_.erase(it);
        break;
      }
    }
  }
}

Text CMS_Main::val_get(const Text& strer) {
  const Text key = strer.empty() ? valcode_key : strer;
  if (!store_in_session()) {
    // A sealed code cannot be read back; this page knows the one it made.
    for (const auto& [name, code] : valcode_issued_) {
      if (name == key) return code;
    }
  }
  const Text stored = store_get(key);
  if (!store_in_session() && StartsWith(stored, kSealedCode)) return Text();
  return LCase(Left(stored, 2)) == u"vc" ? Mid(stored, 3) : stored;
}

Text CMS_Main::val_code(uint8_t strt, const Text& strvar) {
  if (strvar.empty() && !valcode_on) return Text();
  const Text key = strvar.empty() ? valcode_key : u"vc_" + strvar;
  const Text code = RandomDigits(4);  // the host's secret source, not the page generator
  if (store_in_session()) {
    store_set(u"vc" + code, key);
  } else {
    const Text nonce = HexText(SecretBytes(kNonceBytes));
    session_set(NonceItem(key), nonce);
    store_set(kSealedCode + nonce + code_seal(key, code, nonce), key);
    bool known = false;
    for (auto& [name, issued] : valcode_issued_) {
      if (name == key) {
        issued = code;
        known = true;
      }
    }
    if (!known) valcode_issued_.emplace_back(key, code);
  }

  if (strt == 9) strt = 1;
  if (strt == 0) return code;
  if (strt == 2) return u"<input type=hidden name=_valcode value=\"" + code + u"\">";
  return tpl_disp(tpl(u"common", strt == 3 ? u"valcode_s" : u"valcode"), u"valcode", code);
}

}  // namespace zelkor
