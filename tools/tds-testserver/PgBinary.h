#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// PostgreSQL's binary forms of the common column types, read exactly, and
// their text forms as the server prints them (ISO DateStyle) for the values
// the fast paths leave to the text encoder.
namespace tdsserver::pgbinary {

// Type oids whose binary form the encoder reads.
namespace oid {
constexpr unsigned Bool = 16, Bytea = 17, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
                   Oid = 26, Float8 = 701, BpChar = 1042, VarChar = 1043, Date = 1082,
                   Timestamp = 1114, Numeric = 1700, Uuid = 2950;
}

// True when values of this type may be asked for in binary form.
bool readable(unsigned typeOid) noexcept;

// Big-endian integers of 2, 4 or 8 bytes (an oid is unsigned).
std::int64_t integer(std::string_view bytes, bool isUnsigned);

// A numeric as a magnitude scaled to `scale` fractional digits; false for NaN,
// infinities, more fractional digits than `scale`, or more than 32 digits in
// all (those go the text way, which knows how to refuse them).
bool scaledNumeric(std::string_view bytes, int scale, unsigned __int128& magnitude, bool& negative);
std::string numericText(std::string_view bytes);

// Microseconds (timestamp) or days (date) since 2000-01-01.
std::string timestampText(std::int64_t microseconds);
std::string dateText(std::int32_t days);

}  // namespace tdsserver::pgbinary
