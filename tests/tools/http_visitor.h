// One visitor of the example site over the HTTP front: a keep-alive wire
// client (optionally from its own loopback address) that sends back the
// cookies the server set, as a browser would.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/wire_client.h"

namespace zelkor::test {

class HttpVisitor {
 public:
  // source: the visitor's address (0x7f000002 for 127.0.0.2), 0 for any.
  explicit HttpVisitor(int port, uint32_t source = 0) : port_(port), client_(port, source) {}

  Reply Get(const std::string& target, Headers headers = {}) { return Keep(client_.Get(target, With(headers))); }
  Reply Post(const std::string& target, const std::string& form, Headers headers = {}) {
    return Keep(client_.Post(target, With(headers), form, "application/x-www-form-urlencoded"));
  }
  // A post from one of the site's own pages (its Referer is that page).
  Reply PostFromSite(const std::string& target, const std::string& form) {
    return Post(target, form, {{"Referer", "http://127.0.0.1:" + std::to_string(port_) + target}});
  }

  // The value of cookie name as last set; "" when none.
  std::string Cookie(const std::string& name) const {
    const auto it = cookies_.find(name);
    return it == cookies_.end() ? std::string() : it->second;
  }
  void SetCookie(const std::string& name, const std::string& value) { cookies_[name] = value; }
  void DropCookie(const std::string& name) { cookies_.erase(name); }

 private:
  Headers With(Headers headers) const {
    std::string line;
    for (const auto& [name, value] : cookies_) line += (line.empty() ? "" : "; ") + name + "=" + value;
    if (!line.empty()) headers.emplace_back("Cookie", line);
    return headers;
  }
  // Keeps "name=value" of every Set-Cookie.
  Reply Keep(std::optional<Reply> reply) {
    if (!reply) return Reply();
    for (size_t i = 0; i < reply->HeaderCount("Set-Cookie"); ++i) {
      const std::string c = reply->Header("Set-Cookie", i);
      const size_t eq = c.find('=');
      if (eq != std::string::npos) cookies_[c.substr(0, eq)] = c.substr(eq + 1, c.find(';') - eq - 1);
    }
    return *reply;
  }

  int port_;
  Client client_;
  std::map<std::string, std::string> cookies_;
};

}  // namespace zelkor::test
