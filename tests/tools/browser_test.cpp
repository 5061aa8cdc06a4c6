// A real browser on the example site: zelkor-server serves the site on a
// free loopback port and headless Chromium loads its pages; the tests read
// the DOM the browser built, or its screenshot.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/profile.h"
#include "host/temp_dir.h"
#include "tools/digit_glyphs.h"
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

// zelkor-server on a copy of the example site, on a free loopback port.
class SiteServer {
 public:
  SiteServer() {
    // The server works on a copy of the site: pages write to its database
    // and configuration file.
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
  }
  ~SiteServer() {
    if (child_.pid > 0) {
      kill(child_.pid, SIGKILL);
      Wait(child_, std::chrono::seconds(5));
    }
  }
  // Starts the server; the site's address ("http://127.0.0.1:PORT/"), or ""
  // with what the server printed in error.
  std::string Start(std::string& error) {
    const std::string program = std::string(ZELKOR_BINARY_DIR) + "/tools/zelkor-server";
    if (access(program.c_str(), X_OK) != 0) {
      error = program + " is not built";
      return std::string();
    }
    child_ = Spawn({program, dir_.native(), "0"});
    if (child_.pid <= 0) {
      error = "cannot start " + program;
      return std::string();
    }
    const std::string banner = ReadOutput(child_, std::chrono::seconds(30), "/\n");
    const size_t at = banner.find("http://127.0.0.1:");
    if (at == std::string::npos) {
      error = "zelkor-server printed no address: " + banner;
      return std::string();
    }
    return banner.substr(at, banner.find('\n', at) - at);
  }
  // Ctrl-C and SIGTERM stop the server cleanly: its exit status.
  int Stop() {
    kill(child_.pid, SIGTERM);
    return Wait(child_, std::chrono::seconds(20));
  }
  const std::string& site() const { return dir_.native(); }

 private:
  zelkor::test::TempDir dir_;
  Child child_;
};

// Runs headless Chromium with a fresh profile and the given arguments; its
// standard output, and its exit status in status.
std::string RunChromium(const std::string& chromium, const std::vector<std::string>& extra, int& status) {
  char profile_template[] = "/tmp/zelkor-chromium-XXXXXX";
  if (mkdtemp(profile_template) == nullptr) {
    status = -1;
    return std::string();
  }
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   std::string("--user-data-dir=") + profile_template};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  Child browser = Spawn(args);
  std::string out;
  if (browser.pid > 0) {
    out = ReadOutput(browser, std::chrono::seconds(90));
    status = Wait(browser, std::chrono::seconds(10));
  } else {
    status = -1;
  }
  std::error_code ec;
  fs::remove_all(profile_template, ec);
  return out;
}

TEST(Browser, LoadsTheExampleFrontPage) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  SiteServer server;
  // The front page shows the site's name from its configuration file.
  std::string ini;
  ASSERT_TRUE(zelkor::host::ReadFileBytes(zelkor::host::FromUtf8(server.site() + "/common/Zelkor_CMS_common.ini"), ini));
  zelkor::Text site_name;
  ASSERT_TRUE(zelkor::host::Profile(ini).Get(u"Zelkor_CMS", u"01", site_name));
  ASSERT_FALSE(site_name.empty());

  std::string error;
  const std::string url = server.Start(error);
  ASSERT_FALSE(url.empty()) << error;
  int browser_status = 0;
  const std::string dom = RunChromium(chromium, {"--dump-dom", url + "index.asp"}, browser_status);
  EXPECT_EQ(server.Stop(), 0) << "zelkor-server did not stop cleanly";

  EXPECT_EQ(browser_status, 0);
  EXPECT_NE(dom.find("<body"), std::string::npos) << dom;
  EXPECT_NE(dom.find(zelkor::host::ToUtf8(site_name)), std::string::npos) << dom;
  EXPECT_EQ(dom.find("Run-time error"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("404 Not Found"), std::string::npos) << dom;
}

// Four digits side by side, 8 pixels apart, anywhere in a screenshot.
std::string FindCode(const std::string& png) {
  gdImagePtr im = gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data()));
  if (im == nullptr) return "no screenshot";
  // Dark pixels are ink.
  const auto ink = [&](int x, int y) {
    const int c = gdImageGetTrueColorPixel(im, x, y);
    return gdTrueColorGetRed(c) < 64 && gdTrueColorGetGreen(c) < 64 && gdTrueColorGetBlue(c) < 64;
  };
  std::string found;
  for (int y = 0; y + 8 <= gdImageSY(im) && found.empty(); ++y) {
    for (int x = 0; x + 32 <= gdImageSX(im) && found.empty(); ++x) {
      std::string code;
      for (int cell = 0; cell < 4; ++cell) {
        const int d = zelkor::test::DigitAt(ink, x + 8 * cell, y);
        if (d < 0) break;
        code.push_back(static_cast<char>('0' + d));
      }
      if (code.size() == 4) found = code;
    }
  }
  gdImageDestroy(im);
  return found;
}

// The verification page as a visitor sees it: the browser loads the form
// and its picture; the four digits can be read off the screenshot.
TEST(Browser, ShowsTheVerificationPicture) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  SiteServer server;
  std::string error;
  const std::string url = server.Start(error);
  ASSERT_FALSE(url.empty()) << error;
  const std::string shot = server.site() + "/shot.png";
  int status = 0;
  RunChromium(chromium,
              {"--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=480,320",
               "--screenshot=" + shot, url + "support/valcode.asp"},
              status);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(status, 0);
  std::string png;
  ASSERT_TRUE(zelkor::host::ReadFileBytes(zelkor::host::FromUtf8(shot), png)) << "no screenshot written";
  const std::string code = FindCode(png);
  EXPECT_EQ(code.size(), 4u) << code;
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
}

}  // namespace
