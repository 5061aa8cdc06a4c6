// A small WebDriver client for the browser tests: starts chromedriver on a
// free loopback port and speaks plain HTTP/1.1 with JSON bodies to it, one
// connection a command.
//
//   test::WebDriver wd;
//   std::string error;
//   if (!wd.Start("/usr/bin/chromium", error)) GTEST_SKIP() << error;
//   wd.Go("http://127.0.0.1:8080/index.asp");
//   wd.Type("#username", "admin");
//   wd.Click("#login");
//   wd.Source();   // the page's DOM as HTML
//
// JSON is handled by text search: the commands here only need a few string
// values of the answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zelkor::test {

// The text as a JSON string literal.
inline std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// The string value that follows "key": in json (UTF-8, escapes read); ""
// when the key is missing or its value is no string.
inline std::string JsonValue(const std::string& json, const std::string& key) {
  const std::string pattern = "\"" + key + "\"";
  size_t at = json.find(pattern);
  if (at == std::string::npos) return std::string();
  at = json.find_first_not_of(" \t\r\n:", at + pattern.size());
  if (at == std::string::npos || json[at] != '"') return std::string();
  std::string out;
  for (size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out.push_back(json[i]);
      continue;
    }
    const char e = json[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        if (i + 4 >= json.size()) return out;
        unsigned cp = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < json.size() && json[i + 1] == '\\' && json[i + 2] == 'u') {
          const unsigned low = static_cast<unsigned>(std::stoul(json.substr(i + 3, 4), nullptr, 16));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
          out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        break;
      }
      default: out.push_back(e);  // \" \\ \/
    }
  }
  return out;
}

class WebDriver {
 public:
  WebDriver() = default;
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;
  ~WebDriver() { Quit(); }

  // Starts chromedriver and a headless browser session; false with the
  // reason when either cannot be had.
  bool Start(const std::string& chromium, std::string& error) {
    const char* driver = "/usr/bin/chromedriver";
    if (access(driver, X_OK) != 0) {
      error = "chromedriver is not installed";
      return false;
    }
    port_ = FreePort();
    if (port_ == 0) {
      error = "no free loopback port";
      return false;
    }
    char profile[] = "/tmp/zelkor-webdriver-XXXXXX";
    if (mkdtemp(profile) == nullptr) {
      error = "no profile folder";
      return false;
    }
    profile_ = profile;
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port_arg = "--port=" + std::to_string(port_);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      execl(driver, driver, port_arg.c_str(), "--allowed-ips=127.0.0.1", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) {
      error = "cannot start chromedriver";
      return false;
    }
    for (int i = 0; i < 100 && Send("GET", "/status", "").find("\"ready\":true") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string args = "\"--headless\",\"--disable-gpu\",\"--no-first-run\",\"--window-size=1024,768\","
                       "\"--user-agent=Zelkor <i>Test</i> Browser\",\"--user-data-dir=" + profile_ + "\"";
    if (geteuid() == 0) args += ",\"--no-sandbox\"";
    const std::string answer = Send(
        "POST", "/session",
        "{\"capabilities\":{\"alwaysMatch\":{\"browserName\":\"chrome\",\"unhandledPromptBehavior\":\"ignore\","
        "\"goog:chromeOptions\":{\"binary\":" + JsonString(chromium) + ",\"args\":[" + args + "]}}}}");
    session_ = JsonValue(answer, "sessionId");
    if (session_.empty()) {
      error = "no browser session: " + answer;
      return false;
    }
    return true;
  }

  // Ends the session and chromedriver.
  void Quit() {
    if (!session_.empty()) Send("DELETE", "/session/" + session_, "");
    session_.clear();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (!profile_.empty()) {
      // The browser's last helper processes may still write to the profile.
      std::error_code ec;
      for (int i = 0; i < 20 && (std::filesystem::remove_all(profile_, ec), std::filesystem::exists(profile_, ec)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      profile_.clear();
    }
  }

  void Go(const std::string& url) { Command("POST", "/url", "{\"url\":" + JsonString(url) + "}"); }
  std::string Url() { return JsonValue(Command("GET", "/url", ""), "value"); }
  std::string Source() { return JsonValue(Command("GET", "/source", ""), "value"); }
  // The element id of the first match of a CSS selector; "" when none.
  std::string Find(const std::string& css) {
    const std::string answer =
        Command("POST", "/element", "{\"using\":\"css selector\",\"value\":" + JsonString(css) + "}");
    return JsonValue(answer, "element-6066-11e4-a52e-4f735466cecf");
  }
  void Type(const std::string& css, const std::string& text) {
    Command("POST", "/element/" + Find(css) + "/value", "{\"text\":" + JsonString(text) + "}");
  }
  void Click(const std::string& css) { Command("POST", "/element/" + Find(css) + "/click", "{}"); }
  // The open alert's text, waiting a little for it; "" when none opens.
  std::string AlertText() {
    for (int i = 0; i < 50; ++i) {
      const std::string answer = Command("GET", "/alert/text", "");
      if (answer.find("no such alert") == std::string::npos) return JsonValue(answer, "value");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
  }
  void AcceptAlert() { Command("POST", "/alert/accept", "{}"); }

 private:
  std::string Command(const std::string& method, const std::string& path, const std::string& body) {
    return Send(method, "/session/" + session_ + path, body);
  }

  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
    close(s);
    return port;
  }

  // One request; the answer's body ("" when there is no answer).
  std::string Send(const std::string& method, const std::string& path, const std::string& body) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return std::string();
    timeval timeout{60, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return std::string();
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nConnection: close\r\n";
    if (method != "GET" && method != "DELETE") {
      request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + (method == "GET" || method == "DELETE" ? std::string() : body);
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buf[65536];
    size_t want = std::string::npos;  // the whole reply's size, once known
    for (;;) {
      const ssize_t n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
      const size_t head = reply.find("\r\n\r\n");
      if (want == std::string::npos && head != std::string::npos) {
        std::string lower = reply.substr(0, head);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t cl = lower.find("content-length:");
        if (cl != std::string::npos) want = head + 4 + std::stoul(lower.substr(cl + 15));
      }
      if (want != std::string::npos && reply.size() >= want) break;
    }
    close(s);
    const size_t head = reply.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : reply.substr(head + 4);
  }

  int port_ = 0;
  pid_t pid_ = -1;
  std::string session_;
  std::string profile_;
};

}  // namespace zelkor::test
