#include "host/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/errors.h"
#include "host/files.h"

namespace zelkor::host {

namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// ---- static files ----

struct TypeEntry {
  const char* extension;
  const char* content_type;
};

// The web file types served from the site folder.
constexpr TypeEntry kStaticTypes[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"shtml", "text/html"},
    {"css", "text/css"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"xml", "text/xml"},
    {"xsl", "text/xml"},
    {"txt", "text/plain"},
    {"htc", "text/x-component"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"swf", "application/x-shockwave-flash"},
    {"flv", "video/x-flv"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"wma", "audio/x-ms-wma"},
    {"mid", "audio/midi"},
    {"mp4", "video/mp4"},
    {"wmv", "video/x-ms-wmv"},
    {"avi", "video/x-msvideo"},
    {"pdf", "application/pdf"},
    {"doc", "application/msword"},
    {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"chm", "application/vnd.ms-htmlhelp"},
    {"zip", "application/zip"},
    {"rar", "application/x-rar-compressed"},
    {"7z", "application/x-7z-compressed"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"exe", "application/octet-stream"},
};

constexpr const char16_t* kDefaultPages[] = {u"index.asp", u"default.asp"};
constexpr const char16_t* kDefaultFiles[] = {u"index.html", u"index.htm", u"default.htm"};

// Percent-decodes a path as sent; the bytes are read as UTF-8 when they are
// valid UTF-8 (what browsers send), else in the code page.
Text DecodeFilePath(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(raw[i + 1]) * 16 + hex(raw[i + 2])));
      i += 2;
    } else {
      bytes.push_back(raw[i]);
    }
  }
  const Text utf8 = FromUtf8(bytes);
  if (ToUtf8(utf8) == bytes) return utf8;
  return DecodeRequestPath(raw);
}

bool PathSegmentsAreServable(TextView path) {
  bool first = true;
  for (const Text& segment : Split(path, u"/")) {
    if (segment.empty()) continue;
    if (segment.front() == u'.') return false;
    if (first && EqualsNoCase(segment, u"common")) return false;
    first = false;
  }
  return true;
}

// The disk file of a decoded virtual path when it may be served, "" else.
Text StaticFileOf(const Text& root, TextView virtual_path) {
  if (!IsServableStaticPath(virtual_path)) return Text();
  Text disk;
  try {
    // Mapped relative to "/" so that a path that names a disk path is not
    // taken as one.
    Text relative(virtual_path);
    while (!relative.empty() && relative.front() == u'/') relative.erase(0, 1);
    disk = ResolveCase(MapVirtualPath(root, u"/", relative));
  } catch (const ScriptError&) {
    return Text();
  }
  // The rules hold for the file found, whatever the case of the request.
  if (disk.size() < root.size() || disk.compare(0, root.size(), root) != 0) return Text();
  if (!IsServableStaticPath(TextView(disk).substr(root.size()))) return Text();
  if (FileSize(disk) < 0) return Text();
  return disk;
}

bool ServeStaticFile(const Text& root, TextView virtual_path, httplib::Response& res) {
  const Text disk = StaticFileOf(root, virtual_path);
  if (disk.empty()) return false;
  std::string bytes;
  if (!ReadFileBytes(disk, bytes)) return false;
  res.status = 200;
  res.set_header("Content-Type", StaticContentType(disk));
  res.body = std::move(bytes);
  return true;
}

// ---- requests and responses ----

void NotFound(httplib::Response& res) {
  res.status = 404;
  res.set_header("Content-Type", "text/html");
  res.body = "<html><body><h1>404 Not Found</h1></body></html>";
}

