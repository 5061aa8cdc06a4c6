#include "host/http_server.h"

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "host/body_file.h"
#include "host/errors.h"
#include "host/http_front.h"
#include "host/request_log.h"

namespace zelkor::host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && LowerAscii(s.substr(0, prefix.size())) == prefix;
}

// True when a header name or value holds no CR, LF or NUL: it stays one line.
bool IsOneLine(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// The methods that reach the site; others answer 405.
bool IsServedMethod(std::string_view method) {
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (method == m) return true;
  }
  return false;
}

std::string ReasonOf(int status) {
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  return reason == "<unknown-status>" ? std::string("Unknown") : std::string(reason);
}

void Error(HostResponse& res, int status) {
  res = HostResponse();
  res.status = status;
  res.reason = ReasonOf(status);
  res.headers.emplace_back("Content-Type", "text/html");
  res.body = "<html><body><h1>" + std::to_string(status) + " " + res.reason + "</h1></body></html>";
}

// The framing headers are the server's, and so is the one that keeps
// browsers from guessing a type the answer does not declare.
bool IsServersHeader(std::string_view name) {
  const std::string n = LowerAscii(name);
  return n == "content-length" || n == "transfer-encoding" || n == "connection" || n == "x-content-type-options";
}

// Where a request body goes while it arrives: into memory while it is
// small and the budgets have room, else into an unnamed temporary file.
struct BodySink {
  front::BodyBudget* budget = nullptr;
  std::string address;
  std::string folder;
  size_t memory_size = 0;
  size_t charged = 0;   // bytes of this body charged to the budget
  bool failed = false;  // no file could take the body

  void Release() {
    if (charged > 0) budget->Give(address, charged);
    charged = 0;
  }
};

// A body type for the library's parser that writes through a BodySink.
struct SpoolBody {
  struct value_type {
    BodySink* sink = nullptr;
    std::string memory;
    std::shared_ptr<BodyFile> file;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      ec = {};
      if (!length || *length == 0) return;
      if (*length <= sink().memory_size && Charge(*length)) {
        body_.memory.reserve(static_cast<size_t>(*length));
      } else if (!ToFile()) {
        Fail(ec);
      }
    }

    template <class ConstBufferSequence>
    size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      const size_t n = beast::buffer_bytes(buffers);
      if (!body_.file) {
        const size_t want = body_.memory.size() + n;
        if (want <= sink().memory_size && (want <= sink().charged || Charge(want - sink().charged))) {
          for (const auto b : beast::buffers_range_ref(buffers)) body_.memory.append(static_cast<const char*>(b.data()), b.size());
          return n;
        }
        if (!ToFile()) {
          Fail(ec);
          return 0;
        }
      }
      for (const auto b : beast::buffers_range_ref(buffers)) {
        if (!body_.file->Append(static_cast<const char*>(b.data()), b.size())) {
          Fail(ec);
          return 0;
        }
      }
      return n;
    }

    void finish(beast::error_code& ec) {
      ec = {};
      if (body_.file && !body_.file->Finish()) Fail(ec);
    }

   private:
    BodySink& sink() { return *body_.sink; }
    bool Charge(size_t n) {
      if (!sink().budget->Take(sink().address, n)) return false;
      sink().charged += n;
      return true;
    }
    // Moves what memory holds into a new file.
    bool ToFile() {
      std::string error;
      body_.file = BodyFile::Create(sink().folder, error);
      if (!body_.file || !body_.file->Append(body_.memory.data(), body_.memory.size())) return false;
      std::string().swap(body_.memory);
      sink().Release();
      return true;
    }
    void Fail(beast::error_code& ec) {
      sink().failed = true;
      ec = beast::errc::make_error_code(beast::errc::no_space_on_device);
    }

    value_type& body_;
  };
};

