// The Internet checksum (RFC 1071).
#pragma once

#include <cstddef>
#include <cstdint>

// Ones' complement of the ones' complement sum of the data taken as 16-bit
// big-endian words; an odd last byte is summed as if followed by a zero
// byte. Stored high byte first, it makes the data sum to 0xFFFF.
uint16_t InternetChecksum(const uint8_t* data, std::size_t length);
