// Variant: a value of any kind, as the classic script runtime held it.
//
// The kinds are Empty, Null, Boolean, Byte, Integer (16-bit), Long (32-bit),
// Single, Double, Date, String, Array and Object. Empty, Null and "" are three
// different values. Arrays have one or two dimensions with lower bounds 0;
// a table is indexed (row, column). Arrays are values: copying a Variant and
// then changing an element of one copy never changes the other (copy on
// write).
//
//   Variant v = u"12";
//   host::CLng(v);                       // 12
//   Variant t = Variant::Array2(2, 1);   // rows 0..2, columns 0..1
//   t(0, 0) = u"id";
//   host::UBound(t, 1);                  // 2
//   host::CStr(Variant(0.5));            // "0.5"
//   host::CInt(Variant(2.5));            // 2 (halves to even)
//
// The conversions raise host::ScriptError as the runtime did: Overflow (6)
// for values out of range, Type mismatch (13) for text that is no number or
// date and for arrays and objects, Invalid use of Null (94) for Null.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "host/errors.h"
#include "host/text.h"

namespace zelkor::host {

// Base of every object a Variant can hold (components, host objects).
class Object {
 public:
  virtual ~Object() = default;
};

// The classic VarType numbers.
enum class VarType : int32_t {
  Empty = 0,
  Null = 1,
  Integer = 2,
  Long = 3,
  Single = 4,
  Double = 5,
  Date = 7,
  String = 8,
  Object = 9,
  Boolean = 11,
  Byte = 17,
  Array = 8204,  // array of variants
};

class Variant {
 public:
  Variant() = default;
  Variant(const Text& s) : v_(s) {}
  Variant(Text&& s) : v_(std::move(s)) {}
  Variant(TextView s) : v_(Text(s)) {}
  Variant(const char16_t* s) : v_(Text(s)) {}
  Variant(bool b) : v_(b) {}
  Variant(uint8_t b) : v_(b) {}
  Variant(int16_t i) : v_(i) {}
  Variant(int32_t i) : v_(i) {}
  // Other whole numbers become Long when they fit, otherwise Double.
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                                    !std::is_same_v<I, uint8_t> && !std::is_same_v<I, int16_t> &&
                                                    !std::is_same_v<I, int32_t> && !std::is_same_v<I, char16_t> &&
                                                    !std::is_same_v<I, char>>>
  Variant(I i) {
    if (static_cast<long double>(i) >= INT32_MIN && static_cast<long double>(i) <= INT32_MAX) {
      v_ = static_cast<int32_t>(i);
    } else {
      v_ = static_cast<double>(i);
    }
  }
  Variant(float f) : v_(f) {}
  Variant(double d) : v_(d) {}
  Variant(std::shared_ptr<Object> o) : v_(std::move(o)) {}

  static Variant Null();
  // A Date value from an OLE date (days since 1899-12-30, fraction = time).
  static Variant Date(double ole_date);
  // Arrays filled with Empty: Array1(n) has elements 0..n, Array2(r, c) rows
  // 0..r and columns 0..c. A negative upper bound gives an empty dimension.
  static Variant Array1(int32_t ubound);
  static Variant Array2(int32_t ubound1, int32_t ubound2);
  // A one-dimensional array of texts (the classic Split result).
  static Variant FromTexts(const std::vector<Text>& items);

  VarType type() const;
  bool is_empty() const { return v_.index() == 0; }
  bool is_null() const { return v_.index() == 1; }
  bool is_text() const { return std::holds_alternative<Text>(v_); }
  bool is_array() const { return std::holds_alternative<ArrayPtr>(v_); }
  bool is_object() const { return std::holds_alternative<std::shared_ptr<Object>>(v_); }
  bool is_number() const;  // Byte, Integer, Long, Single, Double

