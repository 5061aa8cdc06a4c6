/*
 * Checks the script-style value type: which kind a C++ value becomes, how the conversion functions
 * turn it into text, numbers, booleans and dates, and which error they raise. Tables of cases feed
 * the conversions one value at a time, and ErrorOf gives the raised error as a number to compare.
 * The last test covers arrays, which copy by value and keep their elements when resized.
 */
#include "host/variant.h"

#include <gtest/gtest.h>

#include "error_of.h"

#include <functional>

#include "host/datetime.h"

namespace zelkor::host {
namespace {

using test::ErrorOf;

TEST(Variant, KindsAreDistinct) {
  EXPECT_TRUE(IsEmpty(Variant()));
  EXPECT_FALSE(IsEmpty(Variant(u"")));
  EXPECT_TRUE(IsNull(Variant::Null()));
  EXPECT_EQ(Variant(u"").type(), VarType::String);
  EXPECT_EQ(Variant(int16_t{1}).type(), VarType::Integer);
  EXPECT_EQ(Variant(7).type(), VarType::Long);
  // 2^40 does not fit a 32-bit Long, so the value has to become a Double to keep its size.
  EXPECT_EQ(Variant(int64_t{1} << 40).type(), VarType::Double);
  EXPECT_EQ(Variant(uint8_t{1}).type(), VarType::Byte);
  EXPECT_EQ(CStr(Variant()), u"");
  EXPECT_EQ(ErrorOf([] { CStr(Variant::Null()); }), kInvalidUseOfNull);
}

TEST(Variant, NumberTexts) {
  // Texts carry at most 15 significant digits, which is why 0.1 + 0.2 shows as 0.3. The exponent
  // form starts at 1E+15 on the large side and below 0.0001 on the small side, with at least two
  // exponent digits.
  const struct {
    double d;
    const char16_t* text;
  } cases[] = {
      {5, u"5"},         {0.5, u"0.5"},           {-0.25, u"-0.25"},
      {1E+16, u"1E+16"}, {1E+15, u"1E+15"},       {123456789012345.0, u"123456789012345"},
      {0.0001, u"0.0001"}, {0.00001, u"1E-05"},  {1.0 / 3, u"0.333333333333333"},
      {0.1 + 0.2, u"0.3"}, {0, u"0"},             {-1.5E-07, u"-1.5E-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(CStr(Variant(c.d)), c.text) << c.d;
  // Widened to double and shown with 15 digits, 0.1f would read 0.100000001490116; a float needs
  // its own, shorter precision.
  EXPECT_EQ(CStr(Variant(0.1f)), u"0.1");
  EXPECT_EQ(CStr(Variant(true)), u"True");
  EXPECT_EQ(CStr(Variant(false)), u"False");
}

TEST(Variant, WholeNumberConversionsRoundHalvesToEven) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.51, 3}};
  // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.51 is past the tie and
  // gives 3.
  for (const auto& c : cases) {
    EXPECT_EQ(CLng(Variant(c.in)), c.out) << c.in;
    EXPECT_EQ(CInt(Variant(c.in)), c.out) << c.in;
  }
  EXPECT_EQ(CLng(Variant(u" 2.5 ")), 2);
  // True counts as -1, not 1, and an Empty value counts as 0.
  EXPECT_EQ(CInt(Variant(true)), -1);
  EXPECT_EQ(CLng(Variant()), 0);
}

TEST(Variant, OverflowAndTypeMismatch) {
  const struct {
    std::function<void()> f;
    int error;
  } cases[] = {
      {[] { CByte(Variant(256)); }, kOverflow},
      {[] { CByte(Variant(-1)); }, kOverflow},
      {[] { CInt(Variant(32768)); }, kOverflow},
      {[] { CInt(Variant(32767.5)); }, kOverflow},
      {[] { CLng(Variant(2147483648.0)); }, kOverflow},
      {[] { CLng(Variant(u"abc")); }, kTypeMismatch},
      {[] { CDbl(Variant(u"")); }, kTypeMismatch},
      {[] { CDbl(Variant(u"1,000")); }, kTypeMismatch},
      {[] { CBool(Variant(u"yes")); }, kTypeMismatch},
      {[] { CStr(Variant::Array1(1)); }, kTypeMismatch},
      {[] { CLng(Variant::Null()); }, kInvalidUseOfNull},
  };
  // Rounding comes before the range check: 32767.5 goes to the even 32768 and overflows CInt,
  // although its whole part would fit.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.f), c.error);
  try {
    CInt(Variant(40000));
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.description(), u"Overflow");
  }
  try {
    CLng(Variant(u"x"));
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.description(), u"Type mismatch");
  }
  // Rounded to 255 first, the value just fits a Byte.
  EXPECT_EQ(CByte(Variant(255.4)), 255);
}

