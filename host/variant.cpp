/*
 * Implements a value that holds one of several script types, and the conversions between them.
 * Many functions branch on v_.index(), so their case numbers must follow the order of the
 * alternatives in v_. Arrays sit behind a shared pointer and are cloned by array_mut before a
 * write when another holder exists. Numeric conversions go through CDbl, and texts through
 * ParseNumber and ParseDate. The parsers return false and leave out untouched on bad input; the
 * conversions turn that into a ScriptError.
 */
#include "host/variant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/datetime.h"

namespace zelkor::host {

namespace {

// Being noreturn, it may end a switch case or a function that returns a value.
[[noreturn]] void Raise(int32_t number) { throw ScriptError(number); }

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.v_ = NullTag{};
  return v;
}

Variant Variant::Date(double ole_date) {
  Variant v;
  v.v_ = DateTag{ole_date};
  return v;
}

Variant Variant::Array1(int32_t ubound) {
  auto a = std::make_shared<ArrayData>();
  a->dims = 1;
  // An upper bound of -1 means an array without items; lower bounds are raised to it so that the
  // size cannot go negative. A bound of 3 gives four items, 0 to 3.
  a->ub1 = ubound < -1 ? -1 : ubound;
  a->items.resize(static_cast<size_t>(a->ub1 + 1));
  Variant v;
  v.v_ = std::move(a);
  return v;
}

Variant Variant::Array2(int32_t ubound1, int32_t ubound2) {
  auto a = std::make_shared<ArrayData>();
  a->dims = 2;
  a->ub1 = ubound1 < -1 ? -1 : ubound1;
  a->ub2 = ubound2 < -1 ? -1 : ubound2;
  // Rows lie one after another in one vector: bounds 1 and 2 give 2 * 3 = 6 items.
  a->items.resize(static_cast<size_t>(a->ub1 + 1) * static_cast<size_t>(a->ub2 + 1));
  Variant v;
  v.v_ = std::move(a);
  return v;
}

Variant Variant::FromTexts(const std::vector<Text>& items) {
  // An empty list gives upper bound -1, so a loop from 0 to the bound runs zero times.
  Variant v = Array1(static_cast<int32_t>(items.size()) - 1);
  auto& a = v.array_mut();
  for (size_t i = 0; i < items.size(); ++i) a.items[i] = items[i];
  return v;
}

VarType Variant::type() const {
  switch (v_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::Boolean;
    case 3: return VarType::Byte;
    case 4: return VarType::Integer;
    case 5: return VarType::Long;
    case 6: return VarType::Single;
    case 7: return VarType::Double;
    case 8: return VarType::Date;
    case 9: return VarType::String;
    case 10: return VarType::Array;
    default: return VarType::Object;
  }
}

bool Variant::is_number() const {
  const auto i = v_.index();
  // Covers Byte (3) to Double (7). Boolean and Date are left out, although CDbl converts them too.
  return i >= 3 && i <= 7;
}

const Text& Variant::text() const {
  if (const auto* s = std::get_if<Text>(&v_)) return *s;
  Raise(kTypeMismatch);
}

std::shared_ptr<Object> Variant::object() const {
  if (const auto* o = std::get_if<std::shared_ptr<Object>>(&v_)) return *o;
  Raise(kObjectRequired);
}

double Variant::date_value() const {
  if (const auto* d = std::get_if<DateTag>(&v_)) return d->d;
  // Any other type is converted, so a text is parsed and Null raises.
  return CDate(*this);
}

bool Variant::same_array(const Variant& other) const {
  const auto* a = std::get_if<ArrayPtr>(&v_);
  const auto* b = std::get_if<ArrayPtr>(&other.v_);
  // Compares the storage, not the items: two separate arrays with equal items give false, and so
  // do two sharers once one of them has been written to.
  return a && b && *a == *b;
}

Variant::ArrayData& Variant::array_mut() {
  auto* p = std::get_if<ArrayPtr>(&v_);
  if (!p) Raise(kSubscriptOutOfRange);
  // Copy on write: the other holders keep the old items. The clone copies the items one level
  // deep; an array inside an item stays shared until it is written itself.
  if (p->use_count() > 1) *p = std::make_shared<ArrayData>(**p);
  return **p;
}

const Variant::ArrayData& Variant::array_ref() const {
  const auto* p = std::get_if<ArrayPtr>(&v_);
  if (!p) Raise(kSubscriptOutOfRange);
  return **p;
}

size_t Variant::index_of(const ArrayData& a, int32_t i) const {
  // The dims test makes one index into a two-dimensional array raise instead of reading the flat
  // vector.
  if (a.dims != 1 || i < 0 || i > a.ub1) Raise(kSubscriptOutOfRange);
  return static_cast<size_t>(i);
}

size_t Variant::index_of(const ArrayData& a, int32_t r, int32_t c) const {
  if (a.dims != 2 || r < 0 || r > a.ub1 || c < 0 || c > a.ub2) Raise(kSubscriptOutOfRange);
  // Row times row length plus column: with ub2 = 2, item (1, 2) is at 1 * 3 + 2 = 5.
  return static_cast<size_t>(r) * static_cast<size_t>(a.ub2 + 1) + static_cast<size_t>(c);
}

int32_t Variant::dims() const {
  const auto* p = std::get_if<ArrayPtr>(&v_);
  // A value that is not an array has 0 dimensions and does not raise, unlike ubound.
  return p ? (*p)->dims : 0;
}

int32_t Variant::ubound(int32_t dimension) const {
  const auto& a = array_ref();
  if (dimension < 1 || dimension > a.dims) Raise(kSubscriptOutOfRange);
  return dimension == 1 ? a.ub1 : a.ub2;
}

Variant& Variant::operator()(int32_t i) {
  // On a non-const Variant even a plain read comes this way and detaches a shared array. The
  // returned reference points into the items, so do not keep it across a redim_preserve.
  auto& a = array_mut();
  return a.items[index_of(a, i)];
}

const Variant& Variant::operator()(int32_t i) const {
  const auto& a = array_ref();
  return a.items[index_of(a, i)];
}

Variant& Variant::operator()(int32_t row, int32_t column) {
  auto& a = array_mut();
  return a.items[index_of(a, row, column)];
}

const Variant& Variant::operator()(int32_t row, int32_t column) const {
  const auto& a = array_ref();
  return a.items[index_of(a, row, column)];
}

void Variant::redim_preserve(int32_t last_ubound) {
  auto& a = array_mut();
  if (last_ubound < -1) last_ubound = -1;
  // With one dimension the items keep their places, so resizing the vector is enough.
  if (a.dims == 1) {
    a.ub1 = last_ubound;
    a.items.resize(static_cast<size_t>(last_ubound + 1));
    return;
  }
  // With two dimensions a new row length moves every row but the first: when ub2 goes from 2 to 4,
  // item (1, 0) moves from index 3 to 5. The number of rows stays.
  std::vector<Variant> items(static_cast<size_t>(a.ub1 + 1) * static_cast<size_t>(last_ubound + 1));
  // The smaller bound: shrinking drops the columns beyond it, growing leaves the new ones
  // default-constructed.
  const int32_t keep = std::min(a.ub2, last_ubound);
  for (int32_t r = 0; r <= a.ub1; ++r) {
    for (int32_t c = 0; c <= keep; ++c) {
      items[static_cast<size_t>(r) * static_cast<size_t>(last_ubound + 1) + static_cast<size_t>(c)] =
          std::move(a.items[static_cast<size_t>(r) * static_cast<size_t>(a.ub2 + 1) + static_cast<size_t>(c)]);
    }
  }
  // Changed only after the loop, which still needs the old row length to find its source items.
  a.ub2 = last_ubound;
  a.items = std::move(items);
}

// ---- number and date texts ----

namespace {

Text Ascii(const char* s) {
  Text out;
  for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}

// printf's %G with the runtime's exponent form: "1E+16", "1.5E-05".
Text GText(double d, int digits) {
  if (std::isnan(d)) return u"NaN";
  if (std::isinf(d)) return d > 0 ? u"Infinity" : u"-Infinity";
  // Catches negative zero too, which printf would write as "-0".
  if (d == 0) return u"0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return Ascii(buf);
}

}  // namespace

// Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3". Such a text need not parse back to
// the same double.
Text NumberText(double d) { return GText(d, 15); }

// Seven digits are what a float carries; with fifteen, 0.1f would show the digits of its widened
// value.
Text SingleText(float f) { return GText(static_cast<double>(f), 7); }

Text DateText(double ole_date) {
  const DateParts p = SplitDate(ole_date);
  const bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  const bool no_day = p.year == 1899 && p.month == 12 && p.day == 30;
  Text out;
  // Day zero, 1899-12-30, stands for "no date": 0.5 gives "12:0:0" alone and 1.5 gives "1899-12-31
  // 12:0:0". Day zero at midnight still prints its date, so the text is not empty.
  if (!no_day || midnight) {
    out = NumText(p.year) + u"-" + NumText(p.month) + u"-" + NumText(p.day);
  }
  if (!midnight) {
    if (!out.empty()) out += u" ";
    out += NumText(p.hour) + u":" + NumText(p.minute) + u":" + NumText(p.second);
  }
  return out;
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double d) {
  const double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
  return r;
}

// ---- parsing ----

namespace {

bool ParseRadix(TextView t, int radix, double& out) {
  // Sixteen hex digits fill 64 bits exactly, so v cannot overflow below.
  if (t.empty() || t.size() > 16) return false;
  uint64_t v = 0;
  for (char16_t c : t) {
    int d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return false;
    }
    if (d >= radix) return false;
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
  }
  // The runtime reads up to four hex digits as a 16-bit and up to eight as a
  // 32-bit signed number.
  if (radix == 16 && t.size() <= 4) {
    // The number of digits decides, not the value: "FFFF" gives -1, but "0FFFF" gives 65535.
    out = static_cast<int16_t>(static_cast<uint16_t>(v));
  } else if (v <= 0xFFFFFFFFu) {
    // Octal numbers come here whatever their length; "FFFFFFFF" gives -1.
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
  } else {
    out = static_cast<double>(v);
  }
  return true;
}

}  // namespace