  // The stored text; only for String values (throws Type mismatch otherwise).
  const Text& text() const;
  // The stored object (nullptr for the Nothing object); Object required (424)
  // for a value that is no object.
  std::shared_ptr<Object> object() const;
  template <typename T>
  std::shared_ptr<T> object_as() const {
    return std::dynamic_pointer_cast<T>(object());
  }

  // Array access. Subscript out of range (9) for a bad index or a value
  // that is no array, or the wrong number of subscripts.
  int32_t dims() const;  // 0 for a value that is no array
  int32_t ubound(int32_t dimension = 1) const;
  Variant& operator()(int32_t i);
  const Variant& operator()(int32_t i) const;
  Variant& operator()(int32_t row, int32_t column);
  const Variant& operator()(int32_t row, int32_t column) const;
  // ReDim Preserve: changes the last dimension's upper bound keeping the
  // elements that stay inside (classic rule: only the last dimension).
  void redim_preserve(int32_t last_ubound);

  // The raw number of a Date value.
  double date_value() const;

  // Storage identity, for tests and the store's cheap checks.
  bool same_array(const Variant& other) const;

 private:
  struct NullTag {};
  struct DateTag {
    double d;
  };
  struct ArrayData {
    int32_t dims = 1;
    int32_t ub1 = -1;
    int32_t ub2 = -1;
    std::vector<Variant> items;
  };
  using ArrayPtr = std::shared_ptr<ArrayData>;

  friend double CDbl(const Variant& v);
  friend Text CStr(const Variant& v);
  friend bool CBool(const Variant& v);
  friend double CDate(const Variant& v);
  friend bool IsNumeric(const Variant& v);
  friend bool IsDate(const Variant& v);

  ArrayData& array_mut();
  const ArrayData& array_ref() const;
  size_t index_of(const ArrayData& a, int32_t i) const;
  size_t index_of(const ArrayData& a, int32_t r, int32_t c) const;

  std::variant<std::monostate, NullTag, bool, uint8_t, int16_t, int32_t, float, double, DateTag, Text, ArrayPtr,
               std::shared_ptr<Object>>
      v_;
};

// Conversions of the classic runtime.
Text CStr(const Variant& v);
uint8_t CByte(const Variant& v);
int16_t CInt(const Variant& v);
int32_t CLng(const Variant& v);
float CSng(const Variant& v);
double CDbl(const Variant& v);
bool CBool(const Variant& v);
// CDate gives the OLE date of a Date value, a number or a date text.
double CDate(const Variant& v);

bool IsEmpty(const Variant& v);
bool IsNull(const Variant& v);
bool IsArray(const Variant& v);
bool IsObject(const Variant& v);
bool IsNumeric(const Variant& v);
bool IsDate(const Variant& v);
int32_t UBound(const Variant& v, int32_t dimension = 1);
VarType VarTypeOf(const Variant& v);

// Number texts as the runtime displayed them: 15 significant digits for
// Double ("5", "0.5", "1E+16", "1E-05"), 7 for Single.
Text NumberText(double d);
Text SingleText(float f);
// Date texts: "2006-3-5 9:5:7"; the time is left out at midnight and the
// date when the value has no day part (a time alone).
Text DateText(double ole_date);

// Text to number by the runtime's rules: blanks around, a sign, digits with
// an optional "." part and exponent (E or D), or "&H"/"&O" whole numbers.
// Returns false for anything else, the empty text included.
bool ParseNumber(TextView t, double& out);
// Date text to OLE date: year-month-day ("-" or "/", four-digit year, no
// day/month swapping), optionally followed by a blank and h:m[:s]; or a
// time h:m[:s] alone. Returns false for anything else.
bool ParseDate(TextView t, double& out);

// A value read as a number; 0 for Null, arrays, objects and texts that are
// no number.
double NumberOrZero(const Variant& v);

// Round half to even, as the whole-number conversions do.
double RoundHalfEven(double d);

}  // namespace zelkor::host

namespace zelkor {
using host::Variant;
}
