#include "host/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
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

bool ServeStaticFile(const Text& root, TextView virtual_path, HostResponse& res) {
  const Text disk = StaticFileOf(root, virtual_path);
  if (disk.empty()) return false;
  std::string bytes;
  if (!ReadFileBytes(disk, bytes)) return false;
  res.status = 200;
  res.headers.emplace_back("Content-Type", StaticContentType(disk));
  res.body = std::move(bytes);
  return true;
}

// ---- answers ----

void NotFound(HostResponse& res) {
  res.status = 404;
  res.headers.emplace_back("Content-Type", "text/html");
  res.body = "<html><body><h1>404 Not Found</h1></body></html>";
}

void Error(HostResponse& res, int status, const char* text) {
  res = HostResponse();
  res.status = status;
  res.headers.emplace_back("Content-Type", "text/html");
  res.body = std::string("<html><body><h1>") + std::to_string(status) + " " + text + "</h1></body></html>";
}

// The host name of a Host header ("example.com:8080" -> "example.com").
std::string HostName(const char* host_header, const std::string& fallback) {
  if (host_header == nullptr || *host_header == '\0') return fallback;
  const std::string host = host_header;
  if (host.front() == '[') {
    const size_t close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  return host.substr(0, host.find(':'));
}

std::string PeerAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return std::string();
  char text[INET6_ADDRSTRLEN] = "";
  const sockaddr* a = info->client_addr;
  if (a->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  } else if (a->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
  }
  return text;
}

// True when a header name or value holds no CR, LF or NUL: it stays one
// line and MHD, which takes C strings, sends it whole.
bool IsOneLine(const std::string& s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos; }

// The methods that reach the site; others answer 405.
bool IsServedMethod(const char* method) {
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (std::strcmp(method, m) == 0) return true;
  }
  return false;
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  headers->emplace_back(key, value == nullptr ? "" : value);
  return MHD_YES;
}

void FreeBody(void* body) { delete static_cast<std::string*>(body); }

// Idle seconds before a connection is closed; the longest Stop waits for
// the requests under way.
constexpr unsigned kIdleSeconds = 30;
constexpr int kDrainSeconds = 5;

