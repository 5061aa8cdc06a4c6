// Helpers of the browser tests: child processes with their output on a
// pipe, zelkor-server on a copy of the example site, and headless Chromium.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/temp_dir.h"

namespace zelkor::test {

namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
};

// Starts argv[0] with its standard output on a pipe; pid -1 on failure.
inline Child Spawn(const std::vector<std::string>& argv) {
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
inline std::string ReadOutput(const Child& c, std::chrono::seconds limit, const std::string& stop_at = "") {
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
inline int Wait(Child& c, std::chrono::seconds limit) {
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

inline std::string FindChromium() {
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
inline std::string RunChromium(const std::string& chromium, const std::vector<std::string>& extra, int& status) {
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

}  // namespace zelkor::test
