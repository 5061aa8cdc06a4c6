// Request bodies and pictures from hostile clients, over real sockets: the
// server's memory stays within its budgets and settings, bodies that stall
// or trickle are closed at their deadline, and the site keeps serving.
#include <gd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "examples/pages/pages.h"
#include "host/http_server.h"
#include "host/picture_components.h"
#include "host/temp_dir.h"
#include "host/wire_client.h"

// Freed memory goes back at once, so that the process's size shows what
// is held.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:thread_local_quarantine_size_kb=64"; }

namespace zelkor::host {
namespace {

using test::Client;
using test::Loopback;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A "VmRSS" or "VmHWM" figure of this process, in bytes.
size_t ProcessBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field) + 1)) * 1024;
  }
  return 0;
}

// Starts a new peak (VmHWM) from the present size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The most of a figure seen while it runs, sampled every few milliseconds.
class Sampler {
 public:
  explicit Sampler(std::function<size_t()> figure)
      : figure_(std::move(figure)), thread_([this] {
          while (!stop_) {
            max_ = std::max(max_.load(), figure_());
            std::this_thread::sleep_for(milliseconds(5));
          }
        }) {}
  ~Sampler() { Stop(); }
  size_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return max_;
  }

 private:
  std::function<size_t()> figure_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> max_{0};
  std::thread thread_;
};

constexpr size_t kMiB = 1024 * 1024;

class HttpMemoryTest : public ::testing::Test {
 protected:
  HttpMemoryTest() {
    site_.AddPage(u"/fast.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(u"fast"); });
    site_.AddPage(
        u"/upload.asp", [](ScriptingContext& ctx) { ctx.Response()->BinaryWrite(ctx.Request()->BinaryRead()); },
        /*takes_files=*/true);
    std::filesystem::create_directories(dir_.native() + "/bodies");
  }

  void Start(HttpServer::Options options) {
    options.port = 0;
    server_ = std::make_unique<HttpServer>(site_, options);
    ASSERT_TRUE(server_->Start()) << server_->error();
  }

  test::TempDir dir_;
  PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  std::unique_ptr<HttpServer> server_;
};

// 60 connections from two addresses announce 32 MB uploads, send 2 MB each
// and stall: the bodies go to files, memory stays within the budget, every
// stalled connection is closed at its deadline and a normal page answers
// at once meanwhile. A body that trickles is closed at the body time limit.
TEST_F(HttpMemoryTest, StalledUploadsStayWithinTheBudget) {
  constexpr size_t kBudget = 1 * kMiB;
  constexpr auto kStall = milliseconds(1000), kMaxBody = milliseconds(4000);
  Start({.body_memory_budget = kBudget,
         .body_memory_per_address = kBudget / 2,
         .body_folder = dir_.native() + "/bodies",
         .head_timeout = kStall,
         .max_body_time = kMaxBody});
  const std::string head =
      "POST /upload.asp HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; boundary=x\r\n"
      "Content-Length: " + std::to_string(32 * kMiB - 1) + "\r\n\r\n";
  const std::string part(2 * kMiB, 'x');

  const size_t before = ProcessBytes("VmRSS:");
  ResetPeak();
  Sampler budget([this] { return server_->body_memory(); });

  Client trickler(server_->port(), Loopback(3));
  ASSERT_TRUE(trickler.Write(head));
  const auto trickle_from = Clock::now();
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling && trickler.Write(std::string(1024, 'y'))) std::this_thread::sleep_for(milliseconds(300));
  });

  constexpr int kStalled = 60;
  std::vector<std::unique_ptr<Client>> stalled;
  std::vector<Clock::time_point> stalled_at;
  for (int i = 0; i < kStalled; ++i) {
    stalled.push_back(std::make_unique<Client>(server_->port(), Loopback(1 + i % 2)));
    ASSERT_TRUE(stalled.back()->Write(head + part)) << i;
    stalled_at.push_back(Clock::now());
  }
  const auto fast_from = Clock::now();
  Client fast(server_->port());
  auto page = fast.Get("/fast.asp");
  EXPECT_LT(Clock::now() - fast_from, milliseconds(2000));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "fast");
  EXPECT_EQ(page->status, 200);

  for (int i = 0; i < kStalled; ++i) {
    std::string out;
    EXPECT_TRUE(stalled[i]->ReadToClose(out, 8000)) << i;
    EXPECT_LT(Clock::now() - stalled_at[i], kMaxBody + milliseconds(1500)) << i;
    EXPECT_EQ(out, "") << i;
  }
  std::string out;
  EXPECT_TRUE(trickler.ReadToClose(out, 8000));
  const auto trickled = Clock::now() - trickle_from;
  trickling = false;
  trickle.join();
  EXPECT_GE(trickled, kMaxBody - milliseconds(100));
  EXPECT_LT(trickled, kMaxBody + milliseconds(2000));

  EXPECT_LE(budget.Stop(), kBudget);
  EXPECT_EQ(server_->body_memory(), 0u);
  // 122 MB were sent; what the server held meanwhile is its budget and its
  // buffers.
  const size_t peak = ProcessBytes("VmHWM:");
  EXPECT_LT(peak - std::min(peak, before), kBudget + 40 * kMiB) << "before " << before << ", peak " << peak;
}

