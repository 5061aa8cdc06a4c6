// The HTTP front under slow, idle and many clients and long pages, over
// real sockets, with short time limits.
#include <sys/resource.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/wire_client.h"
#include "host/http_server.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

using test::Client;
using test::Loopback;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class HttpLoadTest : public ::testing::Test {
 protected:
  HttpLoadTest() {
    dir_.Put("site/style/site.css", "body { color: red }");
    site_.AddPage(u"/fast.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(u"fast"); });
    site_.AddPage(u"/slow.asp", [this](ScriptingContext& ctx) {
      const int now = ++running_;
      for (int seen = max_running_; now > seen && !max_running_.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(milliseconds(slow_ms_));
      --running_;
      ctx.Response()->Write(u"slow");
    });
    // Room for thousands of sockets on both ends.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = r.rlim_max;
      setrlimit(RLIMIT_NOFILE, &r);
    }
  }

  void Start(HttpServer::Options options) {
    options.port = 0;
    server_ = std::make_unique<HttpServer>(site_, options);
    ASSERT_TRUE(server_->Start()) << server_->error();
  }

  // A request from a fresh connection; its time in milliseconds, -1 when it
  // was not answered with 200 and `body`.
  long long TimedGet(const std::string& target, const std::string& body, uint32_t source = 0) const {
    const auto begun = Clock::now();
    Client c(server_->port(), source);
    auto r = c.Get(target);
    if (!r || r->status != 200 || r->body != body) return -1;
    return std::chrono::duration_cast<milliseconds>(Clock::now() - begun).count();
  }

  test::TempDir dir_;
  PageHost site_{{.physical_root = dir_.Path(u"site"), .extra_roots = {}}};
  std::unique_ptr<HttpServer> server_;
  std::atomic<int> running_{0};
  std::atomic<int> max_running_{0};
  int slow_ms_ = 1500;
};

// Clients that trickle their heads are closed at the head time limit; a
// normal client is served meanwhile.
TEST_F(HttpLoadTest, SlowHeadsAreClosedAtTheLimit) {
  Start({.workers = 1, .head_timeout = milliseconds(600)});
  constexpr int kSlow = 400;
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<Client>(server_->port(), Loopback(2 + i % 8)));
    ASSERT_TRUE(slow.back()->Write("GET /fast.asp HTTP/1.1\r\n")) << i;
  }
  const auto begun = Clock::now();
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& c : slow) c->Write("X");
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  for (int i = 0; i < 5; ++i) {
    const long long ms = TimedGet("/fast.asp", "fast");
    EXPECT_GE(ms, 0) << i;
    EXPECT_LT(ms, 1000) << i;
    std::this_thread::sleep_for(milliseconds(100));
  }
  std::this_thread::sleep_for(milliseconds(700) - (Clock::now() - begun));
  done = true;
  trickle.join();
  int closed = 0;
  for (auto& c : slow) {
    std::string out;
    if (c->ReadToClose(out, 1000)) ++closed;
  }
  EXPECT_EQ(closed, kSlow);
  EXPECT_LT(Clock::now() - begun, milliseconds(2500));
}

// An idle kept connection is closed after the idle time; a body that stops
// coming is cut off at the minimum rate.
TEST_F(HttpLoadTest, IdleConnectionsAndStalledBodiesAreClosed) {
  Start({.head_timeout = milliseconds(300), .idle_timeout = milliseconds(400), .min_body_rate = 1024 * 1024});
  Client kept(server_->port());
  ASSERT_TRUE(kept.Get("/fast.asp"));
  std::this_thread::sleep_for(milliseconds(200));
  ASSERT_TRUE(kept.Get("/fast.asp"));  // still open
  EXPECT_EQ(kept.connections(), 1);
  const auto idle_from = Clock::now();
  std::string out;
  EXPECT_TRUE(kept.ReadToClose(out, 2000));
  EXPECT_GE(Clock::now() - idle_from, milliseconds(350));

  Client stalled(server_->port());
  ASSERT_TRUE(stalled.Write("POST /fast.asp HTTP/1.1\r\nHost: localhost\r\nContent-Length: 900000\r\n\r\nabc"));
  const auto body_from = Clock::now();
  EXPECT_TRUE(stalled.ReadToClose(out, 3000));
  EXPECT_LT(Clock::now() - body_from, milliseconds(2000));
  EXPECT_EQ(out, "");
}

// Thousands of open connections lock nobody out.
TEST_F(HttpLoadTest, ManyIdleConnectionsLockNobodyOut) {
  Start({.workers = 2});
  constexpr int kIdle = 2000;
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<Client>(server_->port(), Loopback(2 + i % 10)));
    ASSERT_TRUE(idle.back()->Write("")) << i;
  }
  // Some send half a request.
  for (int i = 0; i < kIdle; i += 4) idle[i]->Write("GET /fast.asp HTTP/1.1\r\nHost: loc");
  for (int i = 0; i < 20; ++i) {
    const long long ms = TimedGet(i % 2 ? "/fast.asp" : "/style/site.css", i % 2 ? "fast" : "body { color: red }");
    EXPECT_GE(ms, 0) << i;
    EXPECT_LT(ms, 1000) << i;
  }
  // And they are served too.
  auto r = idle[1]->Get("/fast.asp");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "fast");
}