// The bytes of an answer.
std::string Serialize(const HostResponse& res, bool head_only, bool close) {
  int status = res.status;
  std::string reason = res.reason;
  if (status == 200 || reason.empty() || !IsOneLine(reason)) reason = ReasonOf(status);
  std::string out;
  out.reserve(256 + res.body.size());
  out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason).append("\r\n");
  for (const auto& [k, v] : res.headers) {
    if (!k.empty() && IsOneLine(k) && IsOneLine(v) && !IsServersHeader(k)) out.append(k).append(": ").append(v).append("\r\n");
  }
  out.append("X-Content-Type-Options: nosniff\r\n");
  for (const auto& v : res.set_cookies) {
    if (IsOneLine(v)) out.append("Set-Cookie: ").append(v).append("\r\n");
  }
  const bool no_body = status == 204 || status == 304;
  if (!no_body) out.append("Content-Length: ").append(std::to_string(res.body.size())).append("\r\n");
  if (close) out.append("Connection: close\r\n");
  out.append("\r\n");
  if (!head_only && !no_body) out.append(res.body);
  return out;
}

// True when the connection may serve another request after this one:
// HTTP/1.1 unless "Connection: close", HTTP/1.0 with "Connection: keep-alive".
bool KeepsAlive(const front::RequestHead& h) {
  bool close = false, keep = false;
  for (const auto& [k, v] : h.fields) {
    if (LowerAscii(k) != "connection") continue;
    size_t from = 0;
    const std::string value = LowerAscii(v);
    while (from <= value.size()) {
      size_t comma = value.find(',', from);
      if (comma == std::string::npos) comma = value.size();
      std::string_view token(value.data() + from, comma - from);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
      close = close || token == "close";
      keep = keep || token == "keep-alive";
      from = comma + 1;
    }
  }
  return h.minor >= 1 ? !close : keep && !close;
}

}  // namespace

// ---- HttpServer ----

struct HttpServer::Impl {
  class Connection;

  PageHost& site;
  Options options;
  std::vector<std::string> hosts;  // lower case; the first one for HTTP/1.0 without Host
  std::mutex mu;                   // Start and Stop
  bool started = false;
  bool running = false;
  int port = 0;
  std::string error;
  std::atomic<bool> stopping{false};
  std::atomic<int> in_flight{0};  // requests read and not yet answered

  std::vector<std::unique_ptr<asio::io_context>> loops;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::thread> io_threads;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> accept_timer;
  size_t next_loop = 0;
  std::unique_ptr<front::PageThreads> pages;
  std::unique_ptr<front::PageAdmission> admission;
  front::BodyBudget body_budget;

  Impl(PageHost& s, Options o)
      : site(s), options(std::move(o)), body_budget(options.body_memory_budget, options.body_memory_per_address) {
    for (const auto& h : options.hosts) hosts.push_back(Bracketed(LowerAscii(h)));
    if (hosts.empty()) {
      hosts.push_back(Bracketed(LowerAscii(options.address)));
      if (hosts.front() != "localhost") hosts.push_back("localhost");
    }
  }

  static std::string Bracketed(std::string h) {
    if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
    return h;
  }

  bool IsAllowedHost(const std::string& name) const {
    return std::find(hosts.begin(), hosts.end(), name) != hosts.end();
  }

  bool Listen();
  void Accept();
  void OnAccept(const boost::system::error_code& ec, tcp::socket socket);
};

