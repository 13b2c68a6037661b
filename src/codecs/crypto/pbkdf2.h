// PBKDF2 with HMAC-SHA1 (RFC 8018; test vectors in RFC 6070).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nq::codecs {

void Pbkdf2HmacSha1(std::string_view password, std::span<const std::uint8_t> salt,
                    std::uint32_t iterations, std::span<std::uint8_t> out);

}  // namespace nq::codecs