// One address gets its share of connections; others are not affected.
TEST_F(HttpLoadTest, ConnectionsPerAddressAreCapped) {
  Start({.max_connections_per_address = 3});
  std::vector<std::unique_ptr<Client>> own;
  for (int i = 0; i < 3; ++i) {
    own.push_back(std::make_unique<Client>(server_->port(), Loopback(5)));
    ASSERT_TRUE(own.back()->Write(""));
  }
  std::this_thread::sleep_for(milliseconds(100));
  Client fourth(server_->port(), Loopback(5));
  ASSERT_TRUE(fourth.Write(""));
  std::string out;
  EXPECT_TRUE(fourth.ReadToClose(out, 2000));
  EXPECT_GE(TimedGet("/fast.asp", "fast", Loopback(6)), 0);
  // A connection that closes frees its place.
  own.pop_back();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_GE(TimedGet("/fast.asp", "fast", Loopback(5)), 0);
}

// A page that runs long holds up no static file and no other page, even
// with one I/O thread; one address runs only its share of pages at once.
TEST_F(HttpLoadTest, LongPagesHoldUpNothing) {
  slow_ms_ = 800;
  Start({.workers = 1, .max_pages_per_address = 2});
  std::vector<std::thread> slow;
  std::atomic<int> answered{0};
  for (int i = 0; i < 5; ++i) {
    slow.emplace_back([&] {
      if (TimedGet("/slow.asp", "slow", Loopback(3)) >= 0) ++answered;
    });
  }
  std::this_thread::sleep_for(milliseconds(100));
  for (int i = 0; i < 4; ++i) {
    const long long file = TimedGet("/style/site.css", "body { color: red }", Loopback(3));
    EXPECT_GE(file, 0);
    EXPECT_LT(file, 300);
    const long long page = TimedGet("/fast.asp", "fast", Loopback(4));
    EXPECT_GE(page, 0);
    EXPECT_LT(page, 300);
  }
  for (auto& t : slow) t.join();
  EXPECT_EQ(answered.load(), 5);
  EXPECT_EQ(max_running_.load(), 2);
}

// Pages of one session wait behind the one running without holding a page
// thread, and run in the order they came: with two page threads, one held
// by a page of the session, ten more of its pages leave the other free.
TEST_F(HttpLoadTest, PagesOfOneSessionQueueWithoutThreads) {
  std::atomic<bool> release{false};
  std::mutex order_mu;
  std::vector<int> order;
  site_.AddPage(u"/turn.asp", [&](ScriptingContext& ctx) {
    ctx.Session()->Set(u"seen", true);
    const int n = static_cast<int>(CDbl(Variant(ctx.Request()->QueryString(u"n"))));
    {
      std::lock_guard lock(order_mu);
      order.push_back(n);
    }
    while (n == 0 && !release) std::this_thread::sleep_for(milliseconds(5));
    ctx.Response()->Write(u"turn");
  });
  Start({.workers = 1, .max_pages_per_address = 64, .page_threads = 2});
  Client first(server_->port());
  auto r = first.Get("/turn.asp?n=-1");
  ASSERT_TRUE(r);
  const std::string set = r->Header("Set-Cookie");
  const std::string cookie = set.substr(0, set.find(';'));
  ASSERT_EQ(cookie.rfind("ZELKORSESSION=", 0), 0u) << set;

  std::vector<std::unique_ptr<Client>> queued;
  for (int n = 0; n <= 10; ++n) {
    queued.push_back(std::make_unique<Client>(server_->port()));
    ASSERT_TRUE(queued.back()->Write("GET /turn.asp?n=" + std::to_string(n) + " HTTP/1.1\r\nHost: localhost\r\nCookie: " +
                                     cookie + "\r\n\r\n"));
    std::this_thread::sleep_for(milliseconds(n == 0 ? 100 : 20));
  }
  // Another visitor is served meanwhile.
  EXPECT_GE(TimedGet("/fast.asp", "fast"), 0);
  release = true;
  for (auto& c : queued) {
    auto reply = c->ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "turn");
  }
  std::lock_guard lock(order_mu);
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Out of descriptors, the server keeps the waiting connections queued
// without spinning, and serves them once descriptors are free again.
TEST_F(HttpLoadTest, AcceptSurvivesRunningOutOfDescriptors) {
  Start({.workers = 1});
  constexpr int kClients = 20;
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) fds.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int open_now = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++open_now;
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(open_now + 2);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(server_->port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : fds) ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(milliseconds(500));
  getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  auto cpu_ms = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000LL + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
  };
  EXPECT_LT(cpu_ms(after) - cpu_ms(before), 250) << "the accept loop spun";
  // Every queued connection is served now.
  const std::string request = "GET /fast.asp HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  int served = 0;
  for (int fd : fds) {
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char chunk[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 3000) > 0) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      answer.append(chunk, static_cast<size_t>(n));
    }
    if (answer.rfind("HTTP/1.1 200", 0) == 0) ++served;
    ::close(fd);
  }
  EXPECT_EQ(served, kClients);
}

// Stop answers the page under way, then closes.
TEST_F(HttpLoadTest, StopDrainsThePageUnderWay) {
  slow_ms_ = 500;
  Start({});
  std::optional<test::Reply> reply;
  std::thread t([&] { reply = Client(server_->port()).Get("/slow.asp"); });
  std::this_thread::sleep_for(milliseconds(150));
  server_->Stop();
  t.join();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "slow");
  EXPECT_EQ(reply->Header("Connection"), "close");
}

}  // namespace
}  // namespace zelkor::host
