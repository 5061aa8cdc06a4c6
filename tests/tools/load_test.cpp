// The front page under concurrent first visits over loopback sockets, with
// faults among them: connections reset in the middle of a request and
// partial requests abandoned. Every completed visit must be answered whole
// and must have written exactly its rows; the database must stay sound.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "examples/pages/pages.h"
#include "host/clock.h"
#include "host/database.h"
#include "host/datetime.h"
#include "host/http_server.h"
#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

constexpr int kThreads = 32;
constexpr int kRequests = 2000;
// No attempt starts after this; on a machine too busy to finish them all
// the figures are checked over those made.
constexpr auto kTimeLimit = std::chrono::seconds(20);
constexpr int kLeastAttempts = 10 * kThreads;
constexpr size_t kHanging = 8;  // partial requests left open at once
constexpr int kTimeoutMs = 15000;

// What one attempt does. Visits carry the site cookie's "cookies_true" key
// but no session cookie, so each one is the first page of a new visitor
// and lists a guest; a first contact carries no cookie at all and is not
// listed. The faults never send a whole request, so no page runs for them.
enum class Kind { kVisit, kFirstContact, kResetMidRequest, kAbandonedPartial };

Kind KindOf(int i) {
  switch (i % 10) {
    case 3: return Kind::kResetMidRequest;
    case 6: return Kind::kAbandonedPartial;
    case 8: return Kind::kFirstContact;
    default: return Kind::kVisit;
  }
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Everything the server sends until it closes the connection.
bool ReadToEnd(int fd, std::string& out) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kTimeoutMs) <= 0) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(chunk, static_cast<size_t>(n));
  }
}

struct Answer {
  int status = 0;
  std::string body;
  std::string error;  // why the answer could not be read, "" when it was
};

// The status and body of one whole answer (Content-Length or chunked).
Answer Parse(const std::string& raw) {
  Answer a;
  const size_t head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) {
    a.error = "no answer head: " + raw.substr(0, 200);
    return a;
  }
  a.status = std::atoi(raw.c_str() + 9);
  std::string head = raw.substr(0, head_end + 2);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string rest = raw.substr(head_end + 4);
  if (head.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) {
    size_t at = 0;
    for (;;) {
      const size_t line_end = rest.find("\r\n", at);
      if (line_end == std::string::npos) {
        a.error = "cut chunk";
        return a;
      }
      const size_t size = std::strtoul(rest.c_str() + at, nullptr, 16);
      at = line_end + 2;
      if (size == 0) break;
      if (at + size + 2 > rest.size()) {
        a.error = "cut chunk";
        return a;
      }
      a.body.append(rest, at, size);
      at += size + 2;
    }
    return a;
  }
  const size_t cl = head.find("\r\ncontent-length:");
  if (cl != std::string::npos) {
    const size_t length = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
    if (rest.size() != length) {
      a.error = "body of " + std::to_string(rest.size()) + " bytes for a length of " + std::to_string(length);
      return a;
    }
  }
  a.body = rest;
  return a;
}

