// Run-time errors and the early end of a request.
//
// ScriptError is the one exception type of run-time errors: a number and a
// description, as the classic script runtime reported them. Pages, flag
// expressions and tests see both.
//
//   throw host::ScriptError(host::kTypeMismatch);   // 13 "Type mismatch"
//   throw host::ScriptError(-2147217900, u"near \"x\": syntax error");
//
// RequestEnded unwinds a request that has already written its answer
// (response end, redirect, the system error page). It derives from nothing,
// so code that traps ScriptError or std::exception never swallows it; only
// the page runner catches it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "host/text.h"

namespace zelkor::host {

enum ErrorNumber : int32_t {
  kInvalidProcedureCall = 5,
  kOverflow = 6,
  kSubscriptOutOfRange = 9,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kFileNotFound = 53,
  kFileAlreadyExists = 58,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kObjectNotSet = 91,
  kInvalidUseOfNull = 94,
  kObjectRequired = 424,
  kCannotCreateObject = 429,
  kNotSupported = 438,
};

// The fixed description of a classic error number ("" for others).
Text ErrorDescription(int32_t number);

class ScriptError : public std::exception {
 public:
  // An error with the fixed description of its number.
  explicit ScriptError(int32_t number);
  ScriptError(int32_t number, Text description, Text source = Text());

  int32_t number() const noexcept { return number_; }
  const Text& description() const noexcept { return description_; }
  const Text& source() const noexcept { return source_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  Text description_;
  Text source_;
  std::string what_;
};

struct RequestEnded {};

}  // namespace zelkor::host
