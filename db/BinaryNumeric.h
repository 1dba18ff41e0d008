#pragma once

#include <string>
#include <string_view>

#include "CopyBuffer.h"

namespace db {

// The server's numeric in binary: base-10000 digits, the weight of the first,
// sign and display scale.

// Appends the field of "[-+]digits[.digits]"; false, with `out` as it was, for
// other text and for more digits than are sent in binary.
bool appendNumericField(std::string_view text, CopyBuffer& out);

// Appends the text the server shows for a numeric field; false when it does not
// decode.
bool numericFieldText(std::string_view field, std::string& out);

// A numeric field as its plain decimal value, without leading or trailing zeros
// ("1.50" and "1.5000" give "1.5", "-0.00" gives "0"), replacing `out`; false for
// NaN, the infinities and a malformed field.
bool binaryNumericDecimal(std::string_view field, std::string& out);

}  // namespace db
