// Client identification: the visitor's address and user agent as first
// seen in the session, their display forms, and the address shield that
// stops listed addresses at the start of member pages.
#include <vector>

#include "engine/cms_main.h"
#include "engine/signin_limiter.h"
#include "host/regex.h"

namespace zelkor {

using namespace host;

namespace {

// What stands in for an agent text that holds a word of kSuspiciousWords.
const char16_t kReplacementAgent[] = u"Mozilla/4.0 (compatible; MSIE 1.0; Windows AD 1.0; Agent Debug)";
// What stands in for a missing or malformed address.
const char16_t kReplacementAddress[] = u"127.1.1.1";
// Split at ";" this gives a single quote and four SQL words. They match anywhere in the agent
// text, inside longer words too.
const char16_t kSuspiciousWords[] = u"';update;delete;insert;from";

// Limits what ip_sys returns; the session keeps the full text.
constexpr int32_t kAgentShown = 250;

// A part of a dotted address: one to three digits, 0 to 255.
bool IsAddressPart(const Text& part) {
  // Checking the length first keeps the sum below 1000, so value cannot overflow.
  if (part.empty() || part.size() > 3) return false;
  int32_t value = 0;
  for (char16_t c : part) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return value <= 255;
}

bool IsAddress(const Text& address) {
  const std::vector<Text> parts = Split(address, u".");
  // Only dotted IPv4 passes. An IPv6 address fails here, and ip_sys then puts kReplacementAddress
  // in its place.
  if (parts.size() != 4) return false;
  for (const Text& part : parts) {
    if (!IsAddressPart(part)) return false;
  }
  return true;
}

}  // namespace

// With strt 1 returns the agent, otherwise the address. Each is settled on first use and then read
// from the session, so later changes of the connection do not show.
Text CMS_Main::ip_sys(uint8_t strt) {
  if (strt == 1) {
    Text agent = code_str(session_get(u"init_agent"));
    if (agent.empty()) {
      agent = web_server(u"http_user_agent");
      for (const Text& word : Split(kSuspiciousWords, u";")) {
        if (InStr(agent, word, TextCompare) > 0) {
          agent = kReplacementAgent;
          break;
        }
      }
      session_set(u"init_agent", agent);
    }
    return Left(agent, kAgentShown);
  }

  Text address = code_str(session_get(u"init_ip"));
  if (!address.empty()) return address;
  address = web_server(u"remote_addr");
  // The forwarded header is consulted only when the server gives no remote address.
  if (address.empty()) address = web_server(u"http_x_forwarded_for");
  const int32_t comma = InStr(address, u",");
  if (comma > 0) address = Left(address, comma - 1);
  if (!IsAddress(address)) address = kReplacementAddress;
  session_set(u"init_ip", address);
  return address;
}

bool CMS_Main::ip_sys_agent() {
  const Text agent = ip_sys(1);
  for (const Text& word : Split(agent_deny, u",")) {
    // Empty parts are skipped so that a stray comma in agent_deny, or an empty setting, refuses
    // nobody.
    if (!word.empty() && InStr(agent, word, TextCompare) > 0) return false;
  }
  return true;
}

Text CMS_Main::ip_view(const Text& strip, uint8_t struserp) const {
  const std::vector<Text> parts = Split(strip, u".");
  if (parts.size() != 4 || struserp >= 2) return strip;
  const uint8_t mode = Num(6);
  if (mode == 0) return strip;
  if (mode == 1) return parts[0] + u"." + parts[1] + u".*.*";
  return u"*.*.*.*";
}

SigninAttempt CMS_Main::signin_attempt(const Text& strkind, const Text& strname) {
  // The connection's address, not the one the session first saw: a session
  // may be carried from address to address.
  Text address = web_server(u"remote_addr");
  if (address.empty()) address = ip_sys(0);
  // Root path, site prefix and kind form one scope, so the same name on another site or in another
  // kind of sign-in is a separate attempt. The name is lower-cased so that changing its letter
  // case does not make a new one.
  return SigninAttempt{map_path(u"/") + u"|" + site_prefix + u"|" + strkind, LCase(strname), address};
}

Text CMS_Main::ip_sys_view(const Text& strsys, const Text& strtpl) {
  if (strsys.empty()) return Text();
  RegExp re;
  re.IgnoreCase(true);
  re.Global(true);

  // Puts a space into short forms: "WinNT" becomes "Win NT" and "Win98" becomes "Win 98". "Windows
  // NT" does not match and stays.
  re.Pattern(u"Win\\s?(\\d+|NT)");
  Text os = re.Replace(strsys, u"Win $1");

  // The longest system match, the first of equal ones.
  re.Pattern(u"(Windows|Mac |Mac_|Win|PPC|Linux|unix|SunOS|BSD)[^;\\(\\)\\[]{0,20}");
  // Points into systems, which must therefore stay alive and unchanged until the value is copied.
  const RegExpMatch* longest = nullptr;
  const std::vector<RegExpMatch> systems = re.Execute(os);
  for (const RegExpMatch& m : systems) {
    if (!longest || m.Length > longest->Length) longest = &m;
  }
  if (longest) os = longest->Value;

  re.Pattern(
      u"(Konqueror|Opera|Safar|Firefox|Firebird|NetCaptor|MSN |Netscape|MSIE|MyIE|OmniWeb|AOL|WebTV|iCab|Mozilla)"
      u"[\\d\\/]?\\d*\\.?\\d*\\.*\\d*[^;\\(\\)\\[]*");
  const std::vector<RegExpMatch> browsers = re.Execute(strsys);
  // The last match is the most specific in the common form: "Mozilla/4.0 (compatible; MSIE 6.0;
  // Windows NT 5.1)" matches Mozilla and then MSIE, and ends as "Internet Explorer 6.0".
  Text browse = browsers.empty() ? Text() : browsers.back().Value;
  // If only the Mozilla token matched in a "compatible" agent, it names no real browser.
  if (InStr(browse, u"Mozilla", TextCompare) > 0 && InStr(strsys, u"compatible", TextCompare) > 0) {
    browse = u"(unknown)";
  }

  // Compares the whole text, so this works only after os was cut down to the matched system name.
  if (os == u"Windows NT 5.0") {
    os = u"Windows 2000";
  } else if (os == u"Windows NT 5.1") {
    os = u"Windows XP";
  } else if (os == u"Windows NT 5.2") {
    os = u"Windows Server 2003";
  }
  browse = Replace(Replace(browse, u"/", u" "), u"MSIE", u"Internet Explorer");

  Text page = strtpl;
  // A template with neither placeholder could show nothing, so the common one is used.
  if (InStr(page, u"{$os}", TextCompare) == 0 && InStr(page, u"{$browse}", TextCompare) == 0) {
    page = code_trim(tpl_sys(u"common", u"common", u"browse_os", 1), 3);
  }
  return tpl_disp(tpl_disp(page, u"browse", browse), u"os", os);
}

// The verdict is kept in the session, 1 for clear and 2 for blocked, and the list is read only
// while there is none. A change to the list thus does not reach sessions already judged.
void CMS_Main::ip_shield_check() {
  const Variant verdict = session_get(u"ip_shield");
  const Text seen = code_str(verdict);
  if (seen == u"1") return;
  Text address;
  if (seen == u"2") {
    address = ip_sys(0);
  } else {
    const Variant list = data_array(u"data.sys_ip_shield");
    address = ip_sys(0);
    const Text probe = u"$" + address + u".";
    bool blocked = false;
    if (list.is_array() && list.dims() == 2) {
      // Row 0 is skipped as the header; the loop ends at the first match.
      for (int32_t r = 1; r <= list.ubound(1) && !blocked; ++r) {
        const Text entry = code_str(list(r, 0));
        blocked = InStr(probe, u"$" + entry + u".", TextCompare) > 0;
      }
    }
    if (!blocked) {
      session_set(u"ip_shield", 1);
      return;
    }
    // Stored before sys_error, so the verdict is in place whether or not that call returns.
    session_set(u"ip_shield", 2);
  }
  sys_error(tpl_disp(lang(u"module", u"err_ip_shield", u"no"), u"ip", address), 0);
}

}  // namespace zelkor
