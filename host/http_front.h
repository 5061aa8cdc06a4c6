// The parts of the HTTP front that need no socket: reading a request head
// strictly (RFC 9112), checking a Host, finding a static file, and the page
// threads with the rules of which page runs when. Used by http_server.cpp;
// no third-party header here.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/page_host.h"

namespace zelkor::host::front {

// Head limits that real browsers fit.
constexpr size_t kMaxHeadBytes = 64 * 1024;  // the head without its Cookie fields
constexpr size_t kMaxCookies = 180;
constexpr size_t kMaxCookieBytes = 4096;  // one name=value
// The most head bytes read before the head has ended: a head at every limit.
constexpr size_t kMaxRawHead = kMaxHeadBytes + kMaxCookies * (kMaxCookieBytes + 2) + 16 * 1024;
// The longest request target; a longer one answers 414.
constexpr size_t kMaxTargetBytes = 32 * 1024;

struct RequestHead {
  std::string method;
  std::string target;  // as sent
  int minor = 1;       // HTTP/1.minor; a later minor version reads as 1
  std::vector<std::pair<std::string, std::string>> fields;  // names as sent, values without surrounding blanks
};

// How far a head has arrived in `bytes` (scanning from `from`, where the
// previous call stopped): kMore, kBad (a CR without LF or a LF without CR),
// or kDone with `end` set past the blank line that ends the head.
enum class HeadScan { kMore, kBad, kDone };
HeadScan ScanHead(std::string_view bytes, size_t& from, size_t& end);

// Parses a whole head (request line, fields and the final CRLF CRLF) and
// checks what RFC 9112 asks of a request's framing. 0 when it may be
// served, else the status to refuse it with: 400 (malformed, obs-fold,
// blank before a colon, Content-Length with Transfer-Encoding, differing or
// bad Content-Lengths, a bad target, no or several Host fields in
// HTTP/1.1), 414 (a target over kMaxTargetBytes), 431 (over the head or
// cookie limits), 501 (a Transfer-Encoding other than "chunked"), 505 (not
// HTTP/1.x).
int ParseHead(std::string_view head, RequestHead& out);

// The value of the only field of that name (without letter case); false
// when there is none.
bool FindField(const RequestHead& head, std::string_view name, std::string& value);

// The body length a valid head declares (0 without Content-Length); false
// for a chunked body.
bool DeclaredLength(const RequestHead& head, uint64_t& length);

// Checks a Host value (or an absolute target's authority): true when it is
// a valid host[:port] (reg-name, IPv4 or [IPv6], port 1..65535); `name` is
// the host part in lower case.
bool ParseHostValue(std::string_view value, std::string& name);

// ---- static files ----

// The folder's default pages and documents, in the order they are tried.
extern const char16_t* const kDefaultPages[2];
extern const char16_t* const kDefaultFiles[3];

// Percent-decodes a path as sent: UTF-8 when the bytes are valid UTF-8,
// else in the code page.
Text DecodeFilePath(std::string_view raw);

// True when no segment of the path starts with "." and the first is not
// "common".
bool PathSegmentsAreServable(TextView path);

// The disk file of a decoded virtual path when it may be served: the
// path's rules hold, the file exists and its real path (links resolved)
// lies inside the site folder, outside its common directory, and passes the
// rules too. "" else.
Text StaticFileOf(const Text& root, TextView virtual_path);

// Fills res with the file's bytes and type; false when it is not served.
bool ServeStaticFile(const Text& root, TextView virtual_path, HostResponse& res);

// True when the decoded path names a folder of the site that may be served
// (for the redirect to "path/").
bool IsServableFolder(const Text& root, TextView virtual_path);

// The Location of the redirect from a folder named without its "/": every
// "\" read as "/", one leading "/" only, so that it never names another
// host.
std::string FolderLocation(std::string_view raw_path, std::string_view query, bool has_query);

// ---- request bodies ----

// The request body bytes held in memory, for the whole server and for each
// client address, against their budgets.
class BodyBudget {
 public:
  BodyBudget(size_t total, size_t per_address) : total_(total), per_address_(per_address) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Charges bytes to the address; false, charging nothing, when the server
  // or the address would pass its budget.
  bool Take(const std::string& address, size_t bytes);
  // Returns bytes taken before.
  void Give(const std::string& address, size_t bytes);
  size_t used() const;

 private:
  const size_t total_;
  const size_t per_address_;
  mutable std::mutex mu_;
  size_t used_ = 0;
  std::unordered_map<std::string, size_t> addresses_;
};

// ---- page threads ----

// An elastic pool of threads for pages: a job runs on an idle thread, or on
// a new one while there are fewer than `max_threads`, else waits its turn.
// A thread idle for `idle_time` ends.
class PageThreads {
 public:
  PageThreads(int max_threads, std::chrono::milliseconds idle_time);
  ~PageThreads();  // Shutdown()
  PageThreads(const PageThreads&) = delete;
  PageThreads& operator=(const PageThreads&) = delete;

  // Queues a job; dropped once Shutdown has begun.
  void Submit(std::function<void()> job);
  // Drops the jobs not yet begun, waits for those under way and joins the
  // threads.
  void Shutdown();
  int threads() const;

 private:
  void Loop();
  // Joins threads that have ended; mu_ held.
  void JoinFinished();

  const int max_threads_;
  const std::chrono::milliseconds idle_time_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  int idle_ = 0;
  bool stop_ = false;
};

// Which page runs when. At most `max_pages_per_address` pages of one client
// address run or wait for a page thread at once; its further pages wait here
// without a thread. Pages that name one session run one after another (the
// page host locks the session), so one whose session is busy waits in the
// session's queue, holding no thread, and runs after those before it on the
// thread that ran them. Connections per address are counted here as well.
class PageAdmission {
 public:
  PageAdmission(PageThreads& threads, int max_connections_per_address, int max_pages_per_address);
  PageAdmission(const PageAdmission&) = delete;
  PageAdmission& operator=(const PageAdmission&) = delete;

  // A new connection from an address; false when it has its share already.
  bool AddConnection(const std::string& address);
  void RemoveConnection(const std::string& address);

  // Runs a page job of an address; `session` is the session cookie its
  // request names, "" for none.
  void Run(const std::string& address, std::string session, std::function<void()> job);

  // No waiting page starts any more; the jobs are dropped once Drop is
  // called (after the page threads have shut down).
  void Stop();
  void Drop();

 private:
  struct Job {
    std::string session;
    std::function<void()> run;
  };
  struct Address {
    int connections = 0;
    int pages = 0;           // running, or waiting for a thread or their session
    std::deque<Job> waiting;  // pages waiting for a place
  };

  void Dispatch(const std::string& address, Job job);
  void RunChain(const std::string& address, Job job);
  // A finished page's place goes to the address's next waiting page.
  void Release(const std::string& address);

  PageThreads& threads_;
  const int max_connections_;
  const int max_pages_;
  std::atomic<bool> stop_{false};
  std::mutex addresses_mu_;
  std::unordered_map<std::string, Address> addresses_;
  // Sessions with a page running: the pages queued behind it.
  std::mutex sessions_mu_;
  std::unordered_map<std::string, std::deque<std::function<void()>>> sessions_;
};

}  // namespace zelkor::host::front
