// The in-process page host: runs one request at a time (or several, from
// several threads) against a site folder and returns the response.
//
// It keeps one application store and the visitors' sessions across requests,
// so a test can send a visitor's second request with the cookies of the
// first:
//
//   host::PageHost site({.physical_root = u"/srv/site"});
//   site.AddPage(u"/index.asp", [](host::ScriptingContext& ctx) {
//     ctx.Response()->Write(u"hello");
//   });
//   host::Visitor v(site);
//   host::HostResponse r = v.Get("/index.asp?id=3");
//   r.status;      // 200
//   r.BodyText();  // u"hello"
//
// A page ends normally by returning or early by throwing RequestEnded (after
// it has written its answer). A ScriptError that reaches the host becomes a
// 500 page naming the error, as the classic host showed it.
//
// A page may ask for a new session id (Session::RenewId): the host moves the
// session to a fresh cookie id after the page, sends that cookie, and the
// old id names no session any more.
//
// Sessions: a request whose session cookie names no live session gets a new
// session that the host does not keep yet. Only when the page uses it (sets
// or removes an item, sets Timeout, reads SessionID; see host::Session) is
// it stored and its cookie sent, so visitors whose pages only read leave
// nothing behind. At most Options::max_sessions are stored; to make room for
// a new one the store drops, in this order, the longest idle of the sessions
// that served one request only, then of the other anonymous ones, and only
// for a new signed-in session (Session::Keep) the longest idle signed-in
// one: a flood of requests without cookies never pushes out a signed-in
// visitor. One client address may open Options::max_new_sessions_per_address
// anonymous sessions in ten minutes; past that its pages run with a session
// that is not kept. Expired sessions are dropped as the clock passes their
// end; each request costs O(log n) in the number of sessions.
//
// Options::max_posts_per_address bounds, per client address and hour, the
// posts that pages count with ScriptingContext::TakePost.
//
// Hostile input: the host answers 400 without running the page when the
// query or an urlencoded form body has more fields than the options allow,
// and 431 when the cookies are too many or one is too long. Header values
// and cookies that are not valid UTF-8 are read in the code page
// (FromWireBytes).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/address_limit.h"
#include "host/web_objects.h"

namespace zelkor::host {

struct HostRequest {
  std::string method = "GET";
  std::string path = "/";   // URL path, %XX-encoded as sent
  std::string query;        // raw query string, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // Cookie included
  std::string body;
  std::shared_ptr<const BodyFile> body_file;  // a large body's file (body is empty then)
  std::string remote_addr = "127.0.0.1";
  std::string server_name = "localhost";
  int port = 80;
  bool https = false;

  // The body's bytes, from memory or from its file.
  std::string_view Body() const { return body_file ? body_file->bytes() : std::string_view(body); }
};

struct HostResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> set_cookies;  // Set-Cookie values, in order
  std::string body;                      // bytes in the system code page
  std::string error;                     // the page's run-time error (UTF-8), for the log; "" when none

  Text BodyText() const;
  // First header of that name (without letter case); "" when absent.
  std::string Header(std::string_view name) const;
  // The Set-Cookie value of a cookie name, "" when the response set none.
  std::string SetCookie(std::string_view name) const;
};

using PageFunction = std::function<void(ScriptingContext&)>;

class PageHost {
 public:
  struct Options {
    Text physical_root;              // the site folder; "/" maps onto it
    std::vector<Text> extra_roots;   // further folders that count as disk paths
    int32_t session_timeout = 20;    // minutes
    size_t max_sessions = 10000;     // sessions stored at once; 0 keeps none
    int32_t max_new_sessions_per_address = 1000;  // anonymous, in ten minutes; 0: no bound
    int32_t max_posts_per_address = 20;           // counted posts an hour; 0: no bound
    size_t max_query_fields = 1000;  // more fields in the query string: 400
    size_t max_form_fields = 1000;   // more in an urlencoded body: 400
    size_t max_cookies = 180;        // more cookies in the Cookie headers: 431
    size_t max_cookie_bytes = 4096;  // a longer "name=value": 431
  };

  explicit PageHost(Options options);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Registers the page function that serves a virtual script path
  // ("/index.asp"); paths are matched without letter case. Pages are
  // registered before requests run from several threads. A page that
  // takes_files may be posted files (multipart/form-data): the HTTP front
  // allows its bodies the upload limit, others the form limit.
  void AddPage(TextView virtual_path, PageFunction page, bool takes_files = false);
  bool HasPage(TextView virtual_path) const;
  bool TakesFiles(TextView virtual_path) const;

