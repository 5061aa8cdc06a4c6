// The objects a page script had: request, response, server, session and
// application, reached from the page's scripting context.
//
// A page host (host/page_host.h) builds one ScriptingContext per request and
// hands it to every library object through OnStartPage:
//
//   void CMS_Main::OnStartPage(host::ScriptingContext& ctx) {
//     request_ = ctx.Request();  ...
//   }
//   ctx.Response()->Write(u"<p>hello</p>");
//   ctx.Request()->QueryString(u"id");          // "" when absent
//   ctx.Application()->Set(u"zr_hits", 1);       // single writes are safe
//
// Request values are decoded from %XX bytes in the system code page; a name
// given several times reads as its values joined by ", ". Names of request
// fields, cookies, server variables, session and application items are
// matched without regard to letter case (the name first written is kept).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/body_file.h"
#include "host/text.h"
#include "host/variant.h"

namespace zelkor::host {

class ScriptingContext;
class AddressLimit;

// Objects with page hooks: the host calls OnStartPage when a page creates the
// object and OnEndPage when the page ends.
class PageHooks {
 public:
  virtual ~PageHooks() = default;
  virtual void OnStartPage(ScriptingContext& context) = 0;
  virtual void OnEndPage() = 0;
};

// Ordered name -> values list with names matched without letter case. Past
// a few names they are indexed by a hash, so Add and the look-ups take
// constant time (amortised) whatever the number of names.
class NameValues {
 public:
  // Appends a value to the name's values, or the name (as given) with its
  // first value after the names before it.
  void Add(TextView name, TextView value);
  // All values of the name joined by ", "; "" when absent.
  Text Get(TextView name) const;
  const std::vector<Text>* Values(TextView name) const;
  bool Has(TextView name) const { return Values(name) != nullptr; }
  std::vector<Text> Names() const;
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

 private:
  struct Entry {
    Text name;
    std::vector<Text> values;
  };
  static constexpr size_t kScanned = 16;  // up to this many names, no index
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t Find(TextView name) const;  // position of the name, or kNone

  std::vector<Entry> entries_;
  std::unordered_map<Text, size_t, TextHashNoCase, TextEqualNoCase> index_;  // name -> position
};

// One cookie: a plain value, or subkeys (name=k1=v1&k2=v2).
struct Cookie {
  Text value;                                  // the plain value ("" when it has subkeys)
  std::vector<std::pair<Text, Text>> keys;     // subkeys in order
  bool has_keys = false;
  std::optional<double> expires;               // OLE date; none: a session cookie
  Text path;                                   // "" : not set
  // The subkey's value ("" when absent); names matched without letter case.
  Text Key(TextView name) const;
  void SetKey(TextView name, TextView value);
};

// Code page URL coding as the classic server object and request decoding did.
// UrlEncode: letters and digits stay, blank becomes "+", every other byte of
// the code page form becomes %XX (upper-case hex).
Text UrlEncode(TextView t);
// UrlDecode: "+" is a blank, %XX a byte; bytes are read in the code page.
Text UrlDecode(TextView t);
// Parses "a=1&b=2" into the list (names and values URL-decoded).
void ParseUrlEncoded(TextView raw, NameValues& out);
// The number of fields ParseUrlEncoded would add from raw bytes: the parts
// between "&" that are not empty.
size_t CountUrlEncodedFields(std::string_view raw);
// Parses a cookie value "k1=v1&k2=v2" or a plain "v".
Cookie ParseCookieValue(TextView raw);
// The Set-Cookie form of a cookie (without the "Set-Cookie: " part); always
// HttpOnly and SameSite=Lax.
std::string CookieHeader(TextView name, const Cookie& c);

class Request : public Object {
 public:
  struct Data {
    Text method = u"GET";
    Text path = u"/";           // virtual path of the script, e.g. "/index.asp"
    Text query_string;          // raw, without "?"
    NameValues headers;         // HTTP headers as sent
    std::string body;           // raw bytes
    std::shared_ptr<const BodyFile> body_file;  // set instead of body for a body kept in a file
    NameValues server_variables;
    std::map<Text, Cookie> cookies;  // keyed by lower-case name
  };
  explicit Request(Data data);

  Text QueryString(TextView name) const;
  const NameValues& QueryStrings() const { return query_; }
  Text QueryStringRaw() const { return data_.query_string; }
  // Form fields of an application/x-www-form-urlencoded body; none otherwise.
  Text Form(TextView name) const;
  const NameValues& Forms() const { return form_; }
  // A cookie's plain value, or its whole subkey text when it has subkeys.
  Text Cookies(TextView name) const;
  Text Cookies(TextView name, TextView key) const;
  const Cookie* FindCookie(TextView name) const;
  Text ServerVariables(TextView name) const;
  // The raw body, from memory or from its file.
  std::string_view BinaryRead() const { return data_.body_file ? data_.body_file->bytes() : std::string_view(data_.body); }
  int32_t TotalBytes() const { return static_cast<int32_t>(BinaryRead().size()); }