// Bodies past the in-memory size reach the page whole from their file,
// with a length or chunked; one that no file can take is refused.
TEST_F(HttpMemoryTest, LargeBodiesReachThePageFromTheirFile) {
  Start({.body_memory_size = 4096, .body_folder = dir_.native() + "/bodies"});
  std::string bytes(300 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  for (const size_t size : {size_t{100}, size_t{4096}, size_t{4097}, bytes.size()}) {
    const std::string body = bytes.substr(0, size);
    auto r = Client(server_->port()).Post("/upload.asp", body, "multipart/form-data; boundary=x");
    ASSERT_TRUE(r) << size;
    EXPECT_EQ(r->status, 200) << size;
    EXPECT_TRUE(r->body == body) << size;
    std::string chunked;
    for (size_t at = 0; at < body.size(); at += 1000) {
      const std::string piece = body.substr(at, 1000);
      char length[16];
      std::snprintf(length, sizeof length, "%zx", piece.size());
      chunked += std::string(length) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    auto c = Client(server_->port()).Send("POST", "/upload.asp", {{"Transfer-Encoding", "chunked"}}, chunked);
    ASSERT_TRUE(c) << size;
    EXPECT_TRUE(c->body == body) << size;
  }
  EXPECT_EQ(server_->body_memory(), 0u);
  server_.reset();

  Start({.body_memory_size = 4096, .body_folder = dir_.native() + "/no such folder"});
  auto small = Client(server_->port()).Post("/upload.asp", std::string(100, 'a'), "text/plain");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, std::string(100, 'a'));
  auto refused = Client(server_->port()).Post("/upload.asp", bytes, "text/plain");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
}

// A PNG of the size given, of one colour (a few kilobytes).
std::string Png(int w, int h) {
  gdImagePtr im = w * h <= 8'000'000 ? gdImageCreateTrueColor(w, h) : gdImageCreate(w, h);
  gdImageColorAllocate(im, 40, 90, 160);
  if (gdImageTrueColor(im)) gdImageFilledRectangle(im, 0, 0, w - 1, h - 1, gdTrueColor(40, 90, 160));
  int size = 0;
  void* data = gdImagePngPtr(im, &size);
  std::string out(static_cast<const char*>(data), static_cast<size_t>(size));
  gdFree(data);
  gdImageDestroy(im);
  return out;
}

// Pictures posted at once to the example site's upload page with a text
// mark: bombs that declare 7000 x 7000 pixels are refused before they are
// decoded, pictures just within the pixel limit are decoded a few at a
// time, so that the peak memory follows the settings, not the posts.
TEST(HttpPictureTest, PictureBombsPostedAtOnce) {
  test::TempDir dir;
  std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir.native(), std::filesystem::copy_options::recursive);
  PageHost site({.physical_root = dir.path(), .extra_roots = {}});
  examples::RegisterPages(site);
  constexpr int64_t kPixels = 4'000'000;
  constexpr int kAtOnce = 2;
  const int64_t saved_pixels = MaxPicturePixels();
  const int saved_at_once = PicturesAtOnce();
  SetMaxPicturePixels(kPixels);
  SetPicturesAtOnce(kAtOnce);
  HttpServer server(site, {.port = 0});
  ASSERT_TRUE(server.Start()) << server.error();
  // Only members upload: tom signs in through the sign-in form.
  Visitor tom(site);
  tom.Get("/user/login.asp");
  tom.Post("/user/login.asp", "_chk=yes&username=tom&password=123456", {{"Referer", "http://localhost/user/login.asp"}});
  const test::Headers member = {{"Cookie", tom.CookieHeader()}};

  const std::string bomb = Png(7000, 7000), large = Png(2000, 1999);
  ASSERT_LT(bomb.size(), 200u * 1024);
  const std::string boundary = "----WebKitFormBoundaryBomb";
  auto post = [&](const std::string& picture) {
    const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file_name1\"; filename=\"p.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n" + picture + "\r\n--" + boundary + "--\r\n";
    auto r = Client(server.port())
                 .Post("/support/upload.asp?mark=txt", member, body, "multipart/form-data; boundary=" + boundary);
    return r ? *r : test::Reply();
  };

  const size_t before = ProcessBytes("VmRSS:");
  ResetPeak();
  const auto begun = Clock::now();
  std::vector<std::future<test::Reply>> answers;
  for (int i = 0; i < 8; ++i) {
    answers.push_back(std::async(std::launch::async, post, bomb));
    answers.push_back(std::async(std::launch::async, post, large));
  }
  int saved = 0;
  for (auto& a : answers) {
    const test::Reply r = a.get();
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.body.find("class=\"saved\"") != std::string::npos) ++saved;
  }
  const auto took = Clock::now() - begun;
  const size_t peak = ProcessBytes("VmHWM:");
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_GE(saved, 8);
  // A true-colour picture takes 4 bytes a pixel; the source, its copy at
  // the size written and the thumbnail's source are held at once.
  const size_t bound = static_cast<size_t>(kAtOnce * kPixels * 4 * 3) + 48 * kMiB;
  EXPECT_LT(peak - std::min(peak, before), bound) << "before " << before << ", peak " << peak;

  auto front = Client(server.port()).Get("/index.asp");
  ASSERT_TRUE(front);
  EXPECT_EQ(front->status, 200);
  server.Stop();
  SetMaxPicturePixels(saved_pixels);
  SetPicturesAtOnce(saved_at_once);
}

}  // namespace
}  // namespace zelkor::host