// The request target is taken as sent from the request line; the path MHD
// hands the handler is not used, so it need not be decoded.
size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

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
  // One TCP connection; MHD serves its requests one after another, so the
  // request under way lives here too.
  struct ConnectionState {
    int requests = 0;       // requests begun on this connection
    bool in_request = false;  // between the request line and the answer's end
    bool headers_seen = false;
    std::string target;  // the request target as sent
    std::string body;
  };

  PageHost& site;
  Options options;
  std::mutex mu;
  bool started = false;
  MHD_Daemon* daemon = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::string error;
  std::atomic<bool> stopping{false};
  std::atomic<int> in_flight{0};  // requests begun and not yet answered

  Impl(PageHost& s, Options o) : site(s), options(std::move(o)) {}

  // Binds and listens; false with error set when it cannot.
  bool Listen();

  void Begin(ConnectionState& c) {
    if (!c.in_request) {
      c.in_request = true;
      ++in_flight;
    }
    ++c.requests;
    c.headers_seen = false;
    c.target.clear();
    c.body.clear();
  }

  void Finish(ConnectionState& c) {
    if (c.in_request) {
      c.in_request = false;
      --in_flight;
    }
    // A large upload's buffer is not kept for the connection's next request.
    if (c.body.capacity() > 64 * 1024) std::string().swap(c.body);
  }

  void RunPage(MHD_Connection* connection, const char* method, std::string raw_path, std::string query,
               std::string body, HostResponse& res) {
    HostRequest hr;
    hr.method = method;
    hr.path = std::move(raw_path);
    hr.query = std::move(query);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader, &hr.headers);
    hr.body = std::move(body);
    hr.remote_addr = PeerAddress(connection);
    hr.server_name = HostName(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host"), options.address);
    hr.port = port;
    hr.https = false;
    res = site.Run(hr);
  }

  void Handle(MHD_Connection* connection, const char* method, const std::string& target, std::string body,
              HostResponse& res) {
    std::string raw_path = target;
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
      RunPage(connection, method, std::move(raw_path), std::move(query), std::move(body), res);
      return;
    }
    const Text& root = site.physical_root();
    const Text file = DecodeFilePath(raw_path);
    if (EndsWith(script, u"/")) {
      for (const char16_t* page : kDefaultPages) {
        if (site.HasPage(script + page)) {
          RunPage(connection, method, raw_path + ToUtf8(page), std::move(query), std::move(body), res);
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
          std::string location = "/";
          location.append(raw_path, from).append("/");
          if (q != std::string::npos) location.append("?").append(query);
          res.status = 302;
          res.headers.emplace_back("Location", std::move(location));
          return;
        }
      } catch (const ScriptError&) {
      }
    }
    NotFound(res);
  }

  // Sends the answer; the connection is closed after it when close is set,
  // when it has served its share of requests or when the server stops.
  MHD_Result Answer(MHD_Connection* connection, const ConnectionState& c, HostResponse&& res, bool close) {
    auto* body = new std::string(std::move(res.body));
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), FreeBody,
                                                                             body);
    if (r == nullptr) {
      delete body;
      return MHD_NO;
    }
    // A header whose name or value holds a line break is dropped, so a page
    // cannot split the response.
    for (const auto& [k, v] : res.headers) {
      if (!k.empty() && IsOneLine(k) && IsOneLine(v)) MHD_add_response_header(r, k.c_str(), v.c_str());
    }
    for (const auto& v : res.set_cookies) {
      if (IsOneLine(v)) MHD_add_response_header(r, MHD_HTTP_HEADER_SET_COOKIE, v.c_str());
    }
    if (close || c.requests >= options.keep_alive_requests || stopping) {
      MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(res.status), r);
    MHD_destroy_response(r);
    if (ok == MHD_NO && res.status != 500) {
      // A status MHD will not send (an interim 1xx, say).
      HostResponse failed;
      Error(failed, 500, "Internal Server Error");
      return Answer(connection, c, std::move(failed), true);
    }
    return ok;
  }

  MHD_Result OnRequest(MHD_Connection* connection, const char* method, const char* upload_data,
                       size_t* upload_data_size, ConnectionState& c) {
    if (!c.headers_seen) {
      c.headers_seen = true;
      HostResponse res;
      if (!IsServedMethod(method)) {
        Error(res, 405, "Method Not Allowed");
        res.headers.emplace_back("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
        return Answer(connection, c, std::move(res), true);
      }
      const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      // MHD has refused a Content-Length that is no number.
      const unsigned long long declared = length == nullptr ? 0 : std::strtoull(length, nullptr, 10);
      if (declared > kMaxRequestBody) {
        Error(res, 413, "Payload Too Large");
        return Answer(connection, c, std::move(res), true);
      }
      // Answered on the next call, once MHD has the whole request: an answer
      // queued now would close the connection.
      return MHD_YES;
    }
    if (*upload_data_size > 0) {
      // A chunked body gives no length ahead; past the limit the connection
      // is closed, as MHD cannot answer before the body has been read.
      if (*upload_data_size > kMaxRequestBody - c.body.size()) return MHD_NO;
      c.body.append(upload_data, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    HostResponse res;
    try {
      Handle(connection, method, c.target, std::move(c.body), res);
    } catch (const std::exception&) {
      Error(res, 500, "Internal Server Error");
    }
    return Answer(connection, c, std::move(res), false);
  }

  // ---- MHD's callbacks ----

  static MHD_Result OnAccess(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                             const char* upload_data, size_t* upload_data_size, void** request_context) {
    auto* c = static_cast<ConnectionState*>(*request_context);
    if (c == nullptr) return MHD_NO;
    try {
      return static_cast<Impl*>(cls)->OnRequest(connection, method, upload_data, upload_data_size, *c);
    } catch (const std::exception&) {
      return MHD_NO;  // out of memory: the connection is closed
    }
  }

  // A request line has been read: a request begins.
  static void* OnRequestLine(void* cls, const char* uri, MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info == nullptr || info->socket_context == nullptr) return nullptr;
    auto* c = static_cast<ConnectionState*>(info->socket_context);
    static_cast<Impl*>(cls)->Begin(*c);
    c->target = uri;
    return c;
  }

  static void OnRequestDone(void* cls, MHD_Connection*, void** request_context, MHD_RequestTerminationCode) {
    if (*request_context != nullptr) static_cast<Impl*>(cls)->Finish(*static_cast<ConnectionState*>(*request_context));
  }

  static void OnConnection(void* cls, MHD_Connection*, void** socket_context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      *socket_context = new ConnectionState();
    } else if (*socket_context != nullptr) {
      auto* c = static_cast<ConnectionState*>(*socket_context);
      static_cast<Impl*>(cls)->Finish(*c);
      delete c;
      *socket_context = nullptr;
    }
  }
};