TEST(Variant, TextToNumber) {
  const struct {
    const char16_t* text;
    bool numeric;
    double value;
  } cases[] = {
      {u"12", true, 12},      {u" -3.5 ", true, -3.5}, {u"+4", true, 4},   {u"1E3", true, 1000},
      {u"1e-2", true, 0.01},  {u".5", true, 0.5},      {u"5.", true, 5},   {u"&H10", true, 16},
      {u"&HFFFF", true, -1},  {u"&O17", true, 15},     {u"", false, 0},    {u" ", false, 0},
      {u"1 2", false, 0},     {u"abc", false, 0},      {u"1E", false, 0},  {u"--1", false, 0},
      {u"2006-3-5", false, 0},
  };
  // Hex and octal texts are numbers too: &O17 is 8 + 7 = 15, and &HFFFF is read as a signed 16-bit
  // pattern, hence -1 rather than 65535.
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumeric(Variant(c.text)), c.numeric) << ToUtf8(c.text);
    // CDbl raises a type mismatch for text that is not a number, so the value column is read for
    // numeric cases alone.
    if (c.numeric) {
      EXPECT_DOUBLE_EQ(CDbl(Variant(c.text)), c.value);
    }
  }
  EXPECT_TRUE(IsNumeric(Variant()));
  EXPECT_TRUE(IsNumeric(Variant(true)));
  EXPECT_FALSE(IsNumeric(Variant::Null()));
  EXPECT_TRUE(CBool(Variant(u"true")));
  EXPECT_TRUE(CBool(Variant(u"2")));
  EXPECT_FALSE(CBool(Variant(u"0")));
}

TEST(Variant, Dates) {
  const struct {
    const char16_t* text;
    bool is_date;
    const char16_t* shown;
  } cases[] = {
      {u"2006-3-5", true, u"2006-3-5"},
      {u"2006-03-05 09:05:07", true, u"2006-3-5 9:5:7"},
      {u"2006/3/5 9:5", true, u"2006-3-5 9:5:0"},
      {u"2006-3-5 0:0:0", true, u"2006-3-5"},
      {u"2004-2-29", true, u"2004-2-29"},
      {u"2006-2-29", false, nullptr},
      {u"2006-13-1", false, nullptr},
      {u"5-3-2006", false, nullptr},
      {u"3/5/2006", false, nullptr},
      {u"2006-3-5 25:0:0", false, nullptr},
      {u"2006-3-5x", false, nullptr},
      {u"", false, nullptr},
      {u"9:5:7", true, u"9:5:7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDate(Variant(c.text)), c.is_date) << ToUtf8(c.text);
    // The shown column is null for texts that are not dates and must not be compared then.
    if (c.is_date) {
      // The date goes back to text without zero padding. A midnight time is left out, and a time
      // given without a date comes back as the time alone.
      EXPECT_EQ(CStr(Variant::Date(CDate(Variant(c.text)))), c.shown);
    }
  }
  EXPECT_TRUE(IsDate(Variant::Date(DateSerial(2006, 3, 5))));
  EXPECT_FALSE(IsDate(Variant(38781)));
  EXPECT_EQ(ErrorOf([] { CDate(Variant(u"tomorrow")); }), kTypeMismatch);
}

TEST(Variant, ArraysAreValues) {
  Variant a = Variant::Array2(1, 2);
  // The arguments are upper bounds, not sizes: indexes start at 0, so this array holds 2 by 3
  // elements.
  EXPECT_EQ(UBound(a, 1), 1);
  EXPECT_EQ(UBound(a, 2), 2);
  a(0, 0) = u"id";
  Variant b = a;
  b(0, 0) = u"name";
  EXPECT_EQ(CStr(a(0, 0)), u"id");
  EXPECT_EQ(CStr(b(0, 0)), u"name");
  EXPECT_EQ(ErrorOf([&] { a(2, 0); }), kSubscriptOutOfRange);
  // One index on a two-dimensional array raises the same error as an index past the bound.
  EXPECT_EQ(ErrorOf([&] { a(0); }), kSubscriptOutOfRange);
  EXPECT_EQ(ErrorOf([&] { UBound(a, 3); }), kSubscriptOutOfRange);
  EXPECT_EQ(ErrorOf([] { UBound(Variant(u"x")); }), kTypeMismatch);

  a(1, 2) = 7;
  // Resizing changes the last dimension, here from bound 2 to 3. Elements must stay under their
  // old index pairs although each row grows, and the new ones start Empty.
  a.redim_preserve(3);
  EXPECT_EQ(UBound(a, 2), 3);
  EXPECT_EQ(CStr(a(0, 0)), u"id");
  EXPECT_EQ(CLng(a(1, 2)), 7);
  EXPECT_TRUE(IsEmpty(a(1, 3)));

  // An upper bound of -1 makes an array without elements.
  Variant e = Variant::Array1(-1);
  EXPECT_EQ(UBound(e), -1);
  Variant s = Variant::FromTexts({u"a", u"b"});
  EXPECT_EQ(UBound(s), 1);
  EXPECT_EQ(CStr(s(1)), u"b");
}

}  // namespace
}  // namespace zelkor::host
