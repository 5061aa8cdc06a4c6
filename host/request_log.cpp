/*
 * Builds one text line per request and hands it to the writer. A status of 500 or more is logged
 * with its error text whatever access_ says; other responses are logged only when access_ is set,
 * with their body size. Line() returns an empty string for a request that is not to be logged, and
 * Record() then leaves the writer alone. Request fields and error texts pass through AppendSafe,
 * so a CR LF in a query appears as %0D%0A and cannot start another log line.
 */
#include "host/request_log.h"

#include <unistd.h>

#include <cstdio>

#include "host/clock.h"
#include "host/datetime.h"
#include "host/errors.h"

namespace zelkor::host {

namespace {

// Printable ASCII as it is (and, with utf8, the bytes of characters
// beyond ASCII); every other byte as %XX.
void AppendSafe(std::string& out, std::string_view bytes, bool utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    // char may be signed; without the cast, a byte above 0x7F could give a negative index into
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 0x20 && c < 0x7F) || (utf8 && c >= 0x80)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::string TimeNow() {
  DateParts p;
  try {
    p = SplitDate(Now());
  } catch (const ScriptError&) {
    // A clock or date error costs only the time, not the whole log line.
    return "-";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

}  // namespace

RequestLog::Writer RequestLog::StandardError() {
  return [](std::string_view line) {
    std::string out(line);
    out += '\n';
    // One write: lines of several threads stay whole.
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
      // A partial write continues with the rest; a failed one drops what is left of the line.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  };
}

std::string RequestLog::Line(std::string_view method, std::string_view path, std::string_view query,
                             std::string_view peer, const HostResponse& response) const {
  const bool failed = response.status >= 500;
  if (!failed && !access_) return std::string();
  // An empty field becomes "-", so the fields keep their places: after the time, "200 GET /a from
  // - 12 bytes".
  auto part = [](std::string_view s) { return s.empty() ? std::string_view("-") : s; };
  std::string line = TimeNow() + " " + std::to_string(response.status) + " ";
  AppendSafe(line, part(method), false);
  line += ' ';
  AppendSafe(line, part(path), false);
  if (!query.empty()) {
    line += '?';
    AppendSafe(line, query, false);
  }
  line += " from ";
  AppendSafe(line, part(peer), false);
  if (failed) {
    line += ": ";
    // The reason stands in when there is no error text. Bytes beyond ASCII are kept here, so
    // messages in other scripts stay readable.
    AppendSafe(line, response.error.empty() ? part(response.reason) : std::string_view(response.error), true);
  } else {
    line += " " + std::to_string(response.body.size()) + " bytes";
  }
  return line;
}

void RequestLog::Record(std::string_view method, std::string_view path, std::string_view query,
                        std::string_view peer, const HostResponse& response) const {
  if (!writer_) return;
  const std::string line = Line(method, path, query, peer, response);
  if (!line.empty()) writer_(line);
}

}  // namespace zelkor::host
