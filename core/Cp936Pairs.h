#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// glibc's answers for every two-byte character of code page 936, asked once:
// decoding a column value then costs a table look-up a character instead of an
// iconv call a value. Anything else (the single-byte euro 0x80, four-byte
// GB18030 sequences, bytes iconv refuses) is left to fromCp936. Thread-safe.
class Cp936Pairs {
public:
    static const Cp936Pairs& instance();

    // Appends the UTF-8 of `bytes` to `out` and returns true when every byte is
    // ASCII or part of a known pair; otherwise returns false with `out` as it was.
    bool decode(std::string_view bytes, std::string& out) const;

private:
    Cp936Pairs();

    static constexpr int kLeads = 0xFE - 0x81 + 1;
    static constexpr int kTrails = 0xFE - 0x40 + 1;
    struct Utf8 {
        char bytes[3];
        uint8_t length;  // 0: not a character glibc knows as a pair
    };
    std::array<Utf8, kLeads * kTrails> pairs_{};
};

}  // namespace core
