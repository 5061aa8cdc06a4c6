// zelkor-server: serves a site folder's pages and static files over HTTP on
// 127.0.0.1 until Ctrl-C (SIGINT) or SIGTERM.
//
//   zelkor-server examples/site            # http://127.0.0.1:8080/
//   zelkor-server examples/site 0          # any free port
//   zelkor-server --workers 1 examples/site 8081
//   zelkor-server --host www.example.org --host example.org examples/site
//
// Once it listens it prints one line "Serving SITE at http://127.0.0.1:PORT/"
// on standard output. Every answer with status 500 or more (a page's
// run-time error among them) gives a line on standard error with the
// status, the address and the error; --access-log adds a line for every
// request.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/http_server.h"
#include "host/picture_components.h"
#include "host/request_log.h"

using namespace zelkor;

namespace {

// Turns the command line into two option sets, one for the page host and one for the HTTP server,
// then runs both until a stop signal. Numbers go through one range-checked parser, and a missing
// or bad value ends the run with the usage text and exit code 2 before anything is started. After
// parsing, the order matters: the site folder is resolved, the stop signals are blocked, the
// descriptor limit is raised, pages are registered, and then the server starts. The main thread
// then only waits for a signal and stops the server.
int Usage() {
  std::fprintf(stderr,
               "usage: zelkor-server [OPTIONS] SITE_DIR [PORT]\n"
               "  PORT                  port on 127.0.0.1 (default 8080; 0: any free port)\n"
               "  --workers N           I/O threads, each serving many connections\n"
               "                        (default: one a processor)\n"
               "  --host NAME           a host name the site answers for (repeatable;\n"
               "                        default: 127.0.0.1 and localhost)\n"
               "  --max-form-body B     the largest request body but uploads (default 1048576)\n"
               "  --max-upload B        the largest multipart/form-data body posted to a page\n"
               "                        that takes files (default 33554432)\n"
               "  --body-memory B       request body bytes held in memory, all clients\n"
               "                        (default 67108864); bodies over 64 KB or past it\n"
               "                        go to files\n"
               "  --body-memory-per-address B\n"
               "                        the same for one client address (default 4194304)\n"
               "  --body-folder DIR     folder of those files (default $TMPDIR, else /var/tmp)\n"
               "  --max-body-time S     seconds a body may take at most (default 300)\n"
               "  --max-picture-pixels N\n"
               "                        the largest picture decoded (default 25000000)\n"
               "  --pictures-at-once N  pictures decoded at once (default 2)\n"
               "  --per-address-connections N\n"
               "                        open connections from one address (default 256)\n"
               "  --per-address-pages N pages of one address running at once (default 8)\n"
               "  --max-sessions N      sessions kept at once (default 10000)\n"
               "  --per-address-sessions N\n"
               "                        new anonymous sessions of one address in ten\n"
               "                        minutes (default 1000; 0: no bound)\n"
               "  --per-address-posts N contact messages and new topics of one address\n"
               "                        in an hour (default 20; 0: no bound)\n"
               "  --access-log          a line on standard error for every request\n"
               "                        (page errors are written always)\n");
  return 2;
}

// Accepts a whole decimal number within low and high, both included. On failure out keeps its old
// value, so a default already stored there survives.
bool ParseNumber(const std::string& s, long long low, long long high, long long& out) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise make a good number fail.
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // The end pointer must have reached the terminator: "80x" stops at the x and is refused. An
  // empty string also leaves end at the terminator, hence its own test. A number too large for
  // long long sets errno.
  if (s.empty() || *end != '\0' || errno != 0 || v < low || v > high) return false;
  out = v;
  return true;
}

// Lets an option field of another numeric type be filled directly. The inner call passes a long
// long, for which the non-template overload is preferred, so this does not call itself. The cast
// is unchecked: callers must give a range that fits T.
template <typename T>
bool ParseNumber(const std::string& s, long long low, long long high, T& out) {
  long long v = 0;
  if (!ParseNumber(s, low, high, v)) return false;
  out = static_cast<T>(v);
  return true;
}

