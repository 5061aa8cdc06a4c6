// A small HTTP/1.1 client for the HTTP front's tests: one keep-alive
// connection over a real socket, requests sent exactly as written.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelkor::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Reply {
  int status = 0;
  Headers headers;
  std::string body;

  // The index-th header of that name (without letter case); "" when absent.
  std::string Header(std::string_view name, size_t index = 0) const {
    for (const auto& [k, v] : headers) {
      if (EqualsNoCaseAscii(k, name) && index-- == 0) return v;
    }
    return std::string();
  }
  size_t HeaderCount(std::string_view name) const {
    return std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return EqualsNoCaseAscii(h.first, name); });
  }
  bool HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }
};

// An HTTP/1.1 client over one keep-alive connection to 127.0.0.1: sends the
// request target exactly as written, reads the answer by its Content-Length
// or chunks, and connects again when the server has closed the connection.
class Client {
 public:
  // source: the client's own address (127.0.0.N), 0 for any.
  explicit Client(int port, uint32_t source = 0) : port_(port), source_(source) {}
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::optional<Reply> Get(const std::string& target, const Headers& headers = {}) {
    return Send("GET", target, headers, "");
  }
  std::optional<Reply> Post(const std::string& target, Headers headers, const std::string& body,
                            const std::string& content_type) {
    headers.emplace_back("Content-Type", content_type);
    headers.emplace_back("Content-Length", std::to_string(body.size()));
    return Send("POST", target, headers, body);
  }
  std::optional<Reply> Post(const std::string& target, const std::string& body, const std::string& content_type) {
    return Post(target, {}, body, content_type);
  }
  // Sends the request as given (no Content-Length is added); nothing when
  // no answer came.
  std::optional<Reply> Send(const std::string& method, const std::string& target, const Headers& headers,
                            const std::string& body) {
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    if (std::none_of(headers.begin(), headers.end(), [](const auto& h) { return EqualsNoCaseAscii(h.first, "Host"); })) {
      request += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    }
    for (const auto& [k, v] : headers) request += k + ": " + v + "\r\n";
    request += "\r\n" + body;
    // A kept connection the server has closed meanwhile is opened again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (closing_) Close();
      const bool reused = fd_ >= 0;
      if (!reused && !Connect()) return std::nullopt;
      bool answered = false;
      if (Write(request)) {
        Reply r;
        if (Read(r, method == "HEAD", answered)) return r;
      }
      Close();
      if (!reused || answered) break;
    }
    return std::nullopt;
  }

  // Writes bytes as they stand, connecting first when needed.
  bool Write(const std::string& bytes) {
    if (closing_) Close();
    if (fd_ < 0 && !Connect()) return false;
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads one answer.
  std::optional<Reply> ReadReply() {
    Reply r;
    bool answered = false;
    if (Read(r, false, answered)) return r;
    Close();
    return std::nullopt;
  }
  // True when the server closes the connection within a second.
  bool ClosedByServer() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 1000) > 0 && ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }
  // Everything the server sends until it closes the connection (or the
  // time-out passes); false when it did not close.
  bool ReadToClose(std::string& out, int timeout_ms = kTimeoutMs) {
    out = std::move(buffer_);
    buffer_.clear();
    if (fd_ < 0) return false;
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      char chunk[16384];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        Close();
        return true;
      }
      out.append(chunk, static_cast<size_t>(n));
    }
  }
  // Connections opened so far.
  int connections() const { return connections_; }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (source_ != 0) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(source_);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        Close();
        return false;
      }
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    buffer_.clear();
    ++connections_;
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closing_ = false;
  }

 private:
  bool WaitReadable() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, kTimeoutMs) > 0;
  }
  // Appends what arrives; false at the end of the stream or after the time-out.
  bool Fill() {
    if (!WaitReadable()) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  // Takes one line (without its CR LF) from the buffer.
  bool Line(std::string& line) {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (!Fill()) return false;
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
  }
  bool Take(size_t n, std::string& out) {
    while (buffer_.size() < n) {
      if (!Fill()) return false;
    }
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }
  bool Read(Reply& r, bool head, bool& answered) {
    std::string line;
    if (!Line(line)) return false;
    answered = true;
    if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) return false;
    r.status = std::atoi(line.c_str() + 9);
    while (true) {
      if (!Line(line)) return false;
      if (line.empty()) break;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) return false;
      const size_t from = line.find_first_not_of(' ', colon + 1);
      r.headers.emplace_back(line.substr(0, colon), from == std::string::npos ? "" : line.substr(from));
    }
    bool ok = true;
    if (head || r.status < 200 || r.status == 204 || r.status == 304) {
    } else if (EqualsNoCaseAscii(r.Header("Transfer-Encoding"), "chunked")) {
      while (ok) {
        ok = Line(line);
        const size_t size = ok ? std::stoul(line, nullptr, 16) : 0;
        if (!ok || size == 0) break;
        ok = Take(size, r.body) && Line(line);
      }
      while (ok && Line(line) && !line.empty()) {
      }
    } else if (r.HasHeader("Content-Length")) {
      ok = Take(std::stoul(r.Header("Content-Length")), r.body);
    } else {
      while (Fill()) {
      }
      r.body = std::move(buffer_);
      buffer_.clear();
      Close();
    }
    // Closed before the next request; until then the test may look at it.
    if (EqualsNoCaseAscii(r.Header("Connection"), "close")) closing_ = true;
    return ok;
  }

  static constexpr int kTimeoutMs = 10000;
  int port_;
  uint32_t source_;
  int fd_ = -1;
  bool closing_ = false;  // the last answer said the server closes
  int connections_ = 0;
  std::string buffer_;
};

// 127.0.0.n as a host-order address for Client's source.
inline uint32_t Loopback(int n) { return (127u << 24) | static_cast<uint32_t>(n); }

}  // namespace zelkor::test
