/*
 * Performs blocking GET and POST requests through libcurl. Open checks method and address without
 * touching the network and stores them; Send then builds a fresh curl handle, collects the reply
 * into body_ through Collect and records the status. Failures of either step surface as
 * ScriptError, and limits and timeouts come from one process-wide settings object read at each
 * Send.
 */
#include "host/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "host/errors.h"

namespace zelkor::host {
namespace {

// libcurl wants its global setup done before other use, and call_once keeps threads that open
// their first request together from running it twice.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Links Collect to Send for one transfer. body is borrowed and must outlive the transfer; over
// lets Send tell an oversized reply from other write errors.
struct Sink {
  std::string* body;
  size_t limit;
  bool over = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // libcurl delivers the reply in pieces, so the total is tested before each append. With a limit
  // of 100 and 90 bytes held, a piece of 20 is refused whole.
  if (sink->body->size() + n > sink->limit) {
    sink->over = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

HttpClientSettings& HttpClientOptions() {
  static HttpClientSettings settings;
  return settings;
}

void HttpRequest::Open(TextView method, TextView url) {
  // Cleared before any check, so an Open that throws leaves the request closed instead of ready to
  // send to the previous address.
  opened_ = false;
  status_ = 0;
  body_.clear();
  const Text m = UCase(method);
  if (m != u"GET" && m != u"POST") throw ScriptError(kHttpOpenError, u"The method is not supported");
  GlobalInit();
  const std::string u = ToUtf8(url);
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || u.find('\0') != std::string::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, u.c_str(), 0) != CURLUE_OK) {
    throw ScriptError(kHttpOpenError, u"The address is not valid");
  }
  char* scheme = nullptr;
  char* hostname = nullptr;
  const bool have = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(parsed.get(), CURLUPART_HOST, &hostname, 0) == CURLUE_OK;
  const std::string s = scheme != nullptr ? scheme : "";
  const bool has_host = hostname != nullptr && hostname[0] != '\0';
  curl_free(scheme);
  curl_free(hostname);
  if (!have || !has_host || (s != "http" && s != "https")) {
    throw ScriptError(kHttpOpenError, u"The address is not an http or https address");
  }
  method_ = ToUtf8(m);
  url_ = u;
  opened_ = true;
}

void HttpRequest::Send(TextView body) {
  if (!opened_) throw ScriptError(kHttpOpenError, u"The request is not open");
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) throw ScriptError(kHttpSendError, u"The request could not be made");
  const HttpClientSettings& settings = HttpClientOptions();
  body_.clear();
  status_ = 0;
  Sink sink{&body_, settings.max_reply_bytes};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  // libcurl does not copy CURLOPT_POSTFIELDS, so payload has to live until the transfer is over. A
  // GET ignores the body argument.
  const std::string payload = method_ == "POST" ? ToUtf8(body) : std::string();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for timeouts, which would disturb other threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout_ms));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout_ms));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (method_ == "POST") {
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: text/xml; charset=UTF-8");
    // An empty value removes the Expect header, so a larger POST does not wait for the server's
    // interim answer.
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Part of the reply may have arrived; it is dropped so that a failed Send exposes no partial
    // body.
    body_.clear();
    if (sink.over) throw ScriptError(kHttpSendError, u"The reply is larger than the limit");
    throw ScriptError(kHttpSendError, FromUtf8(curl_easy_strerror(rc)));
  }
  long code = 0;
  // An HTTP error such as 404 is no transfer failure: it ends up here as the status, with its body
  // kept.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  status_ = static_cast<int32_t>(code);
}

}  // namespace zelkor::host
