// The administration console in a real browser through WebDriver:
// zelkor-server serves a copy of the example site on a free loopback port,
// chromedriver drives headless Chromium through the sign-in page, the main
// page's menu and events, a category view and the sign-out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/temp_dir.h"
#include "tools/webdriver.h"

namespace zelkor {
namespace {

// zelkor-server on a copy of the example site.
class Server {
 public:
  Server() { std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive); }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // The site's address ("http://127.0.0.1:PORT/"); "" when it did not start.
  std::string Start() {
    const std::string program = std::string(ZELKOR_BINARY_DIR) + "/tools/zelkor-server";
    int fds[2];
    if (access(program.c_str(), X_OK) != 0 || pipe(fds) != 0) return std::string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, STDERR_FILENO);
      execl(program.c_str(), program.c_str(), dir_.native().c_str(), "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    std::string banner;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buf[1024];
    while (banner.find("/\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      banner.append(buf, static_cast<size_t>(n));
    }
    const size_t at = banner.find("http://127.0.0.1:");
    return at == std::string::npos ? std::string() : banner.substr(at, banner.find('\n', at) - at);
  }

 private:
  test::TempDir dir_;
  pid_t pid_ = -1;
  int out_ = -1;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AdminBrowser, SignInMenuCategoriesAndSignOut) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  Server server;
  const std::string site = server.Start();
  ASSERT_FALSE(site.empty()) << "zelkor-server did not start";
  test::WebDriver wd;
  std::string error;
  ASSERT_TRUE(wd.Start(chromium, error)) << error;

  // A wrong password: the alert, then the form again.
  wd.Go(site + "admin/index.asp");
  ASSERT_FALSE(wd.Find("#username").empty()) << wd.Source();
  wd.Type("#username", "admin");
  wd.Type("#password", "not-it");
  wd.Click("#login");
  EXPECT_EQ(wd.AlertText(), "The account name or the password is wrong.");
  wd.AcceptAlert();

  // The right one: the main page with its menu and the sign-in event, the
  // browser's agent text coded in its cell.
  wd.Go(site + "admin/index.asp");
  wd.Type("#username", "admin");
  wd.Type("#password", "admin");
  wd.Click("#login");
  EXPECT_EQ(wd.Url(), site + "admin/Zelkor_CMS.asp");
  const std::string main = wd.Source();
  EXPECT_TRUE(Has(main, "id=\"menu_common\"")) << main;
  EXPECT_TRUE(Has(main, "class.asp?nsort=article")) << main;
  EXPECT_TRUE(Has(main, "Signed&nbsp;in</td>")) << main;
  EXPECT_TRUE(Has(main, "Zelkor&nbsp;&lt;i&gt;Test&lt;/i&gt;&nbsp;Browser")) << main;
  EXPECT_FALSE(Has(main, "<i>Test</i>")) << main;

  wd.Go(site + "admin/class.asp?nsort=article&classid=6");
  const std::string view = wd.Source();
  EXPECT_TRUE(Has(view, "<li class=\"tops\"><a href=\"class.asp?nsort=article&amp;classid=4\">Technique</a></li>")) << view;
  EXPECT_TRUE(Has(view, ">Style sheets</a>")) << view;

  wd.Go(site + "admin/Zelkor_CMS.asp");
  wd.Click("#logout");
  EXPECT_EQ(wd.Url(), site);
  wd.Go(site + "admin/Zelkor_CMS.asp");
  EXPECT_EQ(wd.Url(), site + "admin/");
  EXPECT_FALSE(wd.Find("#login").empty());
}

}  // namespace
}  // namespace zelkor
