// Strict reading of request heads.
#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/http_front.h"

namespace zelkor::host::front {

namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds capitals onto small letters, 'A' (0x41) to 'a' (0x61). The neighbours
  // stay outside the range: '@' becomes 0x60 and '[' becomes 0x7b.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the string's closing NUL, so a zero byte needs its own test or it would
  // count as a token character.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

// A field value's bytes: visible ASCII, blanks, tabs and obs-text.
bool IsFieldValue(std::string_view s) {
  for (const char ch : s) {
    // Without the cast a signed char from 0x80 up would be negative, fall under 0x20 and be
    // refused as a control character.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t') return false;
    if (c == 0x7f) return false;
  }
  return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A request-target in origin form ("/path?query"), absolute form
// ("http://host/path") or "*": visible ASCII without "#".
bool IsValidTarget(std::string_view t) {
  if (t.empty()) return false;
  for (const char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || c == '#') return false;
  }
  // %XX escapes are whole.
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    // Both digits must lie inside the target: in "/a%4" the % is at 2 and 2 + 2 reaches the size
    // 4, so it is refused before t[i + 2] is read.
    if (i + 2 >= t.size() || !std::isxdigit(static_cast<unsigned char>(t[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
      return false;
    }
  }
  if (t.front() == '/' || t == "*") return true;
  return t.size() > 7 && EqualsNoCase(t.substr(0, 7), "http://");
}

// One Content-Length field: a comma-separated list of equal decimal
// numbers without sign or inner blanks, none over 2^63.
bool ParseContentLength(std::string_view value, bool& have, uint64_t& length) {
  // have and length carry over from field to field, so the fields "5" and "5, 5" agree, while "5"
  // then "6" is refused just as "5, 6" in one field is.
  size_t from = 0;
  while (true) {
    const size_t comma = value.find(',', from);
    const std::string_view item =
        TrimBlanks(value.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits. An empty item,
    // as after the comma in "5,", is refused too; leading zeros count as digits.
    if (item.empty() || item.size() > 18) return false;
    uint64_t v = 0;
    for (const char c : item) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (have && v != length) return false;
    have = true;
    length = v;
    if (comma == std::string_view::npos) return true;
    from = comma + 1;
  }
}

// The cookies of one Cookie field, counted and measured.
bool CookiesFit(std::string_view value, size_t& count) {
  size_t from = 0;
  while (from <= value.size()) {
    size_t semi = value.find(';', from);
    if (semi == std::string_view::npos) semi = value.size();
    const std::string_view pair = TrimBlanks(value.substr(from, semi - from));
    if (!pair.empty()) {
      // count belongs to the caller and runs on over several Cookie fields, so splitting cookies
      // among fields does not raise the limit. Empty pairs are not counted: "a=1;; b=2" makes 2.
      if (pair.size() > kMaxCookieBytes || ++count > kMaxCookies) return false;
    }
    from = semi + 1;
  }
  return true;
}

}  // namespace

// Resumes at from but looks back up to three bytes before it, so the caller must keep the earlier
// bytes in place between calls and set from to 0 for a new head. end is written only with kDone.
HeadScan ScanHead(std::string_view bytes, size_t& from, size_t& end) {
  for (size_t i = from; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      if (i + 1 >= bytes.size()) {
        // The byte after this CR has not arrived. Stopping on the CR, not past it, makes the next
        // call check that a LF follows.
        from = i;
        return HeadScan::kMore;
      }
      if (bytes[i + 1] != '\n') return HeadScan::kBad;
    } else if (c == '\n') {
      if (i == 0 || bytes[i - 1] != '\r') return HeadScan::kBad;
      // CR LF CR LF: the head ends here.
      if (i >= 3 && bytes[i - 2] == '\n' && bytes[i - 3] == '\r') {
        end = i + 1;
        from = end;
        return HeadScan::kDone;
      }
    }
  }
  from = bytes.size();
  return HeadScan::kMore;
}

// Works in two passes: the first splits the lines, checks their characters and sizes and fills
// out; the second looks at the framing fields together, since their rules depend on one another.
// After a refusal out may be partly filled.
int ParseHead(std::string_view head, RequestHead& out) {
  out = RequestHead();
  size_t eol = head.find("\r\n");
  if (eol == std::string_view::npos) return 400;
  // Request line: method SP target SP HTTP/1.x, single blanks.
  const std::string_view line = head.substr(0, eol);
  const size_t sp1 = line.find(' ');
  // A missing first blank is passed on as npos, so the one test below covers a line with no blank
  // or one. A third blank, as in "GET /a b HTTP/1.1", is refused there too.
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return 400;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (target.size() > kMaxTargetBytes) return 414;
  if (!IsToken(method) || !IsValidTarget(target)) return 400;
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[5])) ||
      !std::isdigit(static_cast<unsigned char>(version[7]))) {
    return 400;
  }
  if (version[5] != '1') return 505;
  out.method = method;
  out.target = target;
  // A later minor version is served as the latest one known (RFC 9112).
  out.minor = std::min(version[7] - '0', 1);

  size_t plain_bytes = line.size() + 2;  // head bytes outside Cookie fields
  size_t cookies = 0;
  size_t pos = eol + 2;
  while (true) {
    eol = head.find("\r\n", pos);
    if (eol == std::string_view::npos) return 400;
    const std::string_view field = head.substr(pos, eol - pos);
    pos = eol + 2;
    if (field.empty()) break;
    // obs-fold: a line that continues the one before.
    if (field.front() == ' ' || field.front() == '\t') return 400;
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return 400;
    // A blank before the colon makes the name no token.
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = TrimBlanks(field.substr(colon + 1));
    if (!IsToken(name) || !IsFieldValue(value)) return 400;
    if (EqualsNoCase(name, "Cookie")) {
      if (!CookiesFit(value, cookies)) return 431;
    } else {
      plain_bytes += field.size() + 2;
      if (plain_bytes > kMaxHeadBytes) return 431;
    }
    out.fields.emplace_back(name, value);
  }
  // The head must stop exactly where ScanHead set end; body bytes left on it are refused here.
  if (pos != head.size()) return 400;

  // Framing.
  size_t hosts = 0;
  bool have_length = false, chunked = false, have_te = false;
  uint64_t length = 0;
  std::string te;
  for (const auto& [name, value] : out.fields) {
    if (EqualsNoCase(name, "Host")) {
      ++hosts;
    } else if (EqualsNoCase(name, "Content-Length")) {
      if (!ParseContentLength(value, have_length, length)) return 400;
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
      // Several fields count as one list: "chunked" sent twice becomes "chunked,chunked", which is
      // not the one accepted value and answers 501.
      if (have_te) te += ",";
      te += value;
      have_te = true;
    }
  }
  if (hosts > 1 || (hosts == 0 && out.minor >= 1)) return 400;
  if (have_te) {
    if (have_length) return 400;
    // HTTP/1.0 has no transfer codings: the framing is unknown.
    if (out.minor == 0) return 400;
    chunked = EqualsNoCase(TrimBlanks(te), "chunked");
    if (!chunked) return 501;
  }
  return 0;
}

