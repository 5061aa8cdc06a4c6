// zelkor-server: serves a site folder's pages and static files over HTTP on
// 127.0.0.1 until Ctrl-C (SIGINT) or SIGTERM.
//
//   zelkor-server examples/site            # http://127.0.0.1:8080/
//   zelkor-server examples/site 0          # any free port
//   zelkor-server --workers 1 examples/site 8081
//
// Once it listens it prints one line "Serving SITE at http://127.0.0.1:PORT/"
// on standard output.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/http_server.h"

using namespace zelkor;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zelkor-server [--workers N] SITE_DIR [PORT]\n"
               "  PORT           port on 127.0.0.1 (default 8080; 0: any free port)\n"
               "  --workers N    worker threads, each serving many connections\n"
               "                 (default: one a processor, at least 8)\n");
  return 2;
}

bool ParseNumber(const std::string& s, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string site;
  host::HttpServer::Options options;
  bool have_port = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--workers") {
      if (i + 1 >= argc || !ParseNumber(argv[++i], 1, 4096, options.workers)) return Usage();
    } else if (a == "-h" || a == "--help") {
      return Usage();
    } else if (site.empty()) {
      site = a;
    } else if (!have_port) {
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
  std::string root_text = root.string();
  while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();

  // The signals are taken by sigwait below; every thread started from here
  // on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  host::PageHost::Options site_options;
  site_options.physical_root = host::FromUtf8(root_text);
  host::PageHost pages(site_options);
  examples::RegisterPages(pages);
  host::HttpServer server(pages, options);
  if (!server.Start()) {
    std::fprintf(stderr, "zelkor-server: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("Serving %s at %s\n", root_text.c_str(), server.Url().c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  std::fprintf(stderr, "zelkor-server: stopping\n");
  server.Stop();
  return 0;
}
