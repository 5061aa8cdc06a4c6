// SHA-256 and HMAC-SHA256 over bytes, through OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "host/digest.h"

namespace zelkor::host {

namespace {

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// EVP_Digest signals failure by its return value, so that value and the length written are both
// checked. Otherwise a failed call could leave the zero-filled array to pass for a digest.
Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size()) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return out;
}

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  Sha256Digest out{};
  unsigned int length = 0;
  // HMAC returns null on failure and the output pointer on success.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), Bytes(message), message.size(), out.data(),
           &length) == nullptr ||
      length != out.size()) {
    throw std::runtime_error("HMAC-SHA256 is not available");
  }
  return out;
}

Text HexText(const Sha256Digest& digest) {
  // The digest is viewed in place with an explicit length, so zero bytes inside it do not cut the
  // text short.
  return HexText(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace zelkor::host
