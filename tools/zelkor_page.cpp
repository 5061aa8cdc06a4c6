// zelkor-page: runs one request against a site folder through the in-process
// page host and prints the response: status line, headers, cookies, a blank
// line and the body.
//
//   zelkor-page examples/site /index.asp
//   zelkor-page --cookie 'zr=login_id=1' --post 'a=1' examples/site /form.asp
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
               "  --raw                 print the body as its code-page bytes\n"
               "                        (default: converted to UTF-8)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host::HostRequest request;
  std::string cookies;
  bool raw = false;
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
    } else if (a == "--raw") {
      raw = true;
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
  for (const auto& [k, v] : r.headers) std::cout << k << ": " << v << "\n";
  for (const auto& c : r.set_cookies) std::cout << "Set-Cookie: " << c << "\n";
  std::cout << "\n";
  if (raw) {
    std::cout << r.body;
  } else {
    std::cout << host::ToUtf8(host::FromAnsi(r.body));
  }
  std::cout.flush();
  return r.status >= 500 ? 1 : 0;
}
