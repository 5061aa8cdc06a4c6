// The texts a page of the example site must never show: run-time and
// statement errors, failed flag expressions and labels, template faults.
#pragma once

namespace zelkor::test {

inline constexpr const char* kErrorTexts[] = {
    "Run-time error", "Flag Dispose Err", "label.list.",   "label.show.",    "Channel: ",      "tpl error",
    "(Error1)",       "no such column",   "syntax error",  "no such table",  "cannot be read", "{$"};

}  // namespace zelkor::test
