// The request's origin, the own-page test of referring addresses and the
// return-address check of answers and batch actions.
#include "engine/site_origin.h"

#include "host/web_objects.h"

namespace zelkor {

using namespace host;

namespace {

int32_t DefaultPort(TextView scheme) { return scheme == u"https" ? 443 : 80; }

// The number of a port text of one to five digits up to 65535; -1 for any
// other text.
int32_t PortNumber(TextView t) {
  if (t.empty() || t.size() > 5) return -1;
  int32_t n = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
  }
  return n <= 65535 ? n : -1;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port". An empty port text
// gives empty_port; a port that is no number -1. False when the text is no
// host and port at all.
bool SplitHostPort(TextView authority, int32_t empty_port, int32_t default_port, Text& host, int32_t& port) {
  size_t colon = TextView::npos;
  if (!authority.empty() && authority.front() == u'[') {
    const size_t close = authority.find(u']');
    if (close == TextView::npos) return false;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != u':') return false;
      colon = close + 1;
    }
  } else {
    colon = authority.rfind(u':');
  }
  host = Text(authority.substr(0, colon));
  if (host.empty()) return false;
  if (colon == TextView::npos) {
    port = default_port;
  } else {
    const TextView digits = authority.substr(colon + 1);
    port = digits.empty() ? empty_port : PortNumber(digits);
  }
  return true;
}

bool IsAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsSlash(char16_t c) { return c == u'/' || c == u'\\'; }

// The address as a browser's URL parser sees it before it parses: control
// characters and blanks at both ends dropped, tabs and line ends anywhere
// removed.
Text BrowserForm(TextView address) {
  size_t a = 0;
  size_t b = address.size();
  while (a < b && address[a] <= u' ') ++a;
  while (b > a && address[b - 1] <= u' ') --b;
  Text out;
  out.reserve(b - a);
  for (size_t i = a; i < b; ++i) {
    const char16_t c = address[i];
    if (c != u'\t' && c != u'\n' && c != u'\r') out.push_back(c);
  }
  return out;
}

// The scheme of a browser-form address in lower case; "" when it has none
// (the first character a letter, then letters, digits, "+", "-" or "."
// up to a ":").
Text SchemeOf(TextView url, size_t& after_colon) {
  if (url.empty() || !IsAsciiAlpha(url.front())) return Text();
  size_t i = 1;
  while (i < url.size() && (IsAsciiAlpha(url[i]) || IsAsciiDigit(url[i]) || url[i] == u'+' || url[i] == u'-' ||
                            url[i] == u'.')) {
    ++i;
  }
  if (i == url.size() || url[i] != u':') return Text();
  after_colon = i + 1;
  return LCase(url.substr(0, i));
}

// True when the http(s) address (browser form, scheme given) names the
// site's scheme, host (without letter case, as browsers fold it) and port.
// Read as a browser reads an address of another scheme: every "/" and "\"
// after the ":" is skipped and the host runs to the next "/", "\", "?" or
// "#". An address with user information is refused.
bool OnOrigin(const SiteOrigin& site, TextView url, const Text& scheme, size_t after_colon) {
  if (scheme != site.scheme) return false;
  size_t start = after_colon;
  while (start < url.size() && IsSlash(url[start])) ++start;
  size_t end = start;
  while (end < url.size() && !IsSlash(url[end]) && url[end] != u'?' && url[end] != u'#') ++end;
  const TextView authority = url.substr(start, end - start);
  if (authority.find(u'@') != TextView::npos) return false;
  Text host;
  int32_t port = 0;
  const int32_t fallback = DefaultPort(scheme);
  if (!SplitHostPort(authority, fallback, fallback, host, port)) return false;
  return EqualsNoCase(host, site.host) && port == site.port;
}

}  // namespace

SiteOrigin RequestOrigin(const host::Request& request) {
  SiteOrigin site;
  site.scheme = EqualsNoCase(request.ServerVariables(u"HTTPS"), u"off") ? u"http" : u"https";
  const int32_t fallback = DefaultPort(site.scheme);
  const Text host_header = request.ServerVariables(u"HTTP_HOST");
  if (!host_header.empty()) {
    if (!SplitHostPort(host_header, fallback, fallback, site.host, site.port)) {
      site.host.clear();
      site.port = -1;
    }
    return site;
  }
  site.host = request.ServerVariables(u"SERVER_NAME");
  const Text port = request.ServerVariables(u"SERVER_PORT");
  site.port = port.empty() ? fallback : PortNumber(port);
  return site;
}

bool IsOwnPage(const SiteOrigin& site, TextView url) {
  if (site.host.empty() || site.port < 0) return false;
  const Text prefix = site.scheme + u"://";
  if (!StartsWith(url, prefix)) return false;
  size_t end = prefix.size();
  while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#') ++end;
  const TextView authority = url.substr(prefix.size(), end - prefix.size());
  if (authority.find(u'@') != TextView::npos) return false;
  Text host;
  int32_t port = 0;
  if (!SplitHostPort(authority, -1, DefaultPort(site.scheme), host, port)) return false;
  return host == site.host && port == site.port;
}

Text ReturnAddress(const SiteOrigin& site, const Text& address, ReturnCheck check, const Text& fallback) {
  if (address == u"close" || address == u"back") return address;
  const Text url = BrowserForm(address);
  size_t after_colon = 0;
  const Text scheme = SchemeOf(url, after_colon);
  if (!scheme.empty()) {
    if (scheme != u"http" && scheme != u"https") return fallback;
    if (check == ReturnCheck::kNoScript) return address;
    return OnOrigin(site, url, scheme, after_colon) ? address : fallback;
  }
  if (check == ReturnCheck::kOwnSite && url.size() >= 2 && IsSlash(url[0]) && IsSlash(url[1])) return fallback;
  return address;
}

}  // namespace zelkor