// One TCP connection: reads a request, answers it, then reads the next.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket, std::string peer)
      : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()), peer_(std::move(peer)) {
    boost::system::error_code ec;
    local_port_ = socket_.local_endpoint(ec).port();
    sink_.budget = &server_.body_budget;
    sink_.address = peer_;
    sink_.folder = server_.options.body_folder;
    sink_.memory_size = server_.options.body_memory_size;
  }
  ~Connection() {
    parser_.reset();
    request_ = HostRequest();
    sink_.Release();
    if (in_flight_) --server_.in_flight;
    server_.admission->RemoveConnection(peer_);
  }

  void Start() {
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.non_blocking(true, ec);
    Arm(Clock::now() + server_.options.head_timeout);
    ReadHead();
  }

  asio::any_io_executor executor() { return socket_.get_executor(); }

  // Set when the connection has closed: a page queued for it is not run.
  std::atomic<bool> gone{false};

 private:
  using Parser = http::request_parser<SpoolBody>;

  void Arm(Clock::time_point deadline) {
    deadline_ = deadline;
    timer_.expires_at(deadline);
    timer_.async_wait([self = weak_from_this()](const boost::system::error_code& ec) {
      auto c = self.lock();
      if (!ec && c && c->deadline_ <= Clock::now()) c->Close();
    });
  }
  void Disarm() {
    deadline_ = Clock::time_point::max();
    timer_.cancel();
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    gone = true;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    timer_.cancel();
  }

  // Reads until the head has ended.
  void ReadHead() {
    // Blank lines before a request line are skipped.
    while (buffer_.size() >= 2 && std::memcmp(buffer_.data().data(), "\r\n", 2) == 0) {
      buffer_.consume(2);
      scanned_ = 0;
    }
    const std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    size_t end = 0;
    switch (front::ScanHead(bytes, scanned_, end)) {
      case front::HeadScan::kBad:
        return Refuse(400);
      case front::HeadScan::kDone:
        return OnHead(end);
      case front::HeadScan::kMore:
        break;
    }
    // A request line that has not ended within the longest target.
    if (bytes.size() > front::kMaxTargetBytes + 64 &&
        bytes.substr(0, front::kMaxTargetBytes + 64).find("\r\n") == std::string_view::npos) {
      return Refuse(414);
    }
    if (bytes.size() >= front::kMaxRawHead) return Refuse(431);
    if (server_.stopping && bytes.empty()) return Close();
    // Waits for bytes before giving the connection a buffer: an idle
    // connection holds no buffer memory.
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec || self->closed_) return self->Close();
      self->ReadAvailable();
    });
  }

  void ReadAvailable() {
    boost::system::error_code ec;
    const bool was_empty = buffer_.size() == 0;
    char chunk[16 * 1024];
    const size_t n = socket_.read_some(asio::buffer(chunk), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return ReadHead();
    if (ec) return Close();
    // A kept connection's next request has begun.
    if (was_empty && served_ > 0) Arm(Clock::now() + server_.options.head_timeout);
    std::memcpy(buffer_.prepare(n).data(), chunk, n);
    buffer_.commit(n);
    ReadHead();
  }

  void OnHead(size_t head_size) {
    scanned_ = 0;
    head_only_ = false;
    in_flight_ = true;
    ++server_.in_flight;
    const Options& o = server_.options;
    const std::string_view head(static_cast<const char*>(buffer_.data().data()), head_size);
    front::RequestHead h;
    if (const int status = front::ParseHead(head, h); status != 0) return Refuse(status);
    if (!IsServedMethod(h.method)) {
      HostResponse res;
      Error(res, 405);
      res.headers.emplace_back("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
      return Send(std::move(res), true);
    }
    // The host: the target's authority in absolute form, else Host.
    std::string target = h.target;
    std::string host_value;
    const bool has_host = front::FindField(h, "Host", host_value);
    if (StartsWithNoCase(target, "http://")) {
      const size_t slash = target.find_first_of("/?", 7);
      host_value = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
      target = slash == std::string::npos ? "/" : target.substr(slash);
      if (target.front() == '?') target.insert(0, "/");
    }
    std::string name;
    if (has_host || h.target != target) {
      if (!front::ParseHostValue(host_value, name) || !server_.IsAllowedHost(name)) return Refuse(400);
    } else {
      name = server_.hosts.front();
    }

    // The page that serves the path, if any: the upload limit is for the
    // pages that take files.
    const size_t q = target.find('?');
    std::string path = target.substr(0, q);
    is_page_ = ResolvePage(path);
    const bool upload = [&] {
      std::string type;
      return is_page_ && server_.site.TakesFiles(DecodeRequestPath(path)) && front::FindField(h, "Content-Type", type) &&
             StartsWithNoCase(type, "multipart/form-data");
    }();
    const size_t limit = upload ? o.max_upload_body : o.max_form_body;
    uint64_t length = 0;
    const bool sized = front::DeclaredLength(h, length);
    if (sized && length > limit) return Refuse(413);
    body_length_ = sized ? length : limit;

    // The library's parser reads the body. It is given the request line and
    // the framing fields only (its fields hold at most 64 KB each; the head
    // has been checked above).
    std::string framing = h.method + " " + h.target + " HTTP/1." + std::to_string(h.minor) + "\r\n";
    for (const auto& [k, v] : h.fields) {
      const std::string key = LowerAscii(k);
      if (key == "content-length" || key == "transfer-encoding") framing.append(k).append(": ").append(v).append("\r\n");
    }
    framing.append("\r\n");
    parser_.emplace();
    sink_.failed = false;
    parser_->get().body().sink = &sink_;
    parser_->header_limit(static_cast<uint32_t>(framing.size() + 1));
    parser_->body_limit(limit);
    beast::error_code ec;
    size_t used = 0;
    try {
      used = parser_->put(asio::buffer(framing), ec);
    } catch (const std::exception&) {
      return Refuse(431);
    }
    if (ec || used != framing.size() || !parser_->is_header_done()) {
      return Refuse(ec == http::error::body_limit ? 413 : sink_.failed ? 503 : 400);
    }
    buffer_.consume(head_size);
    keep_alive_ = KeepsAlive(h);

    request_ = HostRequest();
    request_.method = h.method;
    request_.path = std::move(path);
    if (q != std::string::npos) request_.query = target.substr(q + 1);
    has_query_ = q != std::string::npos;
    std::string expect;
    const bool wants_continue =
        h.minor >= 1 && front::FindField(h, "Expect", expect) && LowerAscii(expect) == "100-continue";
    request_.headers = std::move(h.fields);
    request_.remote_addr = peer_;
    request_.server_name = name;
    request_.port = local_port_;
    request_read_ = true;
    head_only_ = h.method == "HEAD";

    if (parser_->is_done()) return Dispatch();
    if (wants_continue) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
        if (ec || self->closed_) return self->Close();
        self->StartBody();
      });
      return;
    }
    StartBody();
  }

  // The body must arrive whole in the time of its length at min_body_rate
  // after a head_timeout's grace, max_body_time at most.
  void StartBody() {
    const Options& o = server_.options;
    const auto allowance =
        o.head_timeout + std::chrono::milliseconds(body_length_ * 1000 / std::max<size_t>(o.min_body_rate, 1));
    body_deadline_ = Clock::now() + std::min<std::chrono::milliseconds>(allowance, o.max_body_time);
    ReadBody();
  }

  // Each read must come within head_timeout, and before the body's deadline.
  void ReadBody() {
    Arm(std::min(body_deadline_, Clock::now() + server_.options.head_timeout));
    http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](const beast::error_code& ec, size_t) {
      if (self->closed_) return;
      if (ec == http::error::body_limit) return self->Refuse(413);
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
          ec == asio::error::connection_reset) {
        return self->Close();
      }
      if (ec) return self->Refuse(self->sink_.failed ? 503 : 400);
      if (self->parser_->is_done()) return self->Dispatch();
      self->ReadBody();
    });
  }

  // A page or a static file for the request read.
  void Dispatch() {
    Disarm();
    SpoolBody::value_type& body = parser_->get().body();
    request_.body = std::move(body.memory);
    request_.body_file = std::move(body.file);
    parser_.reset();
    if (request_.path == "*") {
      HostResponse res;
      res.headers.emplace_back("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
      return Send(std::move(res), false);
    }
    if (is_page_) return StartPage();
    HostResponse res;
    try {
      ServeFile(res);
    } catch (const std::exception&) {
      Error(res, 500);
    }
    Send(std::move(res), false);
  }

  // True when a page serves the path (as sent); a folder's default page is
  // added to it.
  bool ResolvePage(std::string& path) const {
    const PageHost& site = server_.site;
    const Text script = DecodeRequestPath(path);
    if (site.HasPage(script)) return true;
    if (EndsWith(script, u"/")) {
      for (const char16_t* page : front::kDefaultPages) {
        if (site.HasPage(script + page)) {
          path += ToUtf8(page);
          return true;
        }
      }
    }
    return false;
  }

  void ServeFile(HostResponse& res) {
    const Text& root = server_.site.physical_root();
    const Text file = front::DecodeFilePath(request_.path);
    if (EndsWith(file, u"/")) {
      if (front::PathSegmentsAreServable(file)) {
        for (const char16_t* name : front::kDefaultFiles) {
          if (front::ServeStaticFile(root, file + name, res)) return;
        }
      }
    } else {
      if (front::ServeStaticFile(root, file, res)) return;
      // A folder named without its "/": send the browser to the folder.
      if (front::IsServableFolder(root, file)) {
        res.status = 302;
        res.reason = "Found";
        res.headers.emplace_back("Location", front::FolderLocation(request_.path, request_.query, has_query_));
        return;
      }
    }
    Error(res, 404);
  }

  void StartPage() {
    auto self = shared_from_this();
    server_.admission->Run(peer_, SessionOf(request_), [self] {
      HostResponse res;
      if (!self->gone) {
        try {
          res = self->server_.site.Run(self->request_);
        } catch (const std::exception&) {
          Error(res, 500);
        }
      }
      asio::post(self->socket_.get_executor(), [self, res = std::move(res)]() mutable { self->Send(std::move(res), false); });
    });
  }

  // The session cookie's value as the page host reads it: the first one.
  static std::string SessionOf(const HostRequest& r) {
    static const Text name = LCase(FromUtf8(PageHost::kSessionCookie));
    for (const auto& [k, v] : r.headers) {
      if (LowerAscii(k) != "cookie") continue;
      const auto cookies = ParseCookieHeader(v);
      const auto it = cookies.find(name);
      if (it != cookies.end()) return ToUtf8(it->second.value);
    }
    return std::string();
  }

  // Writes an answer, then reads the next request or closes.
  void Send(HostResponse&& res, bool close) {
    if (closed_) return;
    if (res.status < 200 || res.status > 999) Error(res, 500);
    if (const RequestLog* log = server_.options.log) {
      if (request_read_) {
        log->Record(request_.method, request_.path, request_.query, peer_, res);
      } else {
        log->Record("", "", "", peer_, res);
      }
    }
    ++served_;
    close = close || !keep_alive_ || served_ >= server_.options.keep_alive_requests || server_.stopping;
    out_ = Serialize(res, head_only_, close);
    const Options& o = server_.options;
    Arm(Clock::now() + o.idle_timeout +
        std::chrono::milliseconds(out_.size() * 1000 / std::max<size_t>(o.min_body_rate, 1)));
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), close](const boost::system::error_code& ec, size_t) {
      if (self->in_flight_) {
        self->in_flight_ = false;
        --self->server_.in_flight;
      }
      std::string().swap(self->out_);
      // The request's body is no longer needed.
      self->request_ = HostRequest();
      self->sink_.Release();
      if (ec || self->closed_) return self->Close();
      if (close) return self->Linger();
      // The next request: pipelined bytes are read at once, else the
      // connection may idle.
      const Options& o = self->server_.options;
      self->request_read_ = false;
      // No buffer is kept for an idle connection.
      if (self->buffer_.size() == 0 && self->buffer_.capacity() > 0) self->buffer_.shrink_to_fit();
      self->Arm(Clock::now() + (self->buffer_.size() > 0 ? o.head_timeout : o.idle_timeout));
      self->ReadHead();
    });
  }

  // Refuses the request with one answer and closes.
  void Refuse(int status) {
    HostResponse res;
    Error(res, status);
    head_only_ = false;
    Send(std::move(res), true);
  }

  // After the last answer: no more sending, and what the client still sends
  // is read and dropped for a moment, so that the answer is not lost to a
  // reset.
  void Linger() {
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    buffer_.clear();
    Arm(Clock::now() + std::chrono::milliseconds(1000));
    Drain();
  }
  void Drain() {
    if (closed_) return;
    socket_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
      self->drained_ += n;
      if (ec || self->closed_ || self->drained_ > 4 * 1024 * 1024) return self->Close();
      self->Drain();
    });
  }

  Impl& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::string peer_;
  int local_port_ = 0;
  beast::flat_buffer buffer_;
  size_t scanned_ = 0;  // head bytes checked so far
  std::optional<Parser> parser_;
  BodySink sink_;
  HostRequest request_;
  bool is_page_ = false;
  uint64_t body_length_ = 0;  // as declared, else the limit
  Clock::time_point body_deadline_;
  bool has_query_ = false;
  bool request_read_ = false;  // request_ holds the head of the request being answered
  bool head_only_ = false;
  bool keep_alive_ = true;
  bool in_flight_ = false;
  bool closed_ = false;
  int served_ = 0;
  std::string out_;
  size_t drained_ = 0;
};

