// Digests and HMACs of a value's bytes.
#pragma once

#include <string>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// MD2 and MD5 are our own; the SHA family comes from libcrypto.
std::string md2_digest(std::string_view bytes);
std::string md5_digest(std::string_view bytes);

// The digest of `content`'s bytes by an algorithm name such as "sha-256".
EvalResult<std::string> compute_digest(const Value& content, const Value& algorithm);
// RFC 2104 HMAC over SHA-256 or SHA-512.
EvalResult<std::string> compute_hmac(const Value& secret, const Value& content,
                                     const Value& algorithm);

}  // namespace lorvex
