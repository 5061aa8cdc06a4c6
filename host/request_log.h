// The server's log: a line for every answer with status 500 or more (the
// status, the method and address, and the error the page raised) and, when
// asked, one access line for every request.
//
//   host::RequestLog log(host::RequestLog::StandardError(), /*access=*/true);
//   log.Record("GET", "/news/list.asp", "page=2", "127.0.0.1", response);
//   // 2026-12-27 23:05:51 500 GET /news/list.asp?page=2 from 127.0.0.1: Run-time error '13': Type mismatch
//   // 2026-12-27 23:05:52 200 GET /index.asp from 127.0.0.1 5120 bytes
//
// Times come from the host clock. The request's bytes outside printable
// ASCII, and control characters of the error text, are written as %XX.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/page_host.h"

namespace zelkor::host {

class RequestLog {
 public:
  // Takes one line, without its line end. Called from several threads at
  // once: the writer must be safe for that.
  using Writer = std::function<void(std::string_view line)>;

  // A writer to standard error: one write call a line, so that lines of
  // threads do not mix.
  static Writer StandardError();

  // access: also a line for every answer below status 500.
  explicit RequestLog(Writer writer, bool access = false) : writer_(std::move(writer)), access_(access) {}

  // Writes the line of an answer to a request (method, path and query as
  // sent, the peer's address), if it has one.
  void Record(std::string_view method, std::string_view path, std::string_view query, std::string_view peer,
              const HostResponse& response) const;

  // The answer's line: "" when access lines are off and the status is
  // below 500. Empty request parts read "-".
  std::string Line(std::string_view method, std::string_view path, std::string_view query, std::string_view peer,
                   const HostResponse& response) const;

 private:
  Writer writer_;
  bool access_;
};

}  // namespace zelkor::host
