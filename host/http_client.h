// One synchronous HTTP request to a peer site: method, address and text
// body out; status and body bytes back.
//
//   host::HttpRequest r;
//   r.Open(u"POST", u"http://127.0.0.1:8080/interface/wsap.asp");  // raises on a bad address
//   r.Send(u"<?xml ...");                                        // raises when it fails
//   r.status();   // 200
//   r.body();     // the reply's bytes
//
// Only http and https are spoken, on redirects too (at most 5); https
// certificates are checked. A text body goes out as UTF-8, typed as XML
// text. The connect and total time-outs and the largest reply are the
// host's settings (HttpClientSettings); a peer that passes one of them ends
// the send with an error, as a broken connection does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/text.h"

namespace zelkor::host {

struct HttpClientSettings {
  int32_t connect_timeout_ms = 10000;
  int32_t total_timeout_ms = 30000;
  size_t max_reply_bytes = 8 * 1024 * 1024;
};

// The process's settings (read at each Send; set them before pages run).
HttpClientSettings& HttpClientOptions();

// Error numbers a request raises (ScriptError); the description names the
// cause without the address's user or password parts.
inline constexpr int32_t kHttpOpenError = 4001;  // method or address cannot be used
inline constexpr int32_t kHttpSendError = 4002;  // no connection, time-out, broken transfer

class HttpRequest {
 public:
  // Takes the method (GET or POST, any letter case) and the address.
  // Raises kHttpOpenError for another method or for an address that is not
  // an absolute http or https URL with a host.
  void Open(TextView method, TextView url);
  // Sends the request (the body only with POST) and waits for the reply.
  // Raises kHttpSendError when no reply arrives (no connection, unknown
  // name, certificate refused, time-out, too many redirects, a reply over
  // the size limit, a broken transfer) and kHttpOpenError before Open.
  void Send(TextView body = TextView());

  // The reply's HTTP status (0 before a reply).
  int32_t status() const { return status_; }
  // The reply's body bytes.
  const std::string& body() const { return body_; }

 private:
  std::string method_;
  std::string url_;
  bool opened_ = false;
  int32_t status_ = 0;
  std::string body_;
};

}  // namespace zelkor::host