  // Runs the request's page. An unknown page gives 404; a request past
  // the field or cookie limits 400 or 431, without running the page. Every
  // answer says "X-Content-Type-Options: nosniff".
  HostResponse Run(const HostRequest& request);

  const std::shared_ptr<host::Application>& application() const { return application_; }
  const Text& physical_root() const { return options_.physical_root; }
  // The stored sessions that have not expired.
  int32_t session_count() const;

  // Name of the cookie that ties a browser to its session.
  static constexpr const char* kSessionCookie = "ZELKORSESSION";

 private:
  // (rank, last use, serial): rank 0 served one request, 1 other anonymous,
  // 2 signed in; the first entry is dropped first.
  using DropKey = std::tuple<int, double, uint64_t>;
  using EndKey = std::pair<double, uint64_t>;  // (OLE date it expires, serial)
  // A stored session and where it is filed in the two indexes.
  struct Stored {
    std::shared_ptr<host::Session> session;
    uint64_t serial = 0;
    int32_t requests = 1;  // requests that found it, its first included
    DropKey drop_key;
    EndKey end_key;
  };

  HostResponse RunPage(const HostRequest& request);

  // The stored session the cookies name (stored true), or a new one that
  // is not stored.
  std::shared_ptr<host::Session> FindSession(const std::map<Text, Cookie>& cookies, bool& stored);
  // Stores a new session used by a page of address, first making room as
  // the class comment says. False when it may not be stored.
  bool StoreSession(const std::shared_ptr<host::Session>& session, const std::string& address);
  // Gives a session whose page asked for it (Session::RenewId) a new cookie
  // id; true when the stored session now goes by the new id, false when it
  // was not stored (StoreSession stores it under the new id).
  bool RenewSession(const std::shared_ptr<host::Session>& session, bool stored);
  // Files a stored session again after its page (its time-out or sign-in
  // may have changed).
  void RefileSession(const std::shared_ptr<host::Session>& session);
  // The caller holds sessions_mu_ for these.
  void File(Stored& s);
  void DropSession(Stored& s);
  void SweepSessions(double now);
  // The 400 or 431 answer when the request passes a limit of the options.
  bool PassesLimits(const HostRequest& in, const NameValues& headers, HostResponse& refusal) const;

  Options options_;
  std::shared_ptr<host::Application> application_;
  std::map<Text, PageFunction> pages_;  // lower-case virtual path
  std::set<Text> file_pages_;           // the pages that take files
  mutable std::mutex sessions_mu_;
  std::unordered_map<Text, Stored, TextHash> sessions_;  // by cookie id
  std::map<DropKey, Stored*> drop_order_;
  std::map<EndKey, Stored*> end_order_;
  uint64_t next_serial_ = 0;
  AddressLimit new_sessions_;
  AddressLimit posts_;
  std::atomic<int32_t> next_session_number_;
};

// A browser for tests: keeps the cookies the host sets and sends them back.
class Visitor {
 public:
  explicit Visitor(PageHost& host) : host_(host) {}

  // "path?query"
  HostResponse Get(std::string_view url, std::vector<std::pair<std::string, std::string>> headers = {});
  // Posts an application/x-www-form-urlencoded body.
  HostResponse Post(std::string_view url, std::string_view form_body,
                    std::vector<std::pair<std::string, std::string>> headers = {});
  HostResponse Send(HostRequest request);

  // The raw value of a kept cookie ("" when absent).
  std::string CookieValue(std::string_view name) const;
  // Every kept cookie as the value of a Cookie header ("a=1; b=2").
  std::string CookieHeader() const;
  void SetCookie(std::string_view name, std::string_view raw_value) { cookies_[std::string(name)] = raw_value; }
  void ClearCookies() { cookies_.clear(); }

  std::string remote_addr = "127.0.0.1";
  std::string server_name = "localhost";
  int port = 80;
  bool https = false;

 private:
  PageHost& host_;
  std::map<std::string, std::string> cookies_;
};

// The virtual script path of a request path as sent ("/a%20b.asp"): %XX
// bytes read in the code page, "+" kept as it is.
Text DecodeRequestPath(std::string_view raw_path);

// Parses a Cookie header ("a=1; b=x=1&y=2") into the request's cookies;
// the first cookie of a name wins. Bytes that are not UTF-8 are read in the
// code page.
std::map<Text, Cookie> ParseCookieHeader(std::string_view header);

}  // namespace zelkor::host
