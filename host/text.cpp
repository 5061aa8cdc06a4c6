/*
 * Converts between UTF-8 and UTF-16 text and provides the string functions built on it: slicing,
 * searching, replacing, comparing, hashing and HTML coding. Searches inside work with positions
 * from 0 and npos; the InStr functions turn these into positions from 1, with 0 for no match.
 * Binary searches go through FindText to FindChar, which picks between a vector scan and memchr,
 * while searches without case compare folded units. Case folding goes through LowerChar in
 * comparisons and in TextHashNoCase alike, so texts that are equal without case also hash alike.
 * The functions keep no state except the seed of that hash.
 */
#include "host/text.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelkor::host {

// Malformed input does not fail: each byte that starts no valid sequence becomes U+FFFD, and
// decoding goes on at the next byte.
Text FromUtf8(std::string_view s) {
  Text out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // These defaults stand for a bad lead byte: a stray continuation byte, 0xC0, 0xC1, or anything
    // above 0xF4.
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
      // A sequence cut off by the end of the input counts as one bad byte.
      if (i + len > n) {
        len = 1;
      } else {
        // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        uint32_t v = c & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          const auto cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) { ok = false; break; }
          v = (v << 6) | (cc & 0x3F);
        }
        // Overlong forms of two bytes were already excluded by the 0xC2 bound on the lead byte.
        const bool overlong = (len == 3 && v < 0x800) || (len == 4 && v < 0x10000);
        if (ok && !overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
        } else {
          // Only the lead byte is given up, so a valid character right after it survives: E4 B8 41
          // gives U+FFFD, U+FFFD and "A".
          len = 1;
        }
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into the pair D83D DE00.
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

// A surrogate without its partner is written as U+FFFD, so the output is valid UTF-8 whatever the
// input holds.
std::string ToUtf8(TextView t) {
  std::string out;
  // Exact for ASCII only; other text makes the string grow.
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t cp = t[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      // Joins the pair and skips its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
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

// A count beyond the length gives the whole text, because substr stops at the end.
Text Left(TextView t, int32_t n) {
  if (n <= 0) return Text();
  return Text(t.substr(0, static_cast<size_t>(n)));
}

Text Right(TextView t, int32_t n) {
  if (n <= 0) return Text();
  // Without this test the subtraction below would wrap around for a count above the length.
  if (static_cast<size_t>(n) >= t.size()) return Text(t);
  return Text(t.substr(t.size() - static_cast<size_t>(n)));
}

Text Mid(TextView t, int32_t start) {
  if (start < 1 || static_cast<size_t>(start) > t.size()) return Text();
  return Text(t.substr(static_cast<size_t>(start - 1)));
}

// Positions count from 1, and a length past the end is cut: from "abcdef", start 3 and length 2
// give "cd". A start below 1 or past the end gives an empty text.
Text Mid(TextView t, int32_t start, int32_t length) {
  if (start < 1 || length <= 0 || static_cast<size_t>(start) > t.size()) return Text();
  return Text(t.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
}

namespace {

// Position of the first unit of t at or after from that is one of the N
// (1 to 4) units of set; npos when there is none. Eight units a step where
// SSE2 is at hand (every x86-64), one at a time elsewhere.
template <size_t N>
size_t ScanAny(TextView t, size_t from, const char16_t* set) {
  size_t i = from;
#if defined(__SSE2__)
  __m128i want[N];
  for (size_t k = 0; k < N; ++k) want[k] = _mm_set1_epi16(static_cast<short>(set[k]));
  // Steps only while eight whole units remain, so no load reads past the text. The loads need no
  // alignment.
  for (; i + 8 <= t.size(); i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    __m128i hit = _mm_cmpeq_epi16(x, want[0]);
    for (size_t k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(x, want[k]));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    // The mask has two bits per unit: a match in unit 3 sets bits 6 and 7, and 6 / 2 is 3. The
    // lowest set bit belongs to the first match.
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask)) / 2;
  }
#endif
  // Handles the last units, fewer than eight after the vector steps. With from past the end
  // neither loop runs.
  for (; i < t.size(); ++i) {
    for (size_t k = 0; k < N; ++k) {
      if (t[i] == set[k]) return i;
    }
  }
  return TextView::npos;
}

}  // namespace

size_t FindChar(TextView t, char16_t c, size_t from) {
  // Below this many units the scan above is cheaper than a call of memchr.
  constexpr size_t kShort = 64;
  // Must come before the subtraction in the next test, which would wrap around.
  if (from >= t.size()) return TextView::npos;
  // On a big-endian machine the low byte would stand at the odd offset, so the memchr way is kept
  // to little-endian ones.
  if (std::endian::native != std::endian::little || t.size() - from < kShort) return ScanAny<1>(t, from, &c);
  // memchr finds the low byte of c; a unit equal to c holds it at an even
  // offset. Any other hit (the high byte of a unit, or a unit that only
  // shares the low byte) is a stray: the units after it are scanned
  // without memchr for a while, so that a text full of strays (CJK text
  // when c is a letter) costs about what the plain scan costs.
  constexpr size_t kAfterStray = 32;
  const char* base = reinterpret_cast<const char*>(t.data());
  const int low = c & 0xFF;
  size_t at = from;  // the next unit to look at
  while (at < t.size()) {
    // A search for "A" (0x41) also stops at U+4100, whose high byte is 0x41. No match is skipped,
    // since an earlier unit equal to c would have been hit first.
    const void* hit = std::memchr(base + at * 2, low, (t.size() - at) * 2);
    if (hit == nullptr) return TextView::npos;
    const size_t unit = static_cast<size_t>(static_cast<const char*>(hit) - base) / 2;
    if (t[unit] == c) return unit;
    const size_t end = std::min(t.size(), unit + 1 + kAfterStray);
    // Cutting only the end keeps positions relative to t, so the result needs no correction.
    const size_t found = ScanAny<1>(t.substr(0, end), unit + 1, &c);
    if (found != TextView::npos) return found;
    at = end;
  }
  return TextView::npos;
}

// Sets of one to four characters use the scan. Empty or larger sets, and a start past the end, are
// left to the standard search.
size_t FindFirstOf(TextView t, TextView chars, size_t from) {
  switch (from < t.size() ? chars.size() : 0) {
    case 1: return ScanAny<1>(t, from, chars.data());
    case 2: return ScanAny<2>(t, from, chars.data());
    case 3: return ScanAny<3>(t, from, chars.data());
    case 4: return ScanAny<4>(t, from, chars.data());
    default: return t.find_first_of(chars, from);
  }
}

size_t FindText(TextView t, TextView find, size_t from) {
  if (find.size() <= 1) {
    // An empty search text matches at from itself, the end of the text included.
    if (find.empty()) return from <= t.size() ? from : TextView::npos;
    return FindChar(t, find[0], from);
  }
  // Keeps the length of starts below from wrapping around.
  if (find.size() > t.size()) return TextView::npos;
  // Candidates are the places of the first character where find still fits.
  const TextView starts = t.substr(0, t.size() - find.size() + 1);
  const TextView rest = find.substr(1);
  // A failed candidate moves on by one unit, so overlapping beginnings are tried: "aab" in "aaab"
  // fails at 0 and is found at 1.
  for (size_t p = from; (p = FindChar(starts, find[0], p)) != TextView::npos; ++p) {
    // A short rest is compared in place; a call of memcmp costs more.
    if (rest.size() <= 8 ? t.substr(p + 1, rest.size()) == rest
                         : std::memcmp(t.data() + p + 1, rest.data(), rest.size() * sizeof(char16_t)) == 0) {
      return p;
    }
  }
  return TextView::npos;
}

namespace {

// False when find would run past the end, so callers may pass any position within the text.
bool EqualAt(TextView t, size_t pos, TextView find, CompareMode mode) {
  if (pos + find.size() > t.size()) return false;
  if (mode == BinaryCompare) return t.compare(pos, find.size(), find) == 0;
  for (size_t k = 0; k < find.size(); ++k) {
    if (LowerChar(t[pos + k]) != LowerChar(find[k])) return false;
  }
  return true;
}

bool IsAsciiLetter(char16_t c) { return LowerChar(c) >= u'a' && LowerChar(c) <= u'z'; }

// The counterpart of FindText for both compare modes, with the same answers for an empty or too
// long search text.
size_t FindFrom(TextView t, TextView find, size_t from, CompareMode mode) {
  if (mode == BinaryCompare) return FindText(t, find, from);
  if (find.empty()) return from <= t.size() ? from : TextView::npos;
  if (find.size() > t.size()) return TextView::npos;
  const TextView starts = t.substr(0, t.size() - find.size() + 1);
  // A first character without letter case is found as itself.
  if (!IsAsciiLetter(find[0])) {
    for (size_t p = from; (p = FindChar(starts, find[0], p)) != TextView::npos; ++p) {
      if (EqualAt(t, p, find, mode)) return p;
    }
    return TextView::npos;
  }
  const char16_t first = LowerChar(find[0]);
  // A letter may stand in either case, so each unit is folded and compared. The bound on starts
  // leaves room for all of find.
  for (size_t i = from; i < starts.size(); ++i) {
    if (LowerChar(t[i]) == first && EqualAt(t, i, find, mode)) return i;
  }
  return TextView::npos;
}

}  // namespace

int32_t InStr(TextView t, TextView find, CompareMode mode) { return InStr(1, t, find, mode); }

int32_t InStr(int32_t start, TextView t, TextView find, CompareMode mode) {
  if (start < 1) start = 1;
  // A start one past the end is still allowed; there only an empty search text matches.
  if (static_cast<size_t>(start) > t.size() + 1) return 0;
  if (find.empty()) return start;
  const size_t pos = FindFrom(t, find, static_cast<size_t>(start - 1), mode);
  // Turns the position into one that counts from 1: "bc" in "abcabc" from start 3 is found at 4,
  // so the answer is 5.
  return pos == TextView::npos ? 0 : static_cast<int32_t>(pos + 1);
}

// Finds the last match that ends at or before start; -1 means the end of the text. For "bc" in
// "abcabc" with start 5 the match at the end does not fit, and the answer is 2.
int32_t InStrRev(TextView t, TextView find, int32_t start, CompareMode mode) {
  if (start == -1) start = static_cast<int32_t>(t.size());
  if (start < 1 && !t.empty()) return 0;
  if (static_cast<size_t>(start) > t.size()) return 0;
  if (find.empty()) return start;
  if (find.size() > static_cast<size_t>(start)) return 0;
  // The first place tried is start minus the length of find. The test before the decrement lets
  // the unsigned index reach 0 and stop.
  for (size_t i = static_cast<size_t>(start) - find.size() + 1; i-- > 0;) {
    if (EqualAt(t, i, find, mode)) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

// Matches are taken from the left without overlap, and inserted text is not searched again:
// replacing "aa" by "b" in "aaa" gives "ba".
Text Replace(TextView t, TextView find, TextView with, CompareMode mode) {
  if (find.empty() || t.empty()) return Text(t);
  // The places first, so that the result is sized once.
  std::vector<size_t> places;
  for (size_t pos = FindFrom(t, find, 0, mode); pos != TextView::npos; pos = FindFrom(t, find, pos + find.size(), mode)) {
    places.push_back(pos);
  }
  if (places.empty()) return Text(t);
  Text out;
  // The exact final size. Matches do not overlap, so the subtraction cannot go below zero.
  out.reserve(t.size() - places.size() * find.size() + places.size() * with.size());
  size_t from = 0;
  for (const size_t pos : places) {
    out.append(t.substr(from, pos - from));
    out.append(with);
    from = pos + find.size();
  }
  out.append(t.substr(from));
  return out;
}

void ReplaceInPlace(Text& t, TextView find, TextView with) {
  if (find.empty()) return;
  const size_t first = FindText(t, find, 0);
  if (first == TextView::npos) return;
  // One place, the common case: the tail moves, nothing is copied.
  if (FindText(t, find, first + find.size()) == TextView::npos) {
    t.replace(first, find.size(), with);
    return;
  }
  t = Replace(t, find, with);
}

// An empty text gives no parts at all, while an empty delimiter gives the whole text as one part.
// Callers must check the count before they index.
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
  // What follows the last delimiter is a part even when it is empty: "a,,b," gives "a", "", "b"
  // and "".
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

// Removes only the blank U+0020, as RTrim and Trim do; tabs and line ends stay. TrimWhite takes
// those too.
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

// Changes only a to z; other letters keep their case.
Text UCase(TextView t) {
  Text out(t);
  for (auto& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return out;
}

// Orders by the value of the code units, not by a language's rules. When one text begins the
// other, the shorter comes first.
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
  // With equal lengths, a match at position 0 covers both texts whole.
  return a.size() == b.size() && EqualAt(a, 0, b, TextCompare);
}

bool StartsWith(TextView t, TextView prefix, CompareMode mode) { return EqualAt(t, 0, prefix, mode); }

bool EndsWith(TextView t, TextView suffix, CompareMode mode) {
  // The length test comes first because the subtraction would wrap around for a suffix longer than
  // the text.
  return suffix.size() <= t.size() && EqualAt(t, t.size() - suffix.size(), suffix, mode);
}

Text Space(int32_t n) { return n > 0 ? Text(static_cast<size_t>(n), u' ') : Text(); }

Text String(int32_t n, char16_t c) { return n > 0 ? Text(static_cast<size_t>(n), c) : Text(); }

Text StrReverse(TextView t) { return Text(t.rbegin(), t.rend()); }

// Returns a part of t rather than a copy, so the result is good only as long as the text behind t.
TextView TrimWhite(TextView t) {
  auto white = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t b = 0;
  size_t e = t.size();
  while (b < e && white(t[b])) ++b;
  while (e > b && white(t[e - 1])) --e;
  return t.substr(b, e - b);
}

// Gives 0 to 15, or -1 for a character that is no hex digit.
int32_t HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

size_t TextHash::operator()(TextView t) const noexcept {
  // Eight code units a step, in two independent lanes of four multiplied
  // in; a text of eight or more units ends with its last eight (which may
  // overlap the step before), a shorter one is packed unit by unit. The
  // final steps fold the high bits into the low ones that a table's bucket
  // index uses.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  constexpr uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;
  // The length goes into the start value, so a short text and the same text with zero units
  // appended begin differently although they are packed alike.
  uint64_t a = 0xCBF29CE484222325ull ^ t.size();
  uint64_t b = kMul2;
  auto mix = [&](const char16_t* p) {
    uint64_t w[2];
    // Copying the bytes avoids an unaligned read through a wider pointer type.
    std::memcpy(w, p, sizeof w);
    a = (a ^ w[0]) * kMul;
    b = (b ^ w[1]) * kMul2;
  };
  const size_t n = t.size();
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) mix(t.data() + i);
    // With 11 units the loop mixes 0 to 7, and this step mixes 3 to 10.
    if (i < n) mix(t.data() + n - 8);
  } else {
    uint64_t w[2] = {0, 0};
    // Four units fill one word, the first in the lowest bits: unit 5 goes to the second word,
    // shifted by 16.
    for (size_t i = 0; i < n; ++i) w[i / 4] |= static_cast<uint64_t>(t[i]) << (16 * (i % 4));
    a = (a ^ w[0]) * kMul;
    b = (b ^ w[1]) * kMul2;
  }
  uint64_t h = a ^ ((b << 31) | (b >> 33));
  h ^= h >> 32;
  h *= kMul;
  return static_cast<size_t>(h ^ (h >> 29));
}

namespace {

uint64_t ProcessSeed() {
  uint64_t seed = 0;
  // When the system gives no full seed, the steady clock's count takes its place.
  if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
    seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return seed;
}

}  // namespace

size_t TextHashNoCase::operator()(TextView t) const noexcept {
  // Four folded code units a step; each step is a bijection of the state,
  // so texts of one length that differ end in different states.
  static const uint64_t seed = ProcessSeed();
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  constexpr uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;
  const size_t n = t.size();
  uint64_t h = seed ^ (static_cast<uint64_t>(n) * kMul2);
  for (size_t i = 0; i < n;) {
    uint64_t w = 0;
    // The last group may have fewer than four units and is filled with zeros; the length mixed
    // into h above tells such texts apart.
    for (unsigned k = 0; k < 4 && i < n; ++k, ++i) w |= static_cast<uint64_t>(LowerChar(t[i])) << (16 * k);
    // The multiplier is odd, so the product modulo 2^64 loses nothing.
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  h ^= h >> 32;
  h *= kMul2;
  return static_cast<size_t>(h ^ (h >> 29));
}

Text NumText(int64_t n) {
  const std::string s = std::to_string(n);
  // The digits and the minus sign are ASCII, so widening each char gives the right unit.
  return Text(s.begin(), s.end());
}

namespace {
// Works character by character in one pass, so the ampersand of an inserted entity is not coded
// again.
Text CodeHtml(TextView t, bool apostrophe) {
  Text out;
  out.reserve(t.size());
  for (const char16_t c : t) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'':
        // Without the flag the apostrophe falls through and is copied like any other character.
        if (apostrophe) {
          out += u"&#39;";
          break;
        }
        [[fallthrough]];
      default: out.push_back(c);
    }
  }
  return out;
}
}  // namespace

// Codes the apostrophe too, so that it cannot end an attribute value in single quotes; HtmlText
// leaves it as it is.
Text HtmlData(TextView t) { return CodeHtml(t, true); }
Text HtmlText(TextView t) { return CodeHtml(t, false); }

}  // namespace zelkor::host