// Closes with a reset (RST) instead of an orderly end.
void Reset(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

class LoadTest : public ::testing::Test {
 protected:
  LoadTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }

  std::shared_ptr<host::Connection> OpenDatabase() {
    auto conn = std::make_shared<host::Connection>();
    conn->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    return conn;
  }

  Text Value(const Text& query) {
    auto conn = OpenDatabase();
    const Text v = host::CStr(conn->Execute(query)->field(0));
    conn->Close();
    return v;
  }
  int64_t Number(const Text& query) { return std::stoll(host::ToUtf8(Value(query))); }

  // The clock stands still: the online list's clean-up (once per time-out)
  // and the daily roll cannot change the figures while the test runs.
  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

TEST_F(LoadTest, FirstVisitsWithResetsAndPartialRequests) {
  const int64_t counter_before = Number(u"select counter from db_sys_config");
  const int64_t rows_before = Number(u"select count(*) from db_user_online");

  host::HttpServer server(site_, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  const int port = server.port();
  const std::string host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string visit = "GET /index.asp HTTP/1.1\r\n" + host_line +
                            "User-Agent: load-test\r\nCookie: zr=cookies_true=yes\r\nConnection: close\r\n\r\n";
  const std::string first_contact =
      "GET /index.asp HTTP/1.1\r\n" + host_line + "User-Agent: load-test\r\nConnection: close\r\n\r\n";

  std::atomic<int> next{0};
  std::atomic<int> visits{0}, contacts{0}, faults{0};
  std::mutex mu;
  std::vector<std::string> failures;
  std::deque<int> hanging;
  auto fail = [&](int i, const std::string& what) {
    std::lock_guard lock(mu);
    if (failures.size() < 20) failures.push_back("request " + std::to_string(i) + ": " + what);
  };

  const auto start = std::chrono::steady_clock::now();
  const auto stop_at = start + kTimeLimit;
  std::atomic<int> attempts{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&] {
      for (int i; std::chrono::steady_clock::now() < stop_at && (i = next.fetch_add(1)) < kRequests;) {
        attempts.fetch_add(1);
        const Kind kind = KindOf(i);
        const int fd = Connect(port);
        if (fd < 0) {
          fail(i, "cannot connect");
          continue;
        }
        if (kind == Kind::kResetMidRequest || kind == Kind::kAbandonedPartial) {
          // Part of the head: the request line and some of the headers.
          const size_t cut = 20 + static_cast<size_t>(i) % (visit.size() - 24);
          SendAll(fd, visit.substr(0, cut));
          if (kind == Kind::kResetMidRequest) {
            Reset(fd);
          } else if (i % 20 == 6) {
            ::close(fd);
          } else {
            // Left hanging, a few at a time: the oldest goes when more wait.
            std::lock_guard lock(mu);
            hanging.push_back(fd);
            if (hanging.size() > kHanging) {
              ::close(hanging.front());
              hanging.pop_front();
            }
          }
          faults.fetch_add(1);
          continue;
        }
        std::string raw;
        const bool sent = SendAll(fd, kind == Kind::kVisit ? visit : first_contact);
        const bool read = sent && ReadToEnd(fd, raw);
        ::close(fd);
        if (!read) {
          fail(i, "no whole answer");
          continue;
        }
        const Answer a = Parse(raw);
        if (!a.error.empty()) {
          fail(i, a.error);
          continue;
        }
        if (a.status != 200) fail(i, "status " + std::to_string(a.status) + ": " + a.body.substr(0, 300));
        if (a.body.find("System Error") != std::string::npos) fail(i, "the system error page: " + a.body);
        if (a.body.find("</html>") == std::string::npos) fail(i, "a cut page: " + a.body.substr(0, 300));
        if (a.status == 200) (kind == Kind::kVisit ? visits : contacts).fetch_add(1);
      }
    });
  }
  for (auto& c : clients) c.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const int fd : hanging) ::close(fd);
  server.Stop();

  for (const auto& f : failures) ADD_FAILURE() << f;
  EXPECT_EQ(visits + contacts + faults, attempts);
  EXPECT_GE(attempts, kLeastAttempts);
  std::printf("%d of %d attempts: %d visits, %d first contacts, %d faults in %.2f s (%.0f pages/s)\n",
              attempts.load(), kRequests, visits.load(), contacts.load(), faults.load(), seconds,
              (visits + contacts) / seconds);

  // A listed guest's first page (switch 1 of setting "09" is 2) adds the
  // guest's online row and raises the counter once for the new row and
  // once for the visit step (switch 2 is 2); a first contact writes
  // nothing.
  EXPECT_EQ(Number(u"select count(*) from db_user_online") - rows_before, visits.load());
  EXPECT_EQ(Number(u"select count(*) from db_user_online where userid=0 and l_sys='load-test'"), visits.load());
  EXPECT_EQ(Number(u"select counter from db_sys_config") - counter_before, 2 * visits.load());
  EXPECT_EQ(Value(u"pragma integrity_check"), u"ok");
}

}  // namespace
}  // namespace zelkor