// Many open connections need many descriptors: the soft limit is raised to
// the hard one.
void RaiseDescriptorLimit() {
  rlimit r{};
  // This is best effort: if either call fails, the server goes on with the limit it has.
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string site;
  host::HttpServer::Options options;
  host::PageHost::Options site_options;
  bool have_port = false;
  bool access_log = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--workers") {
      // has_value is tested first, so ++i cannot step past the last argument. The increment also
      // consumes the value, which the loop would otherwise read as the next option.
      if (!has_value || !ParseNumber(argv[++i], 1, 4096, options.workers)) return Usage();
    } else if (a == "--host") {
      // The value is looked at through i + 1 and consumed only once it is known not to be empty.
      if (!has_value || *argv[i + 1] == '\0') return Usage();
      // Names add up over repeated options, whereas a repeated numeric option keeps its last
      // value.
      options.hosts.push_back(argv[++i]);
    } else if (a == "--max-form-body") {
      // The bound is 2 to the power 40, one tebibyte. The LL suffix is needed because that shift
      // does not fit a 32-bit int.
      if (!has_value || !ParseNumber(argv[++i], 0, 1LL << 40, options.max_form_body)) return Usage();
    } else if (a == "--max-upload") {
      if (!has_value || !ParseNumber(argv[++i], 0, 1LL << 40, options.max_upload_body)) return Usage();
    } else if (a == "--body-memory") {
      if (!has_value || !ParseNumber(argv[++i], 0, 1LL << 40, options.body_memory_budget)) return Usage();
    } else if (a == "--body-memory-per-address") {
      if (!has_value || !ParseNumber(argv[++i], 0, 1LL << 40, options.body_memory_per_address)) return Usage();
    } else if (a == "--body-folder") {
      if (!has_value || *argv[i + 1] == '\0') return Usage();
      options.body_folder = argv[++i];
    } else if (a == "--max-body-time") {
      long long seconds = 0;
      if (!has_value || !ParseNumber(argv[++i], 1, 86400, seconds)) return Usage();
      options.max_body_time = std::chrono::seconds(seconds);
    } else if (a == "--max-picture-pixels") {
      long long pixels = 0;
      if (!has_value || !ParseNumber(argv[++i], 1, 1LL << 40, pixels)) return Usage();
      // The picture limits are set by free functions while parsing, not carried in either option
      // set, so they are in place before the page host exists.
      host::SetMaxPicturePixels(pixels);
    } else if (a == "--pictures-at-once") {
      int pictures = 0;
      if (!has_value || !ParseNumber(argv[++i], 1, 1024, pictures)) return Usage();
      host::SetPicturesAtOnce(pictures);
    } else if (a == "--per-address-connections") {
      if (!has_value || !ParseNumber(argv[++i], 1, 1 << 20, options.max_connections_per_address)) return Usage();
    } else if (a == "--per-address-pages") {
      if (!has_value || !ParseNumber(argv[++i], 1, 4096, options.max_pages_per_address)) return Usage();
    } else if (a == "--access-log") {
      access_log = true;
    } else if (a == "--max-sessions") {
      // The session and post limits belong to the page host, so they go to site_options rather
      // than to the server's options.
      if (!has_value || !ParseNumber(argv[++i], 0, 1 << 24, site_options.max_sessions)) return Usage();
    } else if (a == "--per-address-sessions") {
      if (!has_value || !ParseNumber(argv[++i], 0, 1 << 24, site_options.max_new_sessions_per_address)) return Usage();
    } else if (a == "--per-address-posts") {
      if (!has_value || !ParseNumber(argv[++i], 0, 1 << 24, site_options.max_posts_per_address)) return Usage();
    } else if (a == "-h" || a == "--help") {
      return Usage();
    } else if (site.empty()) {
      site = a;
    } else if (!have_port) {
      // The first bare argument is the folder, the second the port. A separate flag records that a
      // port was given, because 0 is itself a valid port.
      if (!ParseNumber(a, 0, 65535, options.port)) return Usage();
      have_port = true;
    } else {
      return Usage();
    }
  }
  if (site.empty()) return Usage();

  std::error_code ec;
  const auto root = std::filesystem::absolute(site, ec).lexically_normal();
  if (ec || !std::filesystem::is_directory(root)) {
    std::fprintf(stderr, "zelkor-server: no site folder at %s\n", site.c_str());
    return 1;
  }
  // Normalising can leave a trailing slash: "site/" stays "/home/site/" and is cut to
  // "/home/site". The size test keeps a root of "/" from becoming empty.
  std::string root_text = root.string();
  while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();

  // The signals are taken by sigwait below; every thread started from here
  // on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // This must come before the server starts its threads. A thread with these signals unblocked
  // could receive one, and its default action would end the process without reaching Stop.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  RaiseDescriptorLimit();
  site_options.physical_root = host::FromUtf8(root_text);
  host::PageHost pages(site_options);
  examples::RegisterPages(pages);
  const host::RequestLog log(host::RequestLog::StandardError(), access_log);
  // The server is given a pointer, so the log has to outlive it. Locals are destroyed in reverse
  // order, so server goes first, then log, then pages.
  options.log = &log;
  host::HttpServer server(pages, options);
  if (!server.Start()) {
    std::fprintf(stderr, "zelkor-server: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("Serving %s at %s\n", root_text.c_str(), server.Url().c_str());
  // Output to a pipe or file is buffered in full, so without the flush a program waiting for this
  // line would not see it while the server runs.
  std::fflush(stdout);

  int signal_number = 0;
  // Sleeps until one of the two blocked signals is pending and takes it off. Both lead to the same
  // stop and exit code 0.
  sigwait(&stop_signals, &signal_number);
  std::fprintf(stderr, "zelkor-server: stopping\n");
  server.Stop();
  return 0;
}
