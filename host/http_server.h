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
// headers, raw body, the peer's address, the Host's name and the local
// port) and the HostResponse goes back as it is: status, headers,
// Set-Cookie lines and the body bytes (none for HEAD). A header whose name
// or value holds CR, LF or NUL is not sent; framing headers (Content-Length,
// Transfer-Encoding, Connection) are the server's own.
//
// Threads. Each I/O thread runs one event loop that serves many connections:
// it reads requests, answers static files and writes answers. Pages run on
// a separate pool of page threads (grown on demand up to Options::
// page_threads, idle ones end), so a page that runs long or waits for its
// session holds up no other request. At most max_pages_per_address pages of
// one client address run or wait for a page thread at once; its further
// requests wait in the event loop without a thread. Pages that name one
// session cookie run one after another in their order, the waiting ones
// holding no thread. The requests of one connection are answered in order,
// pipelined ones included.
//
// Requests are read strictly (RFC 9112). Refused with one answer
// (Content-Length, Connection: close) and the connection closed:
//   400  a malformed request line or field, obs-fold, a blank before a
//        colon, a bare CR or LF, a bad target, Content-Length with
//        Transfer-Encoding, differing or malformed Content-Lengths, HTTP/1.1
//        without Host or with two, a Host that is no valid host[:port] or is
//        not one of Options::hosts (an HTTP/1.0 request without Host is
//        taken as for the first of them)
//   405  a method other than GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS
//   413  a body over max_form_body (max_upload_body for multipart/form-data
//        to a page that takes files): before the body is read when its
//        length is given, else once a chunked body passes it
//   414  a request target over 64 KB
//   431  a head over 64 KB without its Cookie fields, more than 180 cookies
//        or a cookie over 4 KB
//   501  a Transfer-Encoding other than "chunked"
//   503  a large body that no temporary file can take
//   505  not HTTP/1.x (HTTP/1.2 and later minor versions are served as 1.1)
// A head must arrive within head_timeout (from the connection's accept or
// the first byte of a later request); a body whole within the time of its
// length at min_body_rate after a head_timeout's grace (max_body_time at
// most), pausing head_timeout at most, else the connection is closed; a
// kept-alive connection idle for idle_timeout is closed, as is one more
// than max_connections_per_address from one address. Every answer carries
// "X-Content-Type-Options: nosniff".
//
// A path with no page is looked up in the site folder. A path ending in "/"
// serves the folder's default document (index.asp, default.asp, index.html,
// index.htm, default.htm); a folder named without its trailing "/" is
// redirected to it (every "\" read as "/", one leading "/" only). Static
// files are served only when the path has no segment starting with "."
// (dot-files, "." and ".." included), does not lie under the common
// directory "/common/" (configuration, data files, templates, language packs
// and modules), its extension is one of the web file types the server knows
// (html, css, js, images, media, archives, documents, ...), and its real
// path (symbolic links resolved) passes the same rules inside the site
// folder; script sources, databases and SQL, configuration files and any
// unknown type are never sent. Everything refused answers 404.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/page_host.h"

namespace zelkor::host {

class RequestLog;

class HttpServer {
 public:
  struct Options {
    std::string address = "127.0.0.1";  // the address to bind
    int port = 8080;                    // 0: a free port chosen by the system
    int workers = 0;                    // I/O threads; 0: one a processor
    int keep_alive_requests = 100;      // requests on one connection before it is closed
    // Host names answered (without letter case, any port); empty: the bound
    // address and "localhost".
    std::vector<std::string> hosts;
    size_t max_form_body = 1024 * 1024;          // any body but an upload
    // A multipart/form-data body posted to a page that takes files
    // (PageHost::AddPage's takes_files).
    size_t max_upload_body = 32 * 1024 * 1024;
    // Bodies up to body_memory_size are kept in memory while the server as
    // a whole and the client's address have room in their budgets; any
    // other body is written to an unnamed file in body_folder ("": $TMPDIR,
    // else /var/tmp) as it arrives.
    size_t body_memory_size = 64 * 1024;
    size_t body_memory_budget = 64 * 1024 * 1024;
    size_t body_memory_per_address = 4 * 1024 * 1024;
    std::string body_folder;
    int max_connections_per_address = 256;
    int max_pages_per_address = 8;               // pages running or waiting for a thread
    int page_threads = 128;                      // the most page threads
    std::chrono::milliseconds head_timeout{10000};
    std::chrono::milliseconds idle_timeout{15000};
    // A body must arrive whole within head_timeout plus its length (the
    // limit for a chunked one) at min_body_rate, max_body_time at most, and
    // never pause for longer than head_timeout.
    size_t min_body_rate = 16 * 1024;  // bytes a second
    std::chrono::milliseconds max_body_time{300000};
    std::chrono::milliseconds drain_timeout{5000};  // the longest Stop waits for requests under way
    const RequestLog* log = nullptr;  // takes every answer; must outlive the server
  };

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
  // have been answered (drain_timeout at most), the open connections are
  // closed and the threads have ended. Safe to call twice.
  void Stop();

  // The bound port (0 before Start).
  int port() const;
  // "http://ADDRESS:PORT/"
  std::string Url() const;
  const std::string& error() const;
  // The request body bytes held in memory now (all addresses).
  size_t body_memory() const;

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
