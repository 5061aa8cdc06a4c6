#include "host/text.h"

#include <algorithm>

namespace zelkor::host {

Text FromUtf8(std::string_view s) {
  Text out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      len = 4;
    }
    if (len > 1) {
      if (i + len > n) {
        len = 1;
      } else {
        uint32_t v = c & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          const auto cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) { ok = false; break; }
          v = (v << 6) | (cc & 0x3F);
        }
        const bool overlong = (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
        if (ok && !overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
        } else {
          len = 1;
        }
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string ToUtf8(TextView t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t cp = t[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

Text Left(TextView t, int32_t n) {
  if (n <= 0) return Text();
  return Text(t.substr(0, static_cast<size_t>(n)));
}

Text Right(TextView t, int32_t n) {
  if (n <= 0) return Text();
  if (static_cast<size_t>(n) >= t.size()) return Text(t);
  return Text(t.substr(t.size() - static_cast<size_t>(n)));
}

Text Mid(TextView t, int32_t start) {
  if (start < 1 || static_cast<size_t>(start) > t.size()) return Text();
  return Text(t.substr(static_cast<size_t>(start - 1)));
}

Text Mid(TextView t, int32_t start, int32_t length) {
  if (start < 1 || length <= 0 || static_cast<size_t>(start) > t.size()) return Text();
  return Text(t.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
}

namespace {

bool EqualAt(TextView t, size_t pos, TextView find, CompareMode mode) {
  if (pos + find.size() > t.size()) return false;
  if (mode == BinaryCompare) return t.compare(pos, find.size(), find) == 0;
  for (size_t k = 0; k < find.size(); ++k) {
    if (LowerChar(t[pos + k]) != LowerChar(find[k])) return false;
  }
  return true;
}

size_t FindFrom(TextView t, TextView find, size_t from, CompareMode mode) {
  if (mode == BinaryCompare) return t.find(find, from);
  if (find.empty()) return from <= t.size() ? from : TextView::npos;
  if (find.size() > t.size()) return TextView::npos;
  const char16_t first = LowerChar(find[0]);
  for (size_t i = from; i + find.size() <= t.size(); ++i) {
    if (LowerChar(t[i]) == first && EqualAt(t, i, find, mode)) return i;
  }
  return TextView::npos;
}

}  // namespace

int32_t InStr(TextView t, TextView find, CompareMode mode) { return InStr(1, t, find, mode); }

int32_t InStr(int32_t start, TextView t, TextView find, CompareMode mode) {
  if (start < 1) start = 1;
  if (static_cast<size_t>(start) > t.size() + 1) return 0;
  if (find.empty()) return start;
  const size_t pos = FindFrom(t, find, static_cast<size_t>(start - 1), mode);
  return pos == TextView::npos ? 0 : static_cast<int32_t>(pos + 1);
}

int32_t InStrRev(TextView t, TextView find, int32_t start, CompareMode mode) {
  if (start == -1) start = static_cast<int32_t>(t.size());
  if (start < 1 && !t.empty()) return 0;
  if (static_cast<size_t>(start) > t.size()) return 0;
  if (find.empty()) return start;
  if (find.size() > static_cast<size_t>(start)) return 0;
  for (size_t i = static_cast<size_t>(start) - find.size() + 1; i-- > 0;) {
    if (EqualAt(t, i, find, mode)) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

Text Replace(TextView t, TextView find, TextView with, CompareMode mode) {
  if (find.empty() || t.empty()) return Text(t);
  Text out;
  out.reserve(t.size());
  size_t from = 0;
  for (;;) {
    const size_t pos = FindFrom(t, find, from, mode);
    if (pos == TextView::npos) break;
    out.append(t.substr(from, pos - from));
    out.append(with);
    from = pos + find.size();
  }
  out.append(t.substr(from));
  return out;
}

std::vector<Text> Split(TextView t, TextView delimiter, CompareMode mode) {
  std::vector<Text> parts;
  if (t.empty()) return parts;
  if (delimiter.empty()) {
    parts.emplace_back(t);
    return parts;
  }
  size_t from = 0;
  for (;;) {
    const size_t pos = FindFrom(t, delimiter, from, mode);
    if (pos == TextView::npos) break;
    parts.emplace_back(t.substr(from, pos - from));
    from = pos + delimiter.size();
  }
  parts.emplace_back(t.substr(from));
  return parts;
}

Text Join(const std::vector<Text>& parts, TextView delimiter) {
  Text out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(delimiter);
    out.append(parts[i]);
  }
  return out;
}

Text LTrim(TextView t) {
  size_t b = 0;
  while (b < t.size() && t[b] == u' ') ++b;
  return Text(t.substr(b));
}

Text RTrim(TextView t) {
  size_t e = t.size();
  while (e > 0 && t[e - 1] == u' ') --e;
  return Text(t.substr(0, e));
}

Text Trim(TextView t) {
  size_t b = 0;
  size_t e = t.size();
  while (b < e && t[b] == u' ') ++b;
  while (e > b && t[e - 1] == u' ') --e;
  return Text(t.substr(b, e - b));
}

Text LCase(TextView t) {
  Text out(t);
  for (auto& c : out) c = LowerChar(c);
  return out;
}

Text UCase(TextView t) {
  Text out(t);
  for (auto& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return out;
}

int32_t StrComp(TextView a, TextView b, CompareMode mode) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (mode == TextCompare) {
      x = LowerChar(x);
      y = LowerChar(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(TextView a, TextView b) {
  return a.size() == b.size() && EqualAt(a, 0, b, TextCompare);
}

bool StartsWith(TextView t, TextView prefix, CompareMode mode) { return EqualAt(t, 0, prefix, mode); }

bool EndsWith(TextView t, TextView suffix, CompareMode mode) {
  return suffix.size() <= t.size() && EqualAt(t, t.size() - suffix.size(), suffix, mode);
}

Text Space(int32_t n) { return n > 0 ? Text(static_cast<size_t>(n), u' ') : Text(); }

Text String(int32_t n, char16_t c) { return n > 0 ? Text(static_cast<size_t>(n), c) : Text(); }

Text StrReverse(TextView t) { return Text(t.rbegin(), t.rend()); }

TextView TrimWhite(TextView t) {
  auto white = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t b = 0;
  size_t e = t.size();
  while (b < e && white(t[b])) ++b;
  while (e > b && white(t[e - 1])) --e;
  return t.substr(b, e - b);
}

int32_t HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

Text NumText(int64_t n) {
  const std::string s = std::to_string(n);
  return Text(s.begin(), s.end());
}

}  // namespace zelkor::host