bool HttpServer::Impl::Listen() {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(options.address, ec);
  if (ec) {
    error = "cannot listen on " + options.address + ": not an IP address";
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
  auto a = std::make_unique<tcp::acceptor>(*loops.front());
  a->open(endpoint.protocol(), ec);
  if (!ec) a->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a->bind(endpoint, ec);
  if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + ec.message();
    return false;
  }
  port = a->local_endpoint().port();
  acceptor = std::move(a);
  accept_timer = std::make_unique<asio::steady_timer>(*loops.front());
  return true;
}

void HttpServer::Impl::Accept() {
  asio::io_context& loop = *loops[next_loop];
  next_loop = (next_loop + 1) % loops.size();
  acceptor->async_accept(loop, [this](const boost::system::error_code& ec, tcp::socket socket) {
    OnAccept(ec, std::move(socket));
  });
}

void HttpServer::Impl::OnAccept(const boost::system::error_code& ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || stopping || !acceptor->is_open()) return;
  if (ec) {
    // Out of descriptors or memory: the waiting connections stay queued
    // until some close; try again shortly instead of spinning.
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
        ec.value() == ENFILE) {
      accept_timer->expires_after(std::chrono::milliseconds(50));
      accept_timer->async_wait([this](const boost::system::error_code& e) {
        if (!e && !stopping) Accept();
      });
      return;
    }
    return Accept();
  }
  boost::system::error_code e;
  const auto remote = socket.remote_endpoint(e);
  if (!e) {
    auto address = remote.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    std::string peer = address.to_string();
    if (admission->AddConnection(peer)) {
      auto c = std::make_shared<Connection>(*this, std::move(socket), std::move(peer));
      asio::post(c->executor(), [c] { c->Start(); });
    }
  }
  Accept();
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
  // A peer that goes away while its answer is written must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const int workers = m.options.workers > 0 ? m.options.workers
                                            : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (int i = 0; i < workers; ++i) {
    m.loops.push_back(std::make_unique<asio::io_context>(1));
    m.guards.push_back(asio::make_work_guard(*m.loops.back()));
  }
  if (!m.Listen()) {
    m.guards.clear();
    m.loops.clear();
    return false;
  }
  m.pages = std::make_unique<front::PageThreads>(m.options.page_threads, std::chrono::seconds(10));
  m.admission = std::make_unique<front::PageAdmission>(*m.pages, m.options.max_connections_per_address,
                                                       m.options.max_pages_per_address);
  m.started = true;
  m.running = true;
  asio::post(*m.loops.front(), [&m] { m.Accept(); });
  for (auto& loop : m.loops) {
    m.io_threads.emplace_back([l = loop.get()] {
      // A handler that fails (out of memory) costs its connection only.
      while (true) {
        try {
          l->run();
          return;
        } catch (const std::exception&) {
        }
      }
    });
  }
  return true;
}

