/*
 * putBig writes and getBig reads an integer as big-endian bytes at any address, most significant
 * byte first, so the same code serves signed and unsigned types of 2, 4 or 8 bytes.
 */
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace db {

// Integers in network byte order, as binary COPY data holds them.

template <typename T>
void putBig(T value, char* p) {
    using U = std::make_unsigned_t<T>;
    U bits = static_cast<U>(value);
    // On a little-endian host the value is byte-swapped whole and copied with memcpy, which needs
    // no alignment of p; other hosts shift out one byte at a time.
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof(T) == 8) {
            bits = __builtin_bswap64(bits);
        } else if constexpr (sizeof(T) == 4) {
            bits = __builtin_bswap32(bits);
        } else if constexpr (sizeof(T) == 2) {
            bits = __builtin_bswap16(bits);
        }
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (size_t i = 0; i < sizeof(T); ++i)
            p[i] = static_cast<char>(bits >> (8 * (sizeof(T) - 1 - i)));
    }
}

template <typename T>
T getBig(const char* p) {
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<U>((bits << 8) | static_cast<unsigned char>(p[i]));
    return static_cast<T>(bits);
}

}  // namespace db