// Headers that the HTTP library adds to a request for its own use.
bool IsLibraryHeader(const std::string& name) {
  static const char* kNames[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// The host name of a Host header ("example.com:8080" -> "example.com").
std::string HostName(const std::string& host_header, const std::string& fallback) {
  if (host_header.empty()) return fallback;
  if (host_header.front() == '[') {
    const size_t close = host_header.find(']');
    return close == std::string::npos ? host_header : host_header.substr(0, close + 1);
  }
  return host_header.substr(0, host_header.find(':'));
}

// The boundary parameter of a multipart Content-Type.
std::string MultipartBoundary(const std::string& content_type) {
  const std::string lower = LowerAscii(content_type);
  const size_t at = lower.find("boundary=");
  if (at == std::string::npos) return std::string();
  std::string b = content_type.substr(at + 9);
  b = b.substr(0, b.find(';'));
  while (!b.empty() && b.back() == ' ') b.pop_back();
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  return b;
}

void WriteResponse(HostResponse&& out, httplib::Response& res) {
  res.status = out.status;
  // set_header drops a value holding CR or LF, so a page cannot split the
  // response.
  for (const auto& [k, v] : out.headers) res.set_header(k, v);
  for (const auto& c : out.set_cookies) res.set_header("Set-Cookie", c);
  res.body = std::move(out.body);
}

}  // namespace

std::string StaticContentType(TextView file_name) {
  const size_t slash = file_name.find_last_of(u'/');
  const TextView name = slash == TextView::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot == TextView::npos) return std::string();
  const std::string ext = LowerAscii(ToUtf8(name.substr(dot + 1)));
  for (const auto& t : kStaticTypes) {
    if (ext == t.extension) return t.content_type;
  }
  return std::string();
}

bool IsServableStaticPath(TextView virtual_path) {
  if (virtual_path.find(u'\0') != TextView::npos) return false;
  const Text path = Replace(virtual_path, u"\\", u"/");
  return PathSegmentsAreServable(path) && !StaticContentType(path).empty();
}

// ---- HttpServer ----

struct HttpServer::Impl {
  PageHost& site;
  Options options;
  httplib::Server server;
  std::thread thread;
  std::mutex mu;
  bool started = false;
  std::atomic<bool> listen_returned{false};
  int port = 0;
  std::string error;

  Impl(PageHost& s, Options o) : site(s), options(std::move(o)) {}

  void RunPage(const httplib::Request& req, httplib::Response& res, std::string raw_path, std::string query,
               std::string body) {
    HostRequest hr;
    hr.method = req.method;
    hr.path = std::move(raw_path);
    hr.query = std::move(query);
    for (const auto& [k, v] : req.headers) {
      if (!IsLibraryHeader(k)) hr.headers.emplace_back(k, v);
    }
    hr.body = std::move(body);
    hr.remote_addr = req.remote_addr;
    hr.server_name = HostName(req.get_header_value("Host"), options.address);
    hr.port = req.local_port > 0 ? req.local_port : port;
    hr.https = false;
    WriteResponse(site.Run(hr), res);
  }

  void Handle(const httplib::Request& req, httplib::Response& res, std::string body) {
    std::string raw_path = req.target;
    std::string query;
    const size_t q = raw_path.find('?');
    if (q != std::string::npos) {
      query = raw_path.substr(q + 1);
      raw_path.resize(q);
    }
    if (raw_path.empty() || raw_path.front() != '/') {
      res.status = 400;
      return;
    }
    const Text script = DecodeRequestPath(raw_path);
    if (site.HasPage(script)) {
      RunPage(req, res, std::move(raw_path), std::move(query), std::move(body));
      return;
    }
    const Text& root = site.physical_root();
    const Text file = DecodeFilePath(raw_path);
    if (EndsWith(script, u"/")) {
      for (const char16_t* page : kDefaultPages) {
        if (site.HasPage(script + page)) {
          RunPage(req, res, raw_path + ToUtf8(page), std::move(query), std::move(body));
          return;
        }
      }
      if (PathSegmentsAreServable(file)) {
        for (const char16_t* name : kDefaultFiles) {
          if (ServeStaticFile(root, file + name, res)) return;
        }
      }
      NotFound(res);
      return;
    }
    if (ServeStaticFile(root, file, res)) return;
    // A folder named without its "/": send the browser to the folder.
    if (PathSegmentsAreServable(file)) {
      Text relative = file;
      while (!relative.empty() && relative.front() == u'/') relative.erase(0, 1);
      try {
        if (DirExists(MapVirtualPath(root, u"/", relative))) {
          // One leading "/" only: "//x" would name another host.
          const size_t from = raw_path.find_first_not_of('/');
          res.status = 302;
          res.set_header("Location", "/" + raw_path.substr(from) + "/" + (q == std::string::npos ? "" : "?" + query));
          return;
        }
      } catch (const ScriptError&) {
      }
    }
    NotFound(res);
  }

