#pragma once

#include <string>
#include <string_view>

namespace engine {

// Values' text in the one spelling the copy check compares: equal values are
// equal text however the server or the source spelled them. Functions taking
// `out` return a view of it (or of `text`).

// "+001.50" -> "1.5", "-0.00" -> "0", "2." -> "2".
std::string_view canonicalDecimal(std::string_view text, std::string& out);

// Money as the server shows it ("$1,234.50", "-$0.50", "($0.50)") to a decimal.
std::string_view canonicalMoney(std::string_view text, std::string& out);

// "2024-06-30 12:00:00.1230" -> "2024-06-30 12:00:00.123"; a midnight without
// fraction is the bare date, so a date column compares with a datetime sent to it.
// `zoned`: the text ends in a zone offset, which is dropped.
std::string_view canonicalDateTime(std::string_view text, bool zoned, std::string& out);

// Without char(n)'s blank padding.
std::string_view rightTrimmed(std::string_view text);

std::string_view canonicalLowered(std::string_view text, std::string& out);

// The bytes of a bytea's hex text ("\x0a0b"); other text as it is.
std::string_view byteaBytes(std::string_view text, std::string& out);

}  // namespace engine
