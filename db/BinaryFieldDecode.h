#pragma once

#include <string>
#include <string_view>

namespace db {

// Whether binaryFieldText reads fields of a column of type `typeOid`: those
// binary COPY is sent in, and real.
bool hasBinaryFieldText(unsigned int typeOid);

// The text that COPY TO's text format shows (unescaped) for a binary field of a
// column of type `typeOid`, for the types above. False for other types and for
// fields that do not decode.
bool binaryFieldText(std::string_view field, unsigned int typeOid, std::string& out);

}  // namespace db