void HttpServer::Stop() {
  Impl& m = *impl_;
  std::lock_guard lock(m.mu);
  if (!m.running) return;
  m.running = false;
  // No new connections; the requests under way are answered (drain_timeout
  // at most) and every answer from now on closes its connection.
  m.stopping = true;
  {
    std::promise<void> closed;
    asio::post(*m.loops.front(), [&m, &closed] {
      boost::system::error_code ec;
      m.acceptor->close(ec);
      m.accept_timer->cancel();
      closed.set_value();
    });
    closed.get_future().wait();
  }
  const auto deadline = Clock::now() + m.options.drain_timeout;
  while (m.in_flight > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& loop : m.loops) loop->stop();
  for (auto& t : m.io_threads) t.join();
  m.io_threads.clear();
  // Pages under way end; then every connection left is closed with its loop.
  m.admission->Stop();
  m.pages->Shutdown();
  m.admission->Drop();
  m.guards.clear();
  m.acceptor.reset();
  m.accept_timer.reset();
  m.loops.clear();
}

int HttpServer::port() const { return impl_->port; }

std::string HttpServer::Url() const {
  const std::string& a = impl_->options.address;
  const bool v6 = a.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + a + "]" : a) + ":" + std::to_string(impl_->port) + "/";
}

const std::string& HttpServer::error() const { return impl_->error; }

size_t HttpServer::body_memory() const { return impl_->body_budget.used(); }

}  // namespace zelkor::host
