// Batch actions and the publisher in a real browser through WebDriver:
// zelkor-server serves a copy of the example site, headless Chromium signs
// in, hides the newest article from the list page, publishes the article
// index and opens the published /article/index.html.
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

// The cells of the list row of the newest article, from its id cell on.
std::string NewestRow(const std::string& source) {
  const size_t at = source.find("class=\"row\"");
  if (at == std::string::npos) return std::string();
  const size_t end = source.find("</tr>", at);
  const size_t first = source.find("</td>", at);
  return source.substr(first + 5, end - first - 5);
}

TEST(BatchBrowser, HideAnArticleThenPublishTheIndex) {
  const char* chromium = "/usr/bin/chromium";
  if (access(chromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  Server server;
  const std::string site = server.Start();
  ASSERT_FALSE(site.empty()) << "zelkor-server did not start";
  test::WebDriver wd;
  std::string error;
  ASSERT_TRUE(wd.Start(chromium, error)) << error;

  wd.Go(site + "admin/index.asp");
  wd.Type("#username", "admin");
  wd.Type("#password", "admin");
  wd.Click("#login");
  ASSERT_EQ(wd.Url(), site + "admin/Zelkor_CMS.asp");

  // The list: tick the newest article, choose "Hide" and apply.
  wd.Go(site + "admin/article.asp?mod=article");
  const std::string before = NewestRow(wd.Source());
  ASSERT_TRUE(Has(before, "<td>-</td>")) << before;
  wd.Click("tr.row input[name=sel_id]");
  wd.Click("select[name=sel_type] option[value=hidden]");
  wd.Click("input[type=submit]");
  EXPECT_EQ(wd.AlertText(), "1 of 0 records were processed.");
  wd.AcceptAlert();
  wd.Go(site + "admin/article.asp?mod=article");
  const std::string after = NewestRow(wd.Source());
  // id, topic, then the hidden mark: "-" before, "1" now.
  const size_t hidden_at = after.find("</td>", after.find("</td>") + 5) + 5;
  EXPECT_EQ(after.substr(hidden_at, 10), "<td>1</td>") << after;

  // The publisher: tick the index page and update it.
  wd.Go(site + "admin/template.asp?nsort=article");
  wd.Click("input[name=sel_id][value=index]");
  wd.Click("input[type=submit]");
  EXPECT_EQ(wd.AlertText(), "Articles page template update succeeded.") << wd.Source();
  wd.AcceptAlert();

  wd.Go(site + "article/index.html");
  const std::string page = wd.Source();
  EXPECT_TRUE(Has(page, "<title>Zelkor Example Site</title>")) << page;
  EXPECT_TRUE(Has(page, "<h1>Articles</h1>")) << page;
  EXPECT_TRUE(Has(page, "<li>")) << page;
}

}  // namespace
}  // namespace zelkor
