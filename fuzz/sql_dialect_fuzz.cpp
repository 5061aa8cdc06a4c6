// Access statements translated to SQLite's dialect: any text either
// translates or fails with ScriptError, and the same way every time.
#include "fuzz_support.h"
#include "host/errors.h"
#include "host/sql_dialect.h"

using namespace zelkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text sql = host::FromUtf8(fuzz::Bytes(data, size));
  std::string first;
  bool ok = false;
  try {
    first = host::TranslateAccessSql(sql);
    ok = true;
  } catch (const host::ScriptError& e) {
    FUZZ_CHECK(!e.description().empty(), "an error names its cause");
  }
  if (ok) {
    FUZZ_CHECK(host::ToUtf8(host::FromUtf8(first)) == first, "valid UTF-8 out");
    FUZZ_CHECK(host::TranslateAccessSql(sql) == first, "the same statement, the same translation");
  }
  return 0;
}