  // A request with a body: the raw body reaches the page. A multipart form,
  // which the library takes apart, is put back together in its standard
  // form with the request's boundary.
  void HandleWithBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    bool ok = false;
    if (req.is_multipart_form_data()) {
      const std::string boundary = MultipartBoundary(req.get_header_value("Content-Type"));
      bool any = false;
      ok = reader(
          [&](const httplib::MultipartFormData& part) {
            body += any ? "\r\n--" : "--";
            any = true;
            body += boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
            if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
            body += "\r\n";
            if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
            body += "\r\n";
            return true;
          },
          [&](const char* data, size_t n) {
            body.append(data, n);
            return true;
          });
      if (any) body += "\r\n--" + boundary + "--\r\n";
    } else {
      ok = reader([&](const char* data, size_t n) {
        body.append(data, n);
        return true;
      });
    }
    if (!ok) {
      res.status = 400;
      return;
    }
    Handle(req, res, std::move(body));
  }
};

HttpServer::HttpServer(PageHost& site, Options options) : impl_(std::make_unique<Impl>(site, std::move(options))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start() {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  if (m.started) {
    m.error = "the server was started before";
    return false;
  }
  // A peer that goes away while its answer is written must not end the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  const size_t workers =
      m.options.workers > 0 ? static_cast<size_t>(m.options.workers)
                            : std::max<size_t>(8, std::thread::hardware_concurrency());
  m.server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // Headers and body go out in separate writes; without this the body would
  // wait for the peer's delayed acknowledgement.
  m.server.set_tcp_nodelay(true);
  m.server.set_keep_alive_max_count(static_cast<size_t>(std::max(1, m.options.keep_alive_requests)));
  m.server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.headers.clear();
    res.set_header("Content-Type", "text/html");
    res.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
  });

  // Requests without a body are answered before the library routes them.
  m.server.set_pre_routing_handler([&m](const httplib::Request& req, httplib::Response& res) {
    const bool bodiless = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
    if (!bodiless || req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    m.Handle(req, res, std::string());
    return httplib::Server::HandlerResponse::Handled;
  });
  const std::string any = "[\\s\\S]*";
  auto plain = [&m](const httplib::Request& req, httplib::Response& res) { m.Handle(req, res, req.body); };
  auto with_body = [&m](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    m.HandleWithBody(req, res, reader);
  };
  m.server.Get(any, plain);
  m.server.Options(any, plain);
  m.server.Post(any, with_body);
  m.server.Put(any, with_body);
  m.server.Patch(any, with_body);
  m.server.Delete(any, with_body);

  errno = 0;
  int port = -1;
  if (m.options.port == 0) {
    port = m.server.bind_to_any_port(m.options.address);
  } else if (m.server.bind_to_port(m.options.address, m.options.port)) {
    port = m.options.port;
  }
  if (port <= 0) {
    m.error = "cannot listen on " + m.options.address + ":" + std::to_string(m.options.port) +
              (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  }
  m.port = port;
  m.started = true;
  m.thread = std::thread([&m] {
    m.server.listen_after_bind();
    m.listen_returned = true;
  });
  // stop() only acts on a running server: wait until it runs.
  while (!m.server.is_running() && !m.listen_returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void HttpServer::Stop() {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  if (!m.started) return;
  m.server.stop();
  if (m.thread.joinable()) m.thread.join();
}

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::Url() const {
  const std::string& a = impl_->options.address;
  const bool v6 = a.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + a + "]" : a) + ":" + std::to_string(impl_->port) + "/";
}

const std::string& HttpServer::error() const { return impl_->error; }

}  // namespace zelkor::host
