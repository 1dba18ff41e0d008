#pragma once

// The library's functions inlined: most values are a few bytes, where a call
// would cost more than the hash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace engine {

// The hashes a copy's fingerprint is made of.

constexpr uint64_t kNullHash = 0x6A09E667F3BCC909ull;
// A date sent with a time of day, a time finer than microseconds: no stored
// value equals them.
constexpr uint64_t kTimeOfDayTag = 0x510E527FADE682D1ull;

inline uint64_t hashBytes(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

// A 64-bit word hashed with a seed: a value under a key, a key column after the
// ones before it, a value under a tag no other value gets.
inline uint64_t hashWord(uint64_t word, uint64_t seed) {
    return XXH3_64bits_withSeed(&word, sizeof word, seed);
}

inline uint64_t hashDouble(double value, bool single) {
    if (single) value = static_cast<float>(value);
    if (value == 0) value = 0;  // -0 is 0
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return hashWord(bits, 0);
}

}  // namespace engine
