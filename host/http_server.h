// The page host over HTTP: serves a PageHost's pages and the site folder's
// static files to browsers.
//
//   host::PageHost site({.physical_root = u"/srv/site"});
//   examples::RegisterPages(site);
//   host::HttpServer server(site, {.port = 0});   // 0: any free port
//   if (!server.Start()) std::puts(server.error().c_str());
//   server.Url();                                 // "http://127.0.0.1:41234/"
//   ...
//   server.Stop();
//
// Each HTTP request becomes one HostRequest (method, raw path and query,
// headers, raw body, the peer's address, the Host header's name and the
// local port) and the HostResponse goes back as it is: status, headers,
// Set-Cookie lines and the body bytes. A header whose name or value holds
// CR or LF is dropped. Each worker thread serves many connections from one
// event loop; pages run concurrently on the workers and share the host's
// application store and sessions. A request body over kMaxRequestBody
// bytes is refused: 413 when its length is given ahead, the connection
// closed when a chunked body passes it. Methods other than GET, HEAD,
// POST, PUT, PATCH, DELETE and OPTIONS answer 405.
//
// A path with no page is looked up in the site folder. A path ending in "/"
// serves the folder's default document (index.asp, default.asp, index.html,
// index.htm, default.htm); a folder named without its trailing "/" is
// redirected to it. Static files are served only when the path has no
// segment starting with "." (dot-files, "." and ".." included), does not lie
// under the common directory "/common/" (configuration, data files,
// templates, language packs and modules), and its extension is one of the
// web file types the server knows (html, css, js, images, media, archives,
// documents, ...); script sources, databases and SQL, configuration files
// and any unknown type are never sent. Everything refused answers 404.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host/page_host.h"

namespace zelkor::host {

class HttpServer {
 public:
  struct Options {
    std::string address = "127.0.0.1";  // the address to bind
    int port = 8080;                    // 0: a free port chosen by the system
    int workers = 0;                    // worker threads; 0: one a processor, at least 8
    int keep_alive_requests = 100;      // requests on one connection before it is closed
  };

  // The largest request body a page receives.
  static constexpr size_t kMaxRequestBody = 16 * 1024 * 1024;

  // The site must outlive the server.
  HttpServer(PageHost& site, Options options);
  ~HttpServer();  // stops the server
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address and port and starts serving on background threads.
  // False, with error() saying why, when the address cannot be bound or the
  // server was started before (a stopped server is not started again).
  bool Start();
  // Stops accepting connections and returns once the requests under way
  // have been answered (a few seconds at most), the open connections are
  // closed and the threads have ended. Safe to call twice.
  void Stop();

  // The bound port (0 before Start).
  int port() const;
  // "http://ADDRESS:PORT/"
  std::string Url() const;
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The content type a static file of this name is served with, by its
// extension (without letter case); "" for a type the server does not serve.
std::string StaticContentType(TextView file_name);

// True when the decoded virtual path may be served as a static file by the
// rules above (the path itself; whether the file exists is not checked).
bool IsServableStaticPath(TextView virtual_path);

}  // namespace zelkor::host