 private:
  Data data_;
  NameValues query_;
  NameValues form_;
};

class Response : public Object {
 public:
  explicit Response(const Request* request) : request_(request) {}

  // Text goes out in the code page; nothing is written after End.
  void Write(TextView t);
  void BinaryWrite(std::string_view bytes);
  void Clear() { body_.clear(); }
  // Marks the response finished: later writes are dropped. It does not
  // unwind the page; callers that stop the page throw RequestEnded.
  void End() { ended_ = true; }
  bool ended() const { return ended_; }
  // Sets status 302 and the Location header and ends the response.
  void Redirect(TextView url);

  void AddHeader(TextView name, TextView value);
  void ContentType(TextView t) { content_type_ = Text(t); }
  const Text& ContentType() const { return content_type_; }
  void Charset(TextView t) { charset_ = Text(t); }
  void CacheControl(TextView t) { cache_control_ = Text(t); }
  const Text& CacheControl() const { return cache_control_; }
  // Minutes from now after which the page expires (0 or less: already).
  void Expires(int32_t minutes);
  void ExpiresAbsolute(double ole_date);
  void Status(TextView status_line) { status_ = Text(status_line); }
  const Text& Status() const { return status_; }

  // The response's copy of a cookie. The first access of a cookie that the
  // request brought starts from the request's subkeys, so writing one subkey
  // keeps the others.
  Cookie& Cookies(TextView name);
  const std::map<Text, std::pair<Text, Cookie>>& cookies() const { return cookies_; }

  const std::string& body() const { return body_; }
  // The body handed over at the end of a request; the response is empty then.
  std::string TakeBody() { return std::move(body_); }
  const std::vector<std::pair<Text, Text>>& headers() const { return headers_; }
  // Headers that the host sends, in order: content type, cache control,
  // expiry and the added headers; Location for a redirect.
  std::vector<std::pair<std::string, std::string>> HeaderLines() const;

 private:
  const Request* request_;
  std::string body_;
  bool ended_ = false;
  Text status_ = u"200 OK";
  Text content_type_ = u"text/html";
  Text charset_;
  Text cache_control_;
  std::optional<double> expires_at_;
  std::vector<std::pair<Text, Text>> headers_;
  std::map<Text, std::pair<Text, Cookie>> cookies_;  // lower-case name -> (name, cookie)
};

// Shared store of named values: the application store and the sessions.
// Every single read or write is safe on its own.
class ValueStore : public Object {
 public:
  Variant Get(TextView name) const;  // Empty when absent
  bool Has(TextView name) const;
  void Set(TextView name, Variant value);
  void Remove(TextView name);
  void RemoveAll();
  std::vector<Text> Names() const;  // in the order first written
  int32_t Count() const;
  // True once a Set, or a Remove or RemoveAll that removed something, has
  // changed the store.
  bool written() const { return written_.load(std::memory_order_relaxed); }

 protected:
  void MarkWritten() { written_.store(true, std::memory_order_relaxed); }

 private:
  struct Entry {
    Text name;
    Variant value;
  };
  std::atomic<bool> written_{false};
  mutable std::shared_mutex mu_;
  std::vector<Entry> entries_;
  std::map<Text, size_t> index_;  // lower-case name -> position
};

class Application : public ValueStore {
 public:
  // The application lock: held by one page at a time between Lock and
  // Unlock; a page that ends holding it releases it.
  void Lock();
  void Unlock();

 private:
  std::recursive_mutex lock_;
};

// Releases the application lock if this thread's page still holds it.
void ReleaseApplicationLock();

// A visitor's session. The page host keeps a new session (and sends its
// cookie) only when the page used it: wrote to it (see ValueStore::written),
// set Timeout, or read SessionID, whose number a page may hand out (in a
// cookie, a form seal) and expect back.
class Session : public ValueStore {
 public:
  Session(Text id, int32_t number, int32_t timeout = 20)
      : id_(std::move(id)), number_(number), timeout_(timeout) {}
  // The number a page reads as the session id.
  int32_t SessionID() const {
    id_read_.store(true, std::memory_order_relaxed);
    return number_;
  }
  // The secret cookie value that ties a browser to this session.
  const Text& cookie_id() const { return id_; }
  // Minutes without a request after which the session ends. A page may
  // change it while the host reads it.
  int32_t Timeout() const { return timeout_.load(std::memory_order_relaxed); }
  void Timeout(int32_t minutes) {
    timeout_.store(minutes, std::memory_order_relaxed);
    MarkWritten();
  }
  // True when the page used the session so that it must outlive the request.
  bool used() const { return written() || id_read_.load(std::memory_order_relaxed); }
  // Asks the host to give the session a new cookie id when the page ends
  // (as after a sign-in): the items stay, the old id names no session any
  // more, and the new cookie is sent with the response.
  void RenewId() {
    renew_.store(true, std::memory_order_relaxed);
    MarkWritten();
  }

