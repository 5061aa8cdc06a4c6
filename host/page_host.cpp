/*
 * Runs registered page functions in process: a request's path picks the page, its fields and
 * cookies are checked against the limits, a session is found or made, the page runs, and its
 * output becomes a response. Stored sessions sit in a hash map by cookie id, with two ordered
 * indexes pointing into it, one by drop order and one by expiry; the three change together under
 * sessions_mu_. A session is looked up before the page and stored, renewed or filed again after
 * it, while the session's page lock is held. Visitor plays the browser and carries cookies from
 * one response to the next request.
 */
#include "host/page_host.h"

#include <cstdio>

#include "host/clock.h"
#include "host/codepage.h"
#include "host/digest.h"
#include "host/files.h"

namespace zelkor::host {

namespace {

// Changes only A to Z ('A' 65 becomes 'a' 97), so bytes above 127 pass through and the locale
// plays no part.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

Text RandomToken() { return HexText(SecretBytes(16)); }

// Packs four random bytes into 32 bits and folds them into 100000000 to 899999999. That leaves
// over a billion steps before the counter started here passes the int32_t range.
int32_t RandomSessionBase() {
  uint32_t v = 0;
  // The cast matters where char is signed: a byte 0xFF would otherwise widen to all ones and wipe
  // out the bytes already packed.
  for (char b : SecretBytes(4)) v = v << 8 | static_cast<uint8_t>(b);
  return static_cast<int32_t>(100000000 + v % 800000000);
}

// Escapes text for use between tags. Quotes stay as they are, so the result does not fit inside an
// attribute value.
Text Html(TextView t) {
  Text out;
  for (char16_t c : t) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'&': out += u"&amp;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Server variable name of an HTTP header: "User-Agent" -> "HTTP_USER_AGENT".
Text HeaderVariable(std::string_view header) {
  Text out = u"HTTP_";
  for (char c : header) {
    if (c == '-') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Widened through unsigned char, so that a byte such as 0xE9 becomes U+00E9 and not U+FFE9.
    out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

}  // namespace

// ---- HostResponse ----

Text HostResponse::BodyText() const { return FromAnsi(body); }

// An empty result can also mean that the header is there with an empty value.
std::string HostResponse::Header(std::string_view name) const {
  const std::string want = Lower(name);
  for (const auto& [k, v] : headers) {
    if (Lower(k) == want) return v;
  }
  return std::string();
}

// Gives the whole line with its attributes, not just the value. The "=" belongs to the compared
// prefix, so asking for "id" does not find "id2=5".
std::string HostResponse::SetCookie(std::string_view name) const {
  const std::string want = Lower(name) + "=";
  for (const auto& c : set_cookies) {
    if (Lower(c.substr(0, want.size())) == want) return c;
  }
  return std::string();
}

// ---- cookies ----

std::map<Text, Cookie> ParseCookieHeader(std::string_view header) {
  std::map<Text, Cookie> out;
  size_t from = 0;
  // The bound is inclusive because from ends one past the size: "a=1; b=2" has 8 bytes, the pieces
  // start at 0 and 4, and from = 9 stops the loop. An empty header makes one pass over an empty
  // piece.
  while (from <= header.size()) {
    size_t end = header.find(';', from);
    if (end == std::string_view::npos) end = header.size();
    std::string_view part = header.substr(from, end - from);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // Split at the first "=", so "b=x=1" gives the name b and the value "x=1". A piece without "="
    // or with nothing before it is skipped.
    const size_t eq = part.find('=');
    if (!part.empty() && eq != std::string_view::npos && eq > 0) {
      const Text name = UrlDecode(FromWireBytes(part.substr(0, eq)));
      const Text key = LCase(name);
      // Keys are lower case, so "A=1; a=2" keeps the 1. Lookups must lower the name too, as
      // FindSession does.
      if (!out.count(key)) out.emplace(key, ParseCookieValue(FromWireBytes(part.substr(eq + 1))));
    }
    from = end + 1;
  }
  return out;
}

// ---- PageHost ----

PageHost::PageHost(Options options)
    : options_(std::move(options)),
      application_(std::make_shared<host::Application>()),
      new_sessions_(options_.max_new_sessions_per_address, 600),
      posts_(options_.max_posts_per_address, 3600),
      next_session_number_(RandomSessionBase()) {
  // Normalised before it is registered, because the destructor removes the root by the stored text
  // and must pass the same one.
  options_.physical_root = NormalizePath(options_.physical_root);
  AddDiskRoot(options_.physical_root);
  for (const auto& r : options_.extra_roots) AddDiskRoot(r);
}

PageHost::~PageHost() {
  RemoveDiskRoot(options_.physical_root);
  for (const auto& r : options_.extra_roots) RemoveDiskRoot(r);
}

// RunPage reads pages_ without a lock and keeps an iterator into it while the page runs, which is
// why registration has to be finished before requests come from several threads.
void PageHost::AddPage(TextView virtual_path, PageFunction page, bool takes_files) {
  const Text key = LCase(virtual_path);
  pages_[key] = std::move(page);
  if (takes_files) {
    file_pages_.insert(key);
  } else {
    // Registering a path again replaces its function, so a file flag left by the earlier
    // registration has to go as well.
    file_pages_.erase(key);
  }
}

bool PageHost::HasPage(TextView virtual_path) const { return pages_.count(LCase(virtual_path)) > 0; }

bool PageHost::TakesFiles(TextView virtual_path) const { return file_pages_.count(LCase(virtual_path)) > 0; }

namespace {

// Times are in days and the time-out in minutes, hence 1440: 20 minutes are about 0.0139 days.
bool Expired(const Session& s, double now) { return now - s.last_used > s.Timeout() / 1440.0; }

// The texts go into the HTML unescaped, so callers pass literals without markup characters.
HostResponse Refusal(int status, const char* reason, const char* why) {
  HostResponse out;
  out.status = status;
  out.reason = reason;
  out.headers.emplace_back("Content-Type", "text/html");
  out.body = "<html><body><h1>" + std::to_string(status) + " " + reason + "</h1><p>" + why + "</p></body></html>";
  return out;
}

}  // namespace

// Being const, this cannot sweep; it counts the expired entries at the front of end_order_ and
// stops at the first live one. Expiry is judged by the time-out as last filed.
int32_t PageHost::session_count() const {
  const double now = Now();
  std::lock_guard lock(sessions_mu_);
  size_t ended = 0;
  for (auto it = end_order_.begin(); it != end_order_.end() && it->first.first < now; ++it) ++ended;
  return static_cast<int32_t>(sessions_.size() - ended);
}

// Files a session under its present rank and times. The old entries are found by the keys kept in
// Stored, since the session's own fields may have changed since. A new Stored has zero keys, which
// match no entry because last_used is a real clock value.
void PageHost::File(Stored& s) {
  drop_order_.erase(s.drop_key);
  end_order_.erase(s.end_key);
  // An anonymous session has rank 0 on its first request and 1 from the second on; a signed-in one
  // has 2 whatever its count.
  const int rank = s.session->kept() ? 2 : s.requests > 1 ? 1 : 0;
  // The serial keeps keys distinct when two sessions were last used at the same moment; without it
  // emplace would leave one of them out of the index.
  s.drop_key = DropKey{rank, s.session->last_used, s.serial};
  s.end_key = EndKey{s.session->last_used + s.session->Timeout() / 1440.0, s.serial};
  drop_order_.emplace(s.drop_key, &s);
  end_order_.emplace(s.end_key, &s);
}

// The index entries go first, because erasing from sessions_ destroys s. A page still running with
// the session keeps it alive through its own shared_ptr.
void PageHost::DropSession(Stored& s) {
  drop_order_.erase(s.drop_key);
  end_order_.erase(s.end_key);
  sessions_.erase(s.session->cookie_id());
}

void PageHost::SweepSessions(double now) {
  while (!end_order_.empty() && end_order_.begin()->first.first < now) DropSession(*end_order_.begin()->second);
}

// Sweeping comes first, so an expired id is normally gone before the lookup. A session found is
// marked used and filed again at once, which moves it back in the drop order while its page runs.
std::shared_ptr<Session> PageHost::FindSession(const std::map<Text, Cookie>& cookies, bool& stored) {
  const double now = Now();
  stored = false;
  {
    std::lock_guard lock(sessions_mu_);
    SweepSessions(now);
    const auto c = cookies.find(LCase(FromUtf8(kSessionCookie)));
    if (c != cookies.end()) {
      const auto it = sessions_.find(c->second.value);
      if (it != sessions_.end()) {
        Stored& s = it->second;
        // The sweep goes by the end last filed; this test goes by the present time-out, which a
        // running page may have shortened since.
        if (!Expired(*s.session, now)) {
          s.session->last_used = now;
          ++s.requests;
          File(s);
          stored = true;
          return s.session;
        }
        DropSession(s);
      }
    }
  }
  // Made outside the lock: nobody else can see it yet, and the number comes from an atomic
  // counter.
  auto session = std::make_shared<Session>(RandomToken(), next_session_number_.fetch_add(1), options_.session_timeout);
  session->last_used = now;
  return session;
}

bool PageHost::StoreSession(const std::shared_ptr<Session>& session, const std::string& address) {
  // With a maximum of 0 the store would count as full while empty, and drop_order_.begin() below
  // would point at no entry.
  if (options_.max_sessions == 0) return false;
  const bool kept = session->kept();
  std::lock_guard lock(sessions_mu_);
  // Room: an anonymous session never pushes out a signed-in one.
  const bool full = sessions_.size() >= options_.max_sessions;
  // Ranks sort first, so a front entry of rank 2 means that only signed-in sessions are stored.
  if (full && !kept && std::get<0>(drop_order_.begin()->first) == 2) return false;
  // Asked after the check for room, so a session refused for a full store does not use up the
  // address's allowance. Signed-in sessions are not counted.
  if (!kept && !new_sessions_.Take(FromUtf8(address), session->last_used)) return false;
  while (sessions_.size() >= options_.max_sessions) DropSession(*drop_order_.begin()->second);
  // References to elements of an unordered_map survive rehashing, which lets the indexes hold
  // plain pointers to them.
  Stored& s = sessions_[session->cookie_id()];
  s.session = session;
  s.serial = next_serial_++;
  File(s);
  return true;
}

void PageHost::RefileSession(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(sessions_mu_);
  const auto it = sessions_.find(session->cookie_id());
  // The session may have been dropped while its page ran; then nothing is filed. Comparing the
  // pointers makes sure the id still names this very session.
  if (it != sessions_.end() && it->second.session == session) File(it->second);
}

bool PageHost::RenewSession(const std::shared_ptr<Session>& session, bool stored) {
  std::lock_guard lock(sessions_mu_);
  // A session that is not stored only changes its id; its cookie goes out once StoreSession has
  // accepted it.
  const auto it = stored ? sessions_.find(session->cookie_id()) : sessions_.end();
  if (it == sessions_.end() || it->second.session != session) {
    session->id_ = RandomToken();
    return false;
  }
  auto node = sessions_.extract(it);  // the element, and the indexes' pointers to it, stay
  session->id_ = RandomToken();
  // The key must follow the new id, as DropSession and RefileSession look the session up by
  // cookie_id().
  node.key() = session->cookie_id();
  sessions_.insert(std::move(node));
  return true;
}

// Counts fields and cookies on the raw text, before they are parsed into the request's
// collections.
bool PageHost::PassesLimits(const HostRequest& in, const NameValues& headers, HostResponse& refusal) const {
  if (CountUrlEncodedFields(in.query) > options_.max_query_fields) {
    refusal = Refusal(400, "Bad Request", "Too many query string fields.");
    return false;
  }
  // Counted over all Cookie headers together. A piece without "=" counts too, although
  // ParseCookieHeader skips it.
  size_t cookies = 0;
  bool too_long = false;
  for (const auto& [k, v] : in.headers) {
    if (Lower(k) != "cookie") continue;
    const std::string_view header(v);
    for (size_t from = 0; from <= header.size();) {
      size_t end = header.find(';', from);
      if (end == std::string_view::npos) end = header.size();
      std::string_view part = header.substr(from, end - from);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      if (!part.empty()) {
        ++cookies;
        // The length is that of the trimmed "name=value": with the default limit 4096 bytes pass
        // and 4097 do not.
        too_long = too_long || part.size() > options_.max_cookie_bytes;
      }
      from = end + 1;
    }
  }
  if (too_long || cookies > options_.max_cookies) {
    refusal = Refusal(431, "Request Header Fields Too Large",
                      too_long ? "A cookie is too long." : "Too many cookies.");
    return false;
  }
  // A prefix test, so that "; charset=..." may follow. Bodies of other types are not counted here.
  if (StartsWith(LCase(headers.Get(u"Content-Type")), u"application/x-www-form-urlencoded") &&
      CountUrlEncodedFields(in.Body()) > options_.max_form_fields) {
    refusal = Refusal(400, "Bad Request", "Too many form fields.");
    return false;
  }
  return true;
}

// A plus is written as %2B first, so that decoding gives it back: "/a+b%20c.asp" becomes "/a+b
// c.asp".
Text DecodeRequestPath(std::string_view raw_path) { return UrlDecode(Replace(FromUtf8(raw_path), u"+", u"%2B")); }

// Wraps RunPage so that its early answers, the 404 and the refusals, get the header too.
HostResponse PageHost::Run(const HostRequest& in) {
  HostResponse out = RunPage(in);
  // No answer is read as another type than it declares.
  out.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return out;
}

HostResponse PageHost::RunPage(const HostRequest& in) {
  HostResponse out;
  const Text path = DecodeRequestPath(in.path);
  const auto page = pages_.find(LCase(path));
  if (page == pages_.end()) {
    out.status = 404;
    out.reason = "Not Found";
    out.headers.emplace_back("Content-Type", "text/html");
    out.body = "<html><body><h1>404 Not Found</h1></body></html>";
    return out;
  }

  Request::Data data;
  // Filled before the limits are checked, because PassesLimits reads the content type from it.
  for (const auto& [k, v] : in.headers) data.headers.Add(FromWireBytes(k), FromWireBytes(v));
  if (!PassesLimits(in, data.headers, out)) return out;

  data.method = FromUtf8(in.method);
  data.path = path;
  data.query_string = FromUtf8(in.query);
  data.body = in.body;
  data.body_file = in.body_file;
  auto& sv = data.server_variables;
  for (const auto& [k, v] : in.headers) {
    if (Lower(k) == "cookie") {
      // emplace keeps the entry already there, so the first cookie of a name wins across several
      // Cookie headers as well.
      for (auto& [name, cookie] : ParseCookieHeader(v)) data.cookies.emplace(name, std::move(cookie));
    } else {
      sv.Add(HeaderVariable(k), FromWireBytes(v));
    }
  }
  // Variables made from headers start with "HTTP_", so a request header cannot take one of the
  // names added from here on.
  sv.Add(u"REQUEST_METHOD", data.method);
  sv.Add(u"URL", path);
  sv.Add(u"SCRIPT_NAME", path);
  sv.Add(u"PATH_INFO", path);
  sv.Add(u"QUERY_STRING", data.query_string);
  sv.Add(u"SERVER_NAME", FromUtf8(in.server_name));
  sv.Add(u"SERVER_PORT", NumText(in.port));
  sv.Add(u"HTTPS", in.https ? u"on" : u"off");
  sv.Add(u"REMOTE_ADDR", FromUtf8(in.remote_addr));
  sv.Add(u"REMOTE_HOST", FromUtf8(in.remote_addr));
  sv.Add(u"SERVER_PROTOCOL", u"HTTP/1.1");
  sv.Add(u"CONTENT_LENGTH", NumText(static_cast<int64_t>(in.Body().size())));
  sv.Add(u"CONTENT_TYPE", data.headers.Get(u"Content-Type"));

  bool stored = false;
  auto session = FindSession(data.cookies, stored);
  // Pages of one session run in turn. The wait may be long enough for the session to change, hence
  // the check that follows.
  std::unique_lock one_page_at_a_time(session->page_lock);
  if (stored) {
    // A page of this visitor that ran meanwhile may have renewed the id:
    // the old one names no session any more.
    const auto c = data.cookies.find(LCase(FromUtf8(kSessionCookie)));
    if (c == data.cookies.end() || session->cookie_id() != c->second.value) {
      // Unlocked before session is replaced, since the assignment may free the old session
      // together with its mutex.
      one_page_at_a_time.unlock();
      session = std::make_shared<Session>(RandomToken(), next_session_number_.fetch_add(1), options_.session_timeout);
      session->last_used = Now();
      stored = false;
      one_page_at_a_time = std::unique_lock(session->page_lock);
    }
  }
  // The move empties data, so the session cookie had to be read before this.
  auto request = std::make_shared<Request>(std::move(data));
  auto response = std::make_shared<Response>(request.get());
  // The folder with its closing slash: in "/shop/a.asp" the last slash is at position 6, which
  // gives "/shop/".
  const Text script_dir = Left(path, InStrRev(path, u"/"));
  auto context = std::make_shared<ScriptingContext>(request, response, nullptr, session, application_);
  // Attached afterwards because Server needs the pointer of the finished context.
  context->AttachServer(std::make_shared<Server>(context.get(), options_.physical_root, script_dir));
  context->AttachPostLimit(&posts_);

  // Runs f and turns what it throws into the answer. RequestEnded is a normal end and leaves the
  // output as written; an error clears it, writes a 500 page and puts the message in out.error for
  // the log.
  auto run_guarded = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const RequestEnded&) {
    } catch (const ScriptError& e) {
      out.error = "Run-time error '" + std::to_string(e.number()) + "': " + ToUtf8(e.description());
      response->Clear();
      response->Status(u"500 Internal Server Error");
      response->Write(u"<html><body><p><font face=\"Arial\" size=2>Run-time error '" + NumText(e.number()) +
                      u"'</font></p><p><font face=\"Arial\" size=2>" + Html(e.description()) +
                      u"</font></p></body></html>");
      response->End();
    } catch (const std::exception& e) {
      out.error = std::string("Internal error: ") + e.what();
      response->Clear();
      response->Status(u"500 Internal Server Error");
      response->Write(u"<html><body><p>Internal error: " + Html(FromUtf8(e.what())) + u"</p></body></html>");
      response->End();
    }
  };
  run_guarded([&] { page->second(*context); });
  // Guarded separately, so it also runs after a page that failed, and an error in it becomes a 500
  // too.
  run_guarded([&] { context->EndPageObjects(); });
  ReleaseApplicationLock();

  const Text status = response->Status();
  out.status = 200;
  out.reason = "OK";
  {
    const std::string s = ToUtf8(status);
    int code = 0;
    // "404 Not Found" gives 404 and "Not Found"; "404" alone gives an empty reason. Text without a
    // number, or one outside 100 to 599, leaves 200 OK.
    if (std::sscanf(s.c_str(), "%d", &code) == 1 && code >= 100 && code < 600) {
      out.status = code;
      const size_t sp = s.find(' ');
      out.reason = sp == std::string::npos ? std::string() : s.substr(sp + 1);
    }
  }
  out.headers = response->HeaderLines();
  for (const auto& [key, named] : response->cookies()) {
    out.set_cookies.push_back(CookieHeader(named.first, named.second));
  }
  bool send_id = false;
  // Renewed before filing and storing, so both work with the new id. The exchange clears the wish,
  // so one call of RenewId gives one new id.
  if (session->renew_.exchange(false, std::memory_order_relaxed)) send_id = RenewSession(session, stored);
  if (stored) RefileSession(session);
  if (!stored && session->used() && StoreSession(session, in.remote_addr)) send_id = true;
  if (send_id) {
    out.set_cookies.push_back(std::string(kSessionCookie) + "=" + ToUtf8(session->cookie_id()) +
                              "; path=/; HttpOnly; SameSite=Lax");
  }
  out.body = response->TakeBody();
  return out;
}

// ---- Visitor ----

HostResponse Visitor::Get(std::string_view url, std::vector<std::pair<std::string, std::string>> headers) {
  HostRequest r;
  const size_t q = url.find('?');
  // Without a "?" q is npos, and substr takes the whole url.
  r.path = std::string(url.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(url.substr(q + 1));
  r.headers = std::move(headers);
  return Send(std::move(r));
}

HostResponse Visitor::Post(std::string_view url, std::string_view form_body,
                           std::vector<std::pair<std::string, std::string>> headers) {
  HostRequest r;
  r.method = "POST";
  const size_t q = url.find('?');
  r.path = std::string(url.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(url.substr(q + 1));
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  r.body = std::string(form_body);
  return Send(std::move(r));
}

// The visitor's address, server, port and scheme replace those in r, and its cookies are added to
// the headers given.
HostResponse Visitor::Send(HostRequest r) {
  r.remote_addr = remote_addr;
  r.server_name = server_name;
  r.port = port;
  r.https = https;
  if (!cookies_.empty()) r.headers.emplace_back("Cookie", CookieHeader());
  HostResponse resp = host_.Run(r);
  // Only name and value are kept: "a=1; path=/" stores a as 1. Attributes are ignored, so an
  // expiry date in the past does not remove the cookie here.
  for (const auto& c : resp.set_cookies) {
    const size_t eq = c.find('=');
    const size_t semi = c.find(';');
    if (eq == std::string::npos) continue;
    const std::string name = c.substr(0, eq);
    const std::string value = c.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1);
    cookies_[name] = value;
  }
  return resp;
}

std::string Visitor::CookieHeader() const {
  std::string header;
  for (const auto& [k, v] : cookies_) {
    if (!header.empty()) header += "; ";
    header += k + "=" + v;
  }
  return header;
}

std::string Visitor::CookieValue(std::string_view name) const {
  const auto it = cookies_.find(std::string(name));
  return it == cookies_.end() ? std::string() : it->second;
}

}  // namespace zelkor::host