bool FindField(const RequestHead& head, std::string_view name, std::string& value) {
  for (const auto& [k, v] : head.fields) {
    if (EqualsNoCase(k, name)) {
      value = v;
      return true;
    }
  }
  return false;
}

bool DeclaredLength(const RequestHead& head, uint64_t& length) {
  length = 0;
  std::string v;
  if (FindField(head, "Transfer-Encoding", v)) return false;
  bool have = false;
  for (const auto& [k, value] : head.fields) {
    // The result is not looked at because ParseHead refuses a head whose lengths are malformed or
    // differ; call this only on a head it answered with 0.
    if (EqualsNoCase(k, "Content-Length")) ParseContentLength(value, have, length);
  }
  return true;
}

bool ParseHostValue(std::string_view value, std::string& name) {
  std::string_view host = value;
  std::string_view port;
  bool have_port = false;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string inner(host.substr(1, close - 1));
    in6_addr a6;
    if (inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return false;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      port = host.substr(close + 2);
      have_port = true;
    }
    // The brackets stay in the name, so "[::1]:80" gives "[::1]", and a list of allowed hosts has
    // to hold that form.
    host = host.substr(0, close + 1);
  } else {
    const size_t colon = host.find(':');
    // Cut at the first colon: an IPv6 address without brackets, such as "::1", leaves an empty
    // host and fails; "a:1:2" gives the port "1:2", which fails the digit test.
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      have_port = true;
      host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    // reg-name: unreserved, %XX and sub-delims (an IPv4 address is one too).
    for (size_t i = 0; i < host.size(); ++i) {
      const auto c = static_cast<unsigned char>(host[i]);
      if (std::isalnum(c) || std::strchr("-._~!$&'()*+,;=", c) != nullptr) continue;
      if (c == '%' && i + 2 < host.size() && std::isxdigit(static_cast<unsigned char>(host[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(host[i + 2]))) {
        i += 2;
        continue;
      }
      return false;
    }
  }
  if (have_port) {
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    // At most five digits reach this, 99999 at the largest, so stoi neither throws nor overflows.
    const int p = std::stoi(std::string(port));
    if (p < 1 || p > 65535) return false;
  }
  name.assign(host);
  for (auto& c : name) c = LowerAscii(c);
  return true;
}

}  // namespace zelkor::host::front