bool ParseNumber(TextView input, double& out) {
  // The text is checked by hand and copied to s, because strtod alone would also take "inf" or
  // "0x10" and does not know the exponent letter D. " -1.5D3 " becomes "-1.5e3", which is -1500.
  TextView t = TrimWhite(input);
  if (t.empty()) return false;
  // "&H" without digits skips this branch and fails below for want of a digit. A sign before "&"
  // is not accepted.
  if (t.size() > 2 && t[0] == u'&') {
    if (t[1] == u'H' || t[1] == u'h') return ParseRadix(t.substr(2), 16, out);
    if (t[1] == u'O' || t[1] == u'o') return ParseRadix(t.substr(2), 8, out);
    return false;
  }
  std::string s;
  size_t i = 0;
  if (t[i] == u'+' || t[i] == u'-') s.push_back(static_cast<char>(t[i++]));
  size_t digits = 0;
  while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
    s.push_back(static_cast<char>(t[i++]));
    ++digits;
  }
  if (i < t.size() && t[i] == u'.') {
    s.push_back('.');
    ++i;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
      s.push_back(static_cast<char>(t[i++]));
      ++digits;
    }
  }
  // Digits on both sides of the point are counted together: "5." and ".5" pass, "." and "-" do
  // not.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == u'E' || t[i] == u'e' || t[i] == u'D' || t[i] == u'd')) {
    std::string e = "e";
    size_t j = i + 1;
    if (j < t.size() && (t[j] == u'+' || t[j] == u'-')) e.push_back(static_cast<char>(t[j++]));
    size_t ed = 0;
    while (j < t.size() && t[j] >= u'0' && t[j] <= u'9') {
      e.push_back(static_cast<char>(t[j++]));
      ++ed;
    }
    // An exponent letter needs digits, so "1e" and "1e+" are refused rather than read as 1.
    if (ed == 0) return false;
    s += e;
    i = j;
  }
  // The whole text must be used up: "12abc" and "1,000" are not numbers.
  if (i != t.size()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Too large a number, such as "1e999", counts as unreadable.
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

namespace {

// Reads 1..max_digits digits at t[i]; false when there are none.
bool ReadInt(TextView t, size_t& i, size_t max_digits, int32_t& out) {
  size_t n = 0;
  int32_t v = 0;
  // Stops at max_digits without failing and leaves the next digit to the caller: "123" read with 2
  // gives 12, and the "3" then fails the caller's test for a separator or the end.
  while (i < t.size() && t[i] >= u'0' && t[i] <= u'9' && n < max_digits) {
    v = v * 10 + (t[i] - u'0');
    ++i;
    ++n;
  }
  if (n == 0) return false;
  out = v;
  return true;
}

// Reads hours, minutes and optional seconds from t[i] and leaves i behind them; the caller checks
// that the text ends there. The result is a part of a day: "6:30" gives 23400 / 86400, about
// 0.2708.
bool ParseTime(TextView t, size_t& i, double& out) {
  int32_t h = 0;
  int32_t m = 0;
  int32_t s = 0;
  if (!ReadInt(t, i, 2, h)) return false;
  if (i >= t.size() || t[i] != u':') return false;
  ++i;
  if (!ReadInt(t, i, 2, m)) return false;
  if (i < t.size() && t[i] == u':') {
    ++i;
    if (!ReadInt(t, i, 2, s)) return false;
    // A fraction of a second, as database values carry it, is dropped.
    if (i < t.size() && t[i] == u'.') {
      ++i;
      while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') ++i;
    }
  }
  if (h > 23 || m > 59 || s > 59) return false;
  out = (h * 3600.0 + m * 60.0 + s) / 86400.0;
  return true;
}

int32_t DaysInMonth(int32_t y, int32_t m) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400: 2000 has 29 days in February, 1900
  // has 28.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

}  // namespace

bool ParseDate(TextView input, double& out) {
  TextView t = TrimWhite(input);
  if (t.empty()) return false;
  size_t i = 0;
  // A time alone.
  {
    size_t j = 0;
    double tm = 0;
    // Works on its own index, so a failed try leaves i at 0. For "2024-01-05" it reads "20", finds
    // no colon and gives up.
    if (ParseTime(t, j, tm) && j == t.size()) {
      out = tm;
      return true;
    }
  }
  int32_t y = 0;
  int32_t m = 0;
  int32_t d = 0;
  const size_t y0 = i;
  // The year comes first and needs exactly four digits; "24-1-5" is refused.
  if (!ReadInt(t, i, 4, y) || i - y0 != 4) return false;
  if (i >= t.size() || (t[i] != u'-' && t[i] != u'/')) return false;
  const char16_t sep = t[i++];
  if (!ReadInt(t, i, 2, m)) return false;
  // Both separators must be the same: "2024-1/5" is refused.
  if (i >= t.size() || t[i] != sep) return false;
  ++i;
  if (!ReadInt(t, i, 2, d)) return false;
  // The month must be tested before DaysInMonth, which uses it as a table index.
  if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  double date = DateSerial(y, m, d);
  if (i < t.size()) {
    // A blank (or the ISO "T" some drivers write), then the time.
    if (t[i] == u'T') {
      ++i;
    } else if (t[i] == u' ') {
      while (i < t.size() && t[i] == u' ') ++i;
    } else {
      return false;
    }
    double tm = 0;
    if (!ParseTime(t, i, tm) || i != t.size()) return false;
    // Before day zero the day number is negative, but the time still counts away from zero: day -2
    // at 6:00 is -2.25, not -1.75.
    date = date < 0 ? date - tm : date + tm;
  }
  out = date;
  return true;
}

// ---- conversions ----

double CDbl(const Variant& v) {
  switch (v.v_.index()) {
    case 0: return 0;
    case 1: Raise(kInvalidUseOfNull);
    // True is -1, as in the script language, so CLng gives -1 and CByte overflows.
    case 2: return std::get<bool>(v.v_) ? -1 : 0;
    case 3: return std::get<uint8_t>(v.v_);
    case 4: return std::get<int16_t>(v.v_);
    case 5: return std::get<int32_t>(v.v_);
    case 6: return std::get<float>(v.v_);
    case 7: return std::get<double>(v.v_);
    case 8: return std::get<Variant::DateTag>(v.v_).d;
    case 9: {
      double d = 0;
      if (ParseNumber(std::get<Text>(v.v_), d)) return d;
      Raise(kTypeMismatch);
    }
    default: Raise(kTypeMismatch);
  }
}

namespace {

double WholeInRange(const Variant& v, double lo, double hi) {
  const double r = RoundHalfEven(CDbl(v));
  // Rounding comes before the test: for a limit of 255, 255.4 fits and 255.5 becomes 256 and
  // raises. Written as a negation so that NaN, which fails both comparisons, raises too.
  if (!(r >= lo && r <= hi)) Raise(kOverflow);
  return r;
}

}  // namespace

uint8_t CByte(const Variant& v) { return static_cast<uint8_t>(WholeInRange(v, 0, 255)); }

int16_t CInt(const Variant& v) { return static_cast<int16_t>(WholeInRange(v, -32768, 32767)); }

int32_t CLng(const Variant& v) { return static_cast<int32_t>(WholeInRange(v, -2147483648.0, 2147483647.0)); }

float CSng(const Variant& v) {
  const double d = CDbl(v);
  // Tested before the cast, because casting a double beyond the range of float is undefined.
  if (std::fabs(d) > std::numeric_limits<float>::max()) Raise(kOverflow);
  return static_cast<float>(d);
}

bool CBool(const Variant& v) {
  if (const auto* s = std::get_if<Text>(&v.v_)) {
    const Text t = Trim(*s);
    // The words are tried before the number, which ParseNumber would refuse. "0.0" gives false,
    // "-3" gives true, and other text, the empty one included, raises.
    if (EqualsNoCase(t, u"True")) return true;
    if (EqualsNoCase(t, u"False")) return false;
    double d = 0;
    if (ParseNumber(t, d)) return d != 0;
    Raise(kTypeMismatch);
  }
  return CDbl(v) != 0;
}

double CDate(const Variant& v) {
  switch (v.v_.index()) {
    case 8: return std::get<Variant::DateTag>(v.v_).d;
    case 9: {
      double d = 0;
      if (ParseDate(std::get<Text>(v.v_), d)) return d;
      // A text that is no date may still be a day number: "1.5" gives noon of 1899-12-31.
      if (ParseNumber(std::get<Text>(v.v_), d)) return d;
      Raise(kTypeMismatch);
    }
    // Refused here because CDbl would turn it into day -1 or 0.
    case 2: Raise(kTypeMismatch);
    default: return CDbl(v);
  }
}

Text CStr(const Variant& v) {
  switch (v.v_.index()) {
    case 0: return Text();
    // Null raises, while Empty gives "".
    case 1: Raise(kInvalidUseOfNull);
    case 2: return std::get<bool>(v.v_) ? u"True" : u"False";
    case 3: return NumText(std::get<uint8_t>(v.v_));
    case 4: return NumText(std::get<int16_t>(v.v_));
    case 5: return NumText(std::get<int32_t>(v.v_));
    case 6: return SingleText(std::get<float>(v.v_));
    case 7: return NumberText(std::get<double>(v.v_));
    case 8: return DateText(std::get<Variant::DateTag>(v.v_).d);
    case 9: return std::get<Text>(v.v_);
    default: Raise(kTypeMismatch);
  }
}

bool IsEmpty(const Variant& v) { return v.is_empty(); }
bool IsNull(const Variant& v) { return v.is_null(); }
bool IsArray(const Variant& v) { return v.is_array(); }
bool IsObject(const Variant& v) { return v.is_object(); }

// Narrower than CDbl: a Date converts there but is not numeric here. Empty and Boolean are.
bool IsNumeric(const Variant& v) {
  switch (v.v_.index()) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: return true;
    case 9: {
      double d = 0;
      return ParseNumber(std::get<Text>(v.v_), d);
    }
    default: return false;
  }
}

// Narrower than CDate: numbers, and texts such as "45000", convert there but give false here.
bool IsDate(const Variant& v) {
  if (v.v_.index() == 8) return true;
  if (const auto* s = std::get_if<Text>(&v.v_)) {
    double d = 0;
    return ParseDate(*s, d);
  }
  return false;
}

double NumberOrZero(const Variant& v) {
  // IsNumeric is asked first so that CDbl cannot raise on the value; a Date or a text such as
  // "12abc" gives 0.
  if (v.is_null() || v.is_array() || v.is_object() || !IsNumeric(v)) return 0;
  return CDbl(v);
}

int32_t UBound(const Variant& v, int32_t dimension) {
  // Tested here so that a value that is no array raises kTypeMismatch; ubound itself would raise
  // kSubscriptOutOfRange.
  if (!v.is_array()) Raise(kTypeMismatch);
  return v.ubound(dimension);
}

VarType VarTypeOf(const Variant& v) { return v.type(); }

}  // namespace zelkor::host
