// A WebDriver client for the browser tests: chromedriver on a free loopback
// port drives headless Chromium; commands are JSON over plain HTTP.
//
//   Driver d;
//   d.Start("/usr/bin/chromium");   // "" when the session is up
//   d.Go("http://127.0.0.1:8080/index.asp");
//   d.Click(d.Find("a.login"));
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>

#include "host/text.h"
#include "tools/browser.h"

namespace zelkor::test {

// A free loopback port (bound once and released).
inline int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

// One HTTP/1.1 exchange with 127.0.0.1:port (replies with a length); the
// reply body, status in status (0 when the exchange failed).
inline std::string Http(int port, const std::string& method, const std::string& path, const std::string& body,
                 int& status) {
  status = 0;
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{60, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return std::string();
  }
  const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // The reply ends at its length (the driver keeps the connection open).
  std::string reply;
  char buf[8192];
  size_t want = std::string::npos;
  while (want == std::string::npos || reply.size() < want) {
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    const size_t head_end = reply.find("\r\n\r\n");
    if (want == std::string::npos && head_end != std::string::npos) {
      std::string head = reply.substr(0, head_end);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = head.find("content-length:");
      if (at != std::string::npos) want = head_end + 4 + std::stoul(head.substr(at + 15));
    }
  }
  close(s);
  const size_t head_end = reply.find("\r\n\r\n");
  if (reply.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos) return std::string();
  status = std::stoi(reply.substr(reply.find(' ') + 1, 3));
  return reply.substr(head_end + 4);
}

inline std::string JsonQuote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The string value of the first member key in json (escapes decoded to
// UTF-8); "" when there is none.
inline std::string JsonString(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return std::string();
  at = json.find(':', at);
  if (at == std::string::npos) return std::string();
  at = json.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos || json[at] != '"') return std::string();
  std::u16string text;
  for (++at; at < json.size() && json[at] != '"'; ++at) {
    char c = json[at];
    if (c == '\\' && at + 1 < json.size()) {
      c = json[++at];
      if (c == 'u' && at + 4 < json.size()) {
        text.push_back(static_cast<char16_t>(std::stoul(json.substr(at + 1, 4), nullptr, 16)));
        at += 4;
        continue;
      }
      c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
      text.push_back(static_cast<char16_t>(c));
      continue;
    }
    // Keep UTF-8 bytes: gather the sequence and decode it with the rest.
    const size_t start = at;
    while (at + 1 < json.size() && (static_cast<unsigned char>(json[at + 1]) & 0xC0) == 0x80) ++at;
    text += zelkor::host::FromUtf8(json.substr(start, at - start + 1));
  }
  return zelkor::host::ToUtf8(text);
}

// A WebDriver session of chromedriver on headless Chromium.
class Driver {
 public:
  ~Driver() {
    if (!session_.empty()) Call("DELETE", "", "");
    if (child_.pid > 0) {
      kill(child_.pid, SIGTERM);
      Wait(child_, std::chrono::seconds(10));
    }
    std::error_code ec;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
  }

  // Starts chromedriver and a browser session (with the browser's own agent
  // text unless user_agent is given); "" or what went wrong.
  std::string Start(const std::string& chromium, const std::string& user_agent = "") {
    port_ = FreePort();
    child_ = Spawn({"/usr/bin/chromedriver", "--port=" + std::to_string(port_)});
    if (child_.pid <= 0) return "cannot start chromedriver";
    const std::string banner = ReadOutput(child_, std::chrono::seconds(30), "successfully");
    if (banner.find("successfully") == std::string::npos) return "chromedriver did not start: " + banner;
    char profile[] = "/tmp/zelkor-webdriver-XXXXXX";
    if (mkdtemp(profile) == nullptr) return "no profile folder";
    profile_ = profile;
    std::string args = "\"--headless\",\"--disable-gpu\",\"--no-first-run\",\"--disable-dev-shm-usage\","
                       "\"--disable-background-networking\",\"--user-data-dir=" + profile_ + "\"";
    if (geteuid() == 0) args += ",\"--no-sandbox\"";
    if (!user_agent.empty()) args += "," + JsonQuote("--user-agent=" + user_agent);
    int status = 0;
    const std::string reply =
        Http(port_, "POST", "/session",
             "{\"capabilities\":{\"alwaysMatch\":{\"browserName\":\"chrome\",\"goog:chromeOptions\":{\"binary\":" +
                 JsonQuote(chromium) + ",\"args\":[" + args + "]}}}}",
             status);
    session_ = JsonString(reply, "sessionId");
    return session_.empty() ? "no session: " + reply : std::string();
  }

  // A command of the session: the reply, status in last_status.
  std::string Call(const std::string& method, const std::string& command, const std::string& body) {
    return Http(port_, method, "/session/" + session_ + command, body, last_status);
  }

  void Go(const std::string& url) { Call("POST", "/url", "{\"url\":" + JsonQuote(url) + "}"); }
  // The address the browser shows, and the page's DOM as HTML.
  std::string Url() { return JsonString(Call("GET", "/url", ""), "value"); }
  // Pages that move on by script change the address after their load: waits
  // up to ten seconds for the expected address; the last one seen.
  std::string WaitUrl(const std::string& expected) {
    std::string url;
    for (int i = 0; i < 100; ++i) {
      url = Url();
      if (url == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return url;
  }
  std::string Source() { return JsonString(Call("GET", "/source", ""), "value"); }

  // The element id of the first match of a CSS selector; "" for none.
  std::string Find(const std::string& css) {
    return JsonString(Call("POST", "/element", "{\"using\":\"css selector\",\"value\":" + JsonQuote(css) + "}"),
                      "element-6066-11e4-a52e-4f735466cecf");
  }
  void Type(const std::string& element, const std::string& text) {
    Call("POST", "/element/" + element + "/value", "{\"text\":" + JsonQuote(text) + "}");
  }
  void Click(const std::string& element) { Call("POST", "/element/" + element + "/click", "{}"); }
  // The value a script returns, as a string.
  std::string Script(const std::string& script) {
    return JsonString(Call("POST", "/execute/sync", "{\"script\":" + JsonQuote(script) + ",\"args\":[]}"), "value");
  }
  // Waits for an alert; its text, or "" when none came.
  std::string Alert() {
    for (int i = 0; i < 100; ++i) {
      const std::string reply = Call("GET", "/alert/text", "");
      if (last_status == 200) return JsonString(reply, "value");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
  }
  void AcceptAlert() { Call("POST", "/alert/accept", "{}"); }

  int last_status = 0;

 private:
  int port_ = -1;
  Child child_;
  std::string session_;
  std::string profile_;
};

// Signs in through the console's form (account "admin"); with the right
// password the address the browser then shows (the main page's), with
// another "" (its alert stays open for the caller).
inline std::string ManagerSignIn(Driver& wd, const std::string& site, const std::string& password = "admin") {
  wd.Go(site + "admin/index.asp");
  wd.Type(wd.Find("#username"), "admin");
  wd.Type(wd.Find("#password"), password);
  wd.Click(wd.Find("#login"));
  return password == "admin" ? wd.WaitUrl(site + "admin/Zelkor_CMS.asp") : std::string();
}

}  // namespace zelkor::test
