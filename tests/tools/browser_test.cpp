// A real browser on the example site: zelkor-server serves the site on a
// free loopback port and headless Chromium loads the front page; the test
// reads the page's text from the DOM the browser built.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/profile.h"
#include "host/temp_dir.h"
#include "host/text.h"

namespace {

namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

// Starts argv[0] with its standard output on a pipe; pid -1 on failure.
Child Spawn(const std::vector<std::string>& argv) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return c;
  }
  c.pid = pid;
  c.out = fds[0];
  return c;
}

// Reads the child's output until it closes it, until stop_at appears (when
// given) or until the deadline.
std::string ReadOutput(const Child& c, std::chrono::seconds limit, const std::string& stop_at = "") {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buf[4096];
  while (stop_at.empty() || out.find(stop_at) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = read(c.out, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Waits for the child to end (killing it after the limit); its exit status,
// -1 when it did not exit by itself.
int Wait(Child& c, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(c.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      status = -1;
      break;
    }
    usleep(10000);
  }
  close(c.out);
  c.pid = -1;
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FindChromium() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return std::string();
}

TEST(Browser, LoadsTheExampleFrontPage) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  const std::string server_program = std::string(ZELKOR_BINARY_DIR) + "/tools/zelkor-server";
  ASSERT_EQ(access(server_program.c_str(), X_OK), 0) << server_program << " is not built";

  // The server works on a copy of the site: pages write to its database and
  // configuration file.
  zelkor::test::TempDir dir;
  std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir.native(), std::filesystem::copy_options::recursive);
  // The front page shows the site's name from its configuration file.
  const std::string site = dir.native();
  std::string ini;
  ASSERT_TRUE(zelkor::host::ReadFileBytes(zelkor::host::FromUtf8(site + "/common/Zelkor_CMS_common.ini"), ini));
  zelkor::Text site_name;
  ASSERT_TRUE(zelkor::host::Profile(ini).Get(u"Zelkor_CMS", u"01", site_name));
  ASSERT_FALSE(site_name.empty());

  Child server = Spawn({server_program, site, "0"});
  ASSERT_GT(server.pid, 0);
  const std::string banner = ReadOutput(server, std::chrono::seconds(30), "/\n");
  const size_t at = banner.find("http://127.0.0.1:");
  if (at == std::string::npos) {
    kill(server.pid, SIGKILL);
    Wait(server, std::chrono::seconds(5));
    FAIL() << "zelkor-server printed no address: " << banner;
  }
  const std::string url = banner.substr(at, banner.find('\n', at) - at) + "index.asp";

  char profile_template[] = "/tmp/zelkor-chromium-XXXXXX";
  ASSERT_NE(mkdtemp(profile_template), nullptr);
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   std::string("--user-data-dir=") + profile_template};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("--dump-dom");
  args.push_back(url);
  Child browser = Spawn(args);
  ASSERT_GT(browser.pid, 0);
  const std::string dom = ReadOutput(browser, std::chrono::seconds(90));
  const int browser_status = Wait(browser, std::chrono::seconds(10));
  std::error_code ec;
  fs::remove_all(profile_template, ec);

  // Ctrl-C and SIGTERM stop the server cleanly.
  kill(server.pid, SIGTERM);
  EXPECT_EQ(Wait(server, std::chrono::seconds(20)), 0) << "zelkor-server did not stop cleanly";

  EXPECT_EQ(browser_status, 0);
  EXPECT_NE(dom.find("<body"), std::string::npos) << dom;
  EXPECT_NE(dom.find(zelkor::host::ToUtf8(site_name)), std::string::npos) << dom;
  EXPECT_EQ(dom.find("Run-time error"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("404 Not Found"), std::string::npos) << dom;
}

}  // namespace
