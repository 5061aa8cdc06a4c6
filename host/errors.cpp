/*
 * Turns a classic error number into its fixed text and builds ScriptError around a number, a
 * description and a source. The UTF-8 text for what() is composed once at construction, so reading
 * it later allocates nothing.
 */
#include "host/errors.h"

namespace zelkor::host {

Text ErrorDescription(int32_t number) {
  switch (number) {
    case kInvalidProcedureCall: return u"Invalid procedure call or argument";
    case kOverflow: return u"Overflow";
    case kSubscriptOutOfRange: return u"Subscript out of range";
    case kDivisionByZero: return u"Division by zero";
    case kTypeMismatch: return u"Type mismatch";
    case kFileNotFound: return u"File not found";
    case kFileAlreadyExists: return u"File already exists";
    case kPermissionDenied: return u"Permission denied";
    case kPathFileAccessError: return u"Path/File access error";
    case kPathNotFound: return u"Path not found";
    case kObjectNotSet: return u"Object variable or With block variable not set";
    case kInvalidUseOfNull: return u"Invalid use of Null";
    case kObjectRequired: return u"Object required";
    case kCannotCreateObject: return u"ActiveX component can't create object";
    case kNotSupported: return u"Object doesn't support this property or method";
    // A number outside the list, such as -2147217900, has no fixed text; whoever throws it passes
    // a description to the three-argument constructor.
    default: return Text();
  }
}

ScriptError::ScriptError(int32_t number) : ScriptError(number, ErrorDescription(number)) {}

ScriptError::ScriptError(int32_t number, Text description, Text source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {
  // Reads the members, because the parameters have been moved from by now. kTypeMismatch gives
  // "13: Type mismatch".
  what_ = std::to_string(number_) + ": " + ToUtf8(description_);
}

}  // namespace zelkor::host
