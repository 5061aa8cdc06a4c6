// A small SMTP server for mail tests: takes one connection at a time on a
// free port, offers AUTH PLAIN (no STARTTLS) and records what it is told.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zelkor::test {

// Plays the server side of an SMTP conversation on a background thread, so that a test can send
// mail to server() and then look at what arrived. The constructor binds, listens and starts Serve,
// which accepts a connection and hands it to Session; Session reads commands through Line, answers
// through Say and builds current_ until DATA completes it. The thread appends to mails_ and
// transcript_ under mu_, and mails() and transcript() return copies taken under the same lock. Set
// user, pass and refuse before a client connects, because the thread reads them without that lock.
class SmtpSink {
 public:
  struct Mail {
    std::string auth;  // the decoded "\0user\0pass" of the sign-in, "" without one
    std::string from;
    std::vector<std::string> to;
    std::string data;
  };

  // Listens on address (an IPv4 dotted quad); ok() false when it cannot.
  explicit SmtpSink(const std::string& address = "127.0.0.1") : address_(address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // The bind left the port at 0, so the kernel picked one; getsockname reads it back for
    // server().
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, once port_ is known, because Serve begins using this object at once.
    thread_ = std::thread([this] { Serve(); });
  }
  ~SmtpSink() {
    // While idle, Serve sees stop_ within about 50 ms. The join comes before the close because the
    // thread still polls fd_; a session in progress is finished first, so destruction can wait for
    // its client.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return fd_ >= 0; }
  std::string server() const { return address_ + ":" + std::to_string(port_); }
  // The sign-in it accepts ("" takes any).
  std::string user = "site", pass = "p4ss";
  // Recipients it refuses; drop closes the connection after MAIL FROM.
  std::set<std::string> refuse;
  std::atomic<bool> drop{false};

  std::vector<Mail> mails() {
    std::lock_guard<std::mutex> lock(mu_);
    return mails_;
  }
  // Every line a client sent, in order.
  std::string transcript() {
    std::lock_guard<std::mutex> lock(mu_);
    return transcript_;
  }

  static std::string Base64Decode(const std::string& in) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
      int v;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      else if (c >= '0' && c <= '9') v = c - '0' + 52;
      else if (c == '+') v = 62;
      else if (c == '/') v = 63;
      else continue;
      // Six bits come in per character and a byte leaves once eight are held: "TW" gives 19 and
      // 22, so acc is 1238 with 12 bits, and 1238 >> 4 is 77, 'M'. Padding adds no bits, and
      // leftover bits are dropped.
      acc = acc << 6 | static_cast<uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<char>((acc >> bits) & 0xFF));
      }
    }
    return out;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Session(c);
      ::close(c);
    }
  }
  bool Line(int c, std::string& buf, std::string& line) {
    size_t end;
    // One recv may bring part of a line or several lines, so buf outlives the call and keeps what
    // follows the first CRLF. Three seconds of silence, a closed connection or an error gives
    // false, which ends the session.
    while ((end = buf.find("\r\n")) == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<size_t>(n));
    }
    line = buf.substr(0, end);
    buf.erase(0, end + 2);
    std::lock_guard<std::mutex> lock(mu_);
    transcript_ += line + "\n";
    return true;
  }
  // MSG_NOSIGNAL keeps a client that has already hung up from killing the test process with
  // SIGPIPE.
  static void Say(int c, const std::string& s) { ::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
  bool SignIn(const std::string& b64) {
    const std::string plain = Base64Decode(b64);
    current_.auth = plain;
    // The NULs are built as one-character strings because a "\0" literal would convert to an empty
    // string. The sign-in is recorded even when it is refused.
    return user.empty() || plain == std::string(1, '\0') + user + std::string(1, '\0') + pass;
  }
  void Session(int c) {
    std::string buf, line;
    current_ = Mail();
    Say(c, "220 sink ESMTP\r\n");
    while (Line(c, buf, line)) {
      const std::string upper = Upper(line.substr(0, 10));
      if (upper.rfind("EHLO", 0) == 0) {
        Say(c, "250-sink\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
      } else if (upper.rfind("HELO", 0) == 0) {
        Say(c, "250 sink\r\n");
      } else if (upper.rfind("AUTH PLAIN", 0) == 0) {
        // The base64 text starts at index 11, after "AUTH PLAIN" and a blank; without it, the
        // client sends it on the next line after the 334 reply.
        std::string b64 = line.size() > 11 ? line.substr(11) : std::string();
        if (b64.empty()) {
          Say(c, "334 \r\n");
          if (!Line(c, buf, b64)) return;
        }
        Say(c, SignIn(b64) ? "235 2.7.0 accepted\r\n" : "535 5.7.8 refused\r\n");
      } else if (upper.rfind("MAIL FROM", 0) == 0) {
        if (drop) return;
        current_.from = line.substr(10);
        Say(c, "250 OK\r\n");
      } else if (upper.rfind("RCPT TO", 0) == 0) {
        const std::string to = line.substr(8);
        if (refuse.count(to) > 0) {
          Say(c, "550 5.1.1 no such user\r\n");
        } else {
          current_.to.push_back(to);
          Say(c, "250 OK\r\n");
        }
      } else if (upper.rfind("DATA", 0) == 0) {
        Say(c, "354 go on\r\n");
        std::string data;
        while (Line(c, buf, line) && line != ".") data += line + "\r\n";
        current_.data = data;
        {
          // The mail is stored before the final reply, so a client that has read "250 OK queued"
          // finds it in mails().
          std::lock_guard<std::mutex> lock(mu_);
          mails_.push_back(current_);
        }
        Say(c, "250 OK queued\r\n");
      } else if (upper.rfind("QUIT", 0) == 0) {
        Say(c, "221 bye\r\n");
        return;
      } else if (upper.rfind("RSET", 0) == 0 || upper.rfind("NOOP", 0) == 0) {
        Say(c, "250 OK\r\n");
      } else {
        Say(c, "502 not here\r\n");
      }
    }
  }
  static std::string Upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }

  std::string address_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Mail> mails_;
  std::string transcript_;
  Mail current_;
};

}  // namespace zelkor::test
