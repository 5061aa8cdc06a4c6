// zelkor-page: runs one request against a site folder through the in-process
// page host and prints the response: status line, headers, cookies, a blank
// line and the body. The body is written as the page's own bytes (the code
// page), so saved output opens right in a browser; --utf8 converts it.
//
//   zelkor-page examples/site /index.asp
//   zelkor-page examples/site index.asp > index.html   # "/" is implied
//   zelkor-page --cookie 'zr=login_id=1' --post 'a=1' examples/site /form.asp
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "examples/pages/pages.h"
#include "host/codepage.h"

using namespace zelkor;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zelkor-page [options] SITE_DIR URL\n"
               "  --cookie NAME=VALUE   send a cookie (repeatable)\n"
               "  --header 'K: V'       send a header (repeatable)\n"
               "  --post BODY           POST a form body\n"
               "  --port N              server port the page sees (default 80)\n"
               "  --https               the request came over HTTPS\n"
               "  --utf8                print the body converted to UTF-8, its\n"
               "                        charset (header and meta tags) rewritten\n"
               "                        (default: the page's code-page bytes)\n");
  return 2;
}

size_t FindNoCase(const std::string& text, std::string_view key, size_t from, size_t to) {
  for (size_t i = from; i + key.size() <= to; ++i) {
    if (strncasecmp(text.c_str() + i, key.data(), key.size()) == 0) return i;
  }
  return std::string::npos;
}

// Every "charset=X" between from and to becomes "charset=utf-8"; returns
// the new end of that range.
size_t RewriteCharsetIn(std::string& text, size_t from, size_t to) {
  static constexpr std::string_view kKey = "charset=";
  for (size_t at = FindNoCase(text, kKey, from, to); at != std::string::npos;
       at = FindNoCase(text, kKey, at, to)) {
    size_t begin = at + kKey.size();
    if (begin < to && (text[begin] == '"' || text[begin] == '\'')) ++begin;
    size_t end = begin;
    while (end < to && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '_')) {
      ++end;
    }
    text.replace(begin, end - begin, "utf-8");
    to = to - (end - begin) + 5;
    at = begin + 5;
  }
  return to;
}

// A UTF-8 copy names its charset: in a header value, and in the page's
// <meta> tags (the rest of the body is left as it is).
std::string HeaderInUtf8(std::string value) {
  RewriteCharsetIn(value, 0, value.size());
  return value;
}

std::string BodyInUtf8(std::string body) {
  for (size_t meta = FindNoCase(body, "<meta", 0, body.size()); meta != std::string::npos;
       meta = FindNoCase(body, "<meta", meta + 1, body.size())) {
    size_t close = body.find('>', meta);
    if (close == std::string::npos) close = body.size();
    RewriteCharsetIn(body, meta, close);
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  host::HostRequest request;
  std::string cookies;
  bool utf8 = false;
  std::string site;
  std::string url;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::exit(Usage());
      }
      return argv[++i];
    };
    if (a == "--cookie") {
      if (!cookies.empty()) cookies += "; ";
      cookies += next();
    } else if (a == "--header") {
      const std::string h = next();
      const size_t colon = h.find(':');
      if (colon == std::string::npos) return Usage();
      std::string v = h.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      request.headers.emplace_back(h.substr(0, colon), v);
    } else if (a == "--post") {
      request.method = "POST";
      request.body = next();
      request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    } else if (a == "--port") {
      request.port = std::atoi(next().c_str());
    } else if (a == "--https") {
      request.https = true;
    } else if (a == "--utf8") {
      utf8 = true;
    } else if (site.empty()) {
      site = a;
    } else if (url.empty()) {
      url = a;
    } else {
      return Usage();
    }
  }
  if (site.empty() || url.empty()) return Usage();
  if (!cookies.empty()) request.headers.emplace_back("Cookie", cookies);
  const size_t q = url.find('?');
  request.path = url.substr(0, q);
  if (request.path.empty() || request.path.front() != '/') request.path.insert(0, "/");
  if (q != std::string::npos) request.query = url.substr(q + 1);

  std::error_code ec;
  const auto root = std::filesystem::absolute(site, ec).lexically_normal();
  if (ec || !std::filesystem::is_directory(root)) {
    std::fprintf(stderr, "zelkor-page: no site folder at %s\n", site.c_str());
    return 1;
  }
  std::string root_text = root.string();
  while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();
  host::PageHost host({.physical_root = host::FromUtf8(root_text)});
  examples::RegisterPages(host);

  const host::HostResponse r = host.Run(request);
  std::cout << "HTTP/1.1 " << r.status << " " << r.reason << "\n";
  for (const auto& [k, v] : r.headers) {
    std::cout << k << ": " << (utf8 && strcasecmp(k.c_str(), "Content-Type") == 0 ? HeaderInUtf8(v) : v) << "\n";
  }
  for (const auto& c : r.set_cookies) std::cout << "Set-Cookie: " << c << "\n";
  std::cout << "\n";
  if (utf8) {
    std::cout << BodyInUtf8(host::ToUtf8(host::FromAnsi(r.body)));
  } else {
    std::cout << r.body;
  }
  std::cout.flush();
  return r.status >= 500 ? 1 : 0;
}
