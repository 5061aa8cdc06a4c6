// Code page 936 conversions: bytes -> text -> bytes, and text (every UTF-16
// code unit) -> bytes -> text, with the codes and widths that go with them.
#include "fuzz_support.h"
#include "host/codepage.h"

using namespace zelkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);

  // Whatever the bytes, their text is made of characters the code page
  // holds: written back and read again it is the same text.
  const Text text = host::FromAnsi(bytes);
  FUZZ_CHECK(text.size() <= bytes.size(), "one character at most per byte");
  const std::string again = host::ToAnsi(text);
  FUZZ_CHECK(host::AnsiLength(text) == static_cast<int32_t>(again.size()), "AnsiLength");
  FUZZ_CHECK(host::FromAnsi(again) == text, "bytes -> text -> bytes -> text");

  // Any code unit: held ones come back, others become one '?'.
  const Text units = fuzz::CodeUnits(bytes);
  Text expected;
  int32_t width = 0;
  for (char16_t c : units) {
    const int32_t code = host::AnsiCode(c);
    const bool held = code != '?' || c == u'?';
    FUZZ_CHECK(code >= 0 && code <= 0xFFFF, "AnsiCode range");
    const int32_t signed_code = host::AnsiCodeSigned(c);
    FUZZ_CHECK(signed_code == (code > 0xFF ? code - 0x10000 : code), "AnsiCodeSigned");
    if (held) {
      FUZZ_CHECK(host::AnsiChar(code) == c, "AnsiChar(AnsiCode(c))");
      FUZZ_CHECK(host::AnsiChar(signed_code) == c, "AnsiChar(AnsiCodeSigned(c))");
    }
    expected.push_back(held ? c : u'?');
    width += code > 0xFF ? 2 : 1;
  }
  const std::string units_bytes = host::ToAnsi(units);
  FUZZ_CHECK(host::AnsiLength(units) == static_cast<int32_t>(units_bytes.size()), "AnsiLength of code units");
  FUZZ_CHECK(host::DisplayWidth(units) == width, "DisplayWidth");
  FUZZ_CHECK(host::FromAnsi(units_bytes) == expected, "text -> bytes -> text");
  return 0;
}
