// The site's own origin (scheme, host and port of the request) and the two
// tests built on it: whether a referring address is a page of this origin,
// and which return address a page may send the browser to.
//
//   const SiteOrigin site = RequestOrigin(*request);
//   IsOwnPage(site, request->ServerVariables(u"http_referer"));
//   ReturnAddress(site, posted_old_url, ReturnCheck::kOwnSite, fallback);
//
// Return addresses are judged as a browser reads them (outer blanks and
// control characters dropped, inner tabs and line ends ignored, "\" read
// as "/" after http and https), so that a text the test passes cannot run
// script or leave the site.
#pragma once

#include <cstdint>

#include "host/text.h"

namespace zelkor {

namespace host {
class Request;
}

struct SiteOrigin {
  Text scheme;       // "http" or "https"
  Text host;         // as the request named it, letter case kept
  int32_t port = 0;  // the scheme's default when the request named none
};

// The request's origin: the scheme from the server variable "HTTPS" ("off"
// means http), host and port from the Host header, or from the server
// name and port when the request sent no Host header.
SiteOrigin RequestOrigin(const host::Request& request);

// True when url begins with the origin's scheme, "://", its host and port
// (an absent port meaning the scheme's default), letter case counting,
// followed by the end, "/", "?" or "#". An address with user information
// ("host@elsewhere") or an empty port is not the origin's.
bool IsOwnPage(const SiteOrigin& site, TextView url);

enum class ReturnCheck {
  kOwnSite,    // the address must stay on the site
  kNoScript,   // any http or https address, or one without a scheme
};

// address when it passes the check, otherwise fallback. kOwnSite passes
// "close", "back", a path from "/" (not "//" or "/\"), a "?" or "#"
// address, a relative path without a scheme, and http(s) addresses of the
// site's origin; kNoScript passes every address without a scheme or with
// http or https. Both refuse any other scheme (javascript:, data:, ...).
Text ReturnAddress(const SiteOrigin& site, const Text& address, ReturnCheck check, const Text& fallback);

}  // namespace zelkor
