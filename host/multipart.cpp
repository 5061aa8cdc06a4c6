#include "host/multipart.h"

#include <cstring>
#include <string>

namespace zelkor::host {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Walks the "; name=value" parameters after a header's first value. A
// quoted value ends at the next double quote (browsers do not escape the
// backslashes of a path).
template <typename Visit>
void ForEachParameter(std::string_view s, Visit visit) {
  size_t i = s.find(';');
  while (i != std::string_view::npos && i < s.size()) {
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t eq = s.find_first_of("=;", i);
    if (eq == std::string_view::npos || s[eq] == ';') {
      i = eq;
      continue;
    }
    const std::string_view name = TrimBlanks(s.substr(i, eq - i));
    size_t v = eq + 1;
    while (v < s.size() && (s[v] == ' ' || s[v] == '\t')) ++v;
    std::string_view value;
    if (v < s.size() && s[v] == '"') {
      const size_t close = s.find('"', v + 1);
      if (close == std::string_view::npos) {
        value = s.substr(v + 1);
        i = std::string_view::npos;
      } else {
        value = s.substr(v + 1, close - v - 1);
        i = s.find(';', close + 1);
      }
    } else {
      const size_t end = s.find(';', v);
      value = TrimBlanks(s.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v));
      i = end;
    }
    visit(name, value);
  }
}

const char* Find(const char* from, const char* end, std::string_view needle) {
  if (static_cast<size_t>(end - from) < needle.size()) return nullptr;
  return static_cast<const char*>(memmem(from, end - from, needle.data(), needle.size()));
}

// The next delimiter line: the delimiter followed by "--", or by blanks and
// CR LF. A look-alike followed by anything else belongs to the data. A
// delimiter cut off by the body's end counts, so that the caller reports
// the body as cut off.
const char* FindDelimiter(const char* from, const char* end, std::string_view delimiter) {
  for (;;) {
    const char* d = Find(from, end, delimiter);
    if (!d) return nullptr;
    const char* q = d + delimiter.size();
    if (end - q < 2) return d;
    if (q[0] == '-' && q[1] == '-') return d;
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    if (end - q < 2 || (q[0] == '\r' && q[1] == '\n')) return d;
    from = d + 1;
  }
}

// Reads one part's header block [begin, end) into part.
void ReadPartHeaders(std::string_view block, MultipartPart& part) {
  while (!block.empty()) {
    size_t eol = block.find("\r\n");
    const std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Disposition")) {
      ForEachParameter(value, [&](std::string_view n, std::string_view v) {
        if (EqualsNoCase(n, "name")) {
          part.name = v;
        } else if (EqualsNoCase(n, "filename")) {
          part.filename = v;
          part.has_filename = true;
        }
      });
    } else if (EqualsNoCase(name, "Content-Type")) {
      part.content_type = value;
    }
  }
}

}  // namespace

MultipartStatus MultipartBoundary(std::string_view content_type, std::string_view& boundary) {
  const size_t semi = content_type.find(';');
  const std::string_view type = TrimBlanks(content_type.substr(0, semi));
  if (!EqualsNoCase(type, "multipart/form-data")) return MultipartStatus::kNotMultipart;
  bool found = false;
  ForEachParameter(content_type, [&](std::string_view n, std::string_view v) {
    if (!found && EqualsNoCase(n, "boundary")) {
      boundary = v;
      found = true;
    }
  });
  if (!found || boundary.empty() || boundary.size() > 70) return MultipartStatus::kNoBoundary;
  return MultipartStatus::kOk;
}

MultipartStatus ParseMultipart(std::string_view content_type, std::string_view body,
                               std::vector<MultipartPart>& parts) {
  parts.clear();
  std::string_view boundary;
  if (const auto s = MultipartBoundary(content_type, boundary); s != MultipartStatus::kOk) return s;

  // "\r\n--boundary": every delimiter but a first one at the body's start.
  std::string delimiter = "\r\n--";
  delimiter.append(boundary);
  const std::string_view dash_boundary = std::string_view(delimiter).substr(2);

  const char* p = body.data();
  const char* const end = p + body.size();
  // The first boundary line: at the start, or after a preamble.
  if (body.substr(0, dash_boundary.size()) == dash_boundary) {
    p += dash_boundary.size();
  } else {
    const char* d = Find(p, end, delimiter);
    if (!d) return MultipartStatus::kTruncated;
    p = d + delimiter.size();
  }
  std::vector<MultipartPart> out;
  for (;;) {
    // After a boundary: "--" closes the body, otherwise padding and CR LF.
    if (end - p >= 2 && p[0] == '-' && p[1] == '-') break;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (end - p < 2) return MultipartStatus::kTruncated;
    if (p[0] != '\r' || p[1] != '\n') return MultipartStatus::kTruncated;
    p += 2;
    // The header block ends at an empty line (none at all is allowed).
    MultipartPart part;
    if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
      p += 2;
    } else {
      const char* limit = end - p > static_cast<ptrdiff_t>(kMaxPartHeader + 4) ? p + kMaxPartHeader + 4 : end;
      const char* blank = Find(p, limit, "\r\n\r\n");
      if (!blank) return limit == end ? MultipartStatus::kTruncated : MultipartStatus::kHeaderTooLarge;
      if (static_cast<size_t>(blank - p) > kMaxPartHeader) return MultipartStatus::kHeaderTooLarge;
      ReadPartHeaders(std::string_view(p, blank - p), part);
      p = blank + 4;
    }
    const char* d = FindDelimiter(p, end, delimiter);
    if (!d) return MultipartStatus::kTruncated;
    part.data = std::string_view(p, d - p);
    out.push_back(part);
    p = d + delimiter.size();
  }
  parts = std::move(out);
  return MultipartStatus::kOk;
}

const char* MultipartStatusText(MultipartStatus status) {
  switch (status) {
    case MultipartStatus::kOk: return "The request body was read";
    case MultipartStatus::kNotMultipart: return "The request body is not multipart/form-data";
    case MultipartStatus::kNoBoundary: return "The multipart/form-data content type names no usable boundary";
    case MultipartStatus::kTruncated: return "The request body ends before its closing boundary";
    case MultipartStatus::kHeaderTooLarge: return "A part header of the request body is longer than 8 KB";
  }
  return "";
}

}  // namespace zelkor::host
