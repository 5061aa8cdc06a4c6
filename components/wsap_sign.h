// The exchange's byte-level helpers, shared by the sending and the
// receiving unit of LIB_WSAP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/text.h"

namespace zelkor::wsap {

// Seconds since 1970-01-01 by the host clock.
int64_t UnixSeconds();

// The text of reply bytes in the system code page, a lead byte taking the
// byte after it; a lead byte that ends the bytes reads "?".
Text ReplyText(std::string_view bytes);

// The value of the first "<sign>" element written in raw (its offset and
// length). False when there is none.
bool FindSign(std::string_view raw, size_t& value_at, size_t& value_len);

// Lower-case hex HMAC-SHA256 under secret of unsigned_bytes followed by
// bound.
std::string Signature(const Text& secret, std::string_view unsigned_bytes, std::string_view bound);

}  // namespace zelkor::wsap
