// The number of the ScriptError that f raises; 0 when it raises none.
//
//   EXPECT_EQ(test::ErrorOf([] { host::CInt(Variant(40000)); }), host::kOverflow);
#pragma once

#include <functional>

#include "host/errors.h"

namespace zelkor::test {

inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const host::ScriptError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace zelkor::test