bool HttpServer::Impl::Listen() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(options.port);
  const int gai = getaddrinfo(options.address.c_str(), service.c_str(), &hints, &found);
  if (gai != 0) {
    error = "cannot listen on " + options.address + ":" + service + ": " + gai_strerror(gai);
    return false;
  }
  int err = 0;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
      sockaddr_storage bound{};
      socklen_t len = sizeof bound;
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
      port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      listen_fd = fd;
      break;
    }
    err = errno;
    ::close(fd);
  }
  freeaddrinfo(found);
  if (listen_fd < 0) {
    error = "cannot listen on " + options.address + ":" + service + (err ? std::string(": ") + std::strerror(err) : "");
    return false;
  }
  return true;
}

HttpServer::HttpServer(PageHost& site, Options options) : impl_(std::make_unique<Impl>(site, std::move(options))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start() {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  if (m.started) {
    m.error = "the server was started before";
    return false;
  }
  // MHD sends with MSG_NOSIGNAL where the system has it; elsewhere a peer
  // that goes away while its answer is written must not end the process.
  if (MHD_is_feature_supported(MHD_FEATURE_AUTOSUPPRESS_SIGPIPE) != MHD_YES) std::signal(SIGPIPE, SIG_IGN);
  if (!m.Listen()) return false;

  const unsigned workers = m.options.workers > 0 ? static_cast<unsigned>(m.options.workers)
                                                 : std::max(8u, std::thread::hardware_concurrency());
  // Each worker thread serves all of its connections from one epoll loop.
  MHD_OptionItem pool[] = {
      {workers > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, workers, nullptr},
      {MHD_OPTION_END, 0, nullptr},
  };
  m.daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr, nullptr, Impl::OnAccess,
      &m, MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(m.listen_fd), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(kIdleSeconds), MHD_OPTION_NOTIFY_CONNECTION, Impl::OnConnection, &m,
      MHD_OPTION_URI_LOG_CALLBACK, Impl::OnRequestLine, &m, MHD_OPTION_NOTIFY_COMPLETED, Impl::OnRequestDone, &m,
      MHD_OPTION_UNESCAPE_CALLBACK, KeepEscapes, nullptr, MHD_OPTION_ARRAY, pool, MHD_OPTION_END);
  if (m.daemon == nullptr) {
    m.error = "cannot start serving on " + m.options.address + ":" + std::to_string(m.port);
    ::close(m.listen_fd);
    m.listen_fd = -1;
    m.port = 0;
    return false;
  }
  m.started = true;
  return true;
}

void HttpServer::Stop() {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  if (m.daemon == nullptr) return;
  // No new connections; the requests under way are answered (for a few
  // seconds at most) and every answer from now on closes its connection.
  m.stopping = true;
  MHD_quiesce_daemon(m.daemon);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDrainSeconds);
  while (m.in_flight > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  MHD_stop_daemon(m.daemon);
  m.daemon = nullptr;
  ::close(m.listen_fd);
  m.listen_fd = -1;
}

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::Url() const {
  const std::string& a = impl_->options.address;
  const bool v6 = a.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + a + "]" : a) + ":" + std::to_string(impl_->port) + "/";
}

const std::string& HttpServer::error() const { return impl_->error; }

}  // namespace zelkor::host