  // Marks the session as one that holds a signed-in member or manager. The
  // host's store drops such a session last, and never to make room for a
  // session that holds none; the time-out still ends it.
  void Keep(bool keep) { keep_.store(keep, std::memory_order_relaxed); }
  bool kept() const { return keep_.load(std::memory_order_relaxed); }

  double last_used = 0;  // OLE date of the last request; the host's, under its lock
  // Held by the host while a page of this session runs: the pages of one
  // visitor run one at a time, as the classic host ran them.
  std::mutex page_lock;

 private:
  friend class PageHost;  // changes id_ on renewal, under its session lock and page_lock

  Text id_;
  int32_t number_;
  std::atomic<int32_t> timeout_;
  mutable std::atomic<bool> id_read_{false};
  std::atomic<bool> renew_{false};
  std::atomic<bool> keep_{false};
};

// Creates library classes and outside components by name
// ("Zelkor_CMS_3.LIB_Tree", outside components under their own names).
using ObjectFactory = std::function<std::shared_ptr<Object>()>;
void RegisterClass(TextView name, ObjectFactory factory);
// nullptr when no class of that name is registered (names without case).
std::shared_ptr<Object> CreateRegistered(TextView name);

// An object created by name as the class T a caller needs; raises 438
// "Object doesn't support this property or method" when it is another.
template <typename T>
T& ObjectAs(const std::shared_ptr<Object>& object) {
  T* typed = dynamic_cast<T*>(object.get());
  if (typed == nullptr) throw ScriptError(kNotSupported);
  return *typed;
}

class Server : public Object {
 public:
  Server(ScriptingContext* context, Text physical_root, Text script_dir)
      : context_(context), physical_root_(std::move(physical_root)), script_dir_(std::move(script_dir)) {}

  // Maps a virtual path ("/x" from the site root, "x" from the script's
  // folder) to a disk path under the site's physical root. A disk path
  // comes back unchanged. Throws ScriptError for a path outside the root.
  Text MapPath(TextView path) const;
  Text URLEncode(TextView t) const { return UrlEncode(t); }
  Text HTMLEncode(TextView t) const;
  // Creates a registered object; one with page hooks gets OnStartPage now
  // and OnEndPage when the page ends. Throws ScriptError 429 for an unknown
  // name.
  std::shared_ptr<Object> CreateObject(TextView name);
  const Text& physical_root() const { return physical_root_; }

 private:
  ScriptingContext* context_;
  Text physical_root_;
  Text script_dir_;
};

// The page's scripting context: the five objects of one request.
class ScriptingContext : public Object {
 public:
  ScriptingContext(std::shared_ptr<host::Request> request, std::shared_ptr<host::Response> response,
                   std::shared_ptr<host::Server> server, std::shared_ptr<host::Session> session,
                   std::shared_ptr<host::Application> application)
      : request_(std::move(request)),
        response_(std::move(response)),
        server_(std::move(server)),
        session_(std::move(session)),
        application_(std::move(application)) {}

  const std::shared_ptr<host::Request>& Request() const { return request_; }
  const std::shared_ptr<host::Response>& Response() const { return response_; }
  const std::shared_ptr<host::Server>& Server() const { return server_; }
  const std::shared_ptr<host::Session>& Session() const { return session_; }
  const std::shared_ptr<host::Application>& Application() const { return application_; }

  // The host attaches the server object once the context exists (the server
  // creates objects that need the context).
  void AttachServer(std::shared_ptr<host::Server> server) { server_ = std::move(server); }

  // The virtual path of the site's configuration file as the page's
  // loader found it (after set_web moved the root or common folder); ""
  // until a loader ran. Components that read site settings look here.
  void SiteConfig(TextView virtual_path) { site_config_ = Text(virtual_path); }
  const Text& SiteConfig() const { return site_config_; }

  // Objects whose OnEndPage the host calls at page end, in creation order.
  void AddPageObject(std::shared_ptr<PageHooks> object) { page_objects_.push_back(std::move(object)); }
  // Runs OnEndPage of every page object once (the host does this at page end).
  void EndPageObjects();

  // Counts a post of the request's client address (REMOTE_ADDR) against
  // the host's bound on posts (PageHost::Options::max_posts_per_address).
  // False, counting nothing, once the address is past it; True when the
  // host attached no bound.
  bool TakePost();
  void AttachPostLimit(AddressLimit* limit) { post_limit_ = limit; }

 private:
  std::shared_ptr<host::Request> request_;
  std::shared_ptr<host::Response> response_;
  std::shared_ptr<host::Server> server_;
  AddressLimit* post_limit_ = nullptr;
  std::shared_ptr<host::Session> session_;
  std::shared_ptr<host::Application> application_;
  std::vector<std::shared_ptr<PageHooks>> page_objects_;
  Text site_config_;
};

}  // namespace zelkor::host
