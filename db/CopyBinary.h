#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"

namespace db {

// PostgreSQL's binary COPY format, for the column types whose binary form stores
// exactly what their text form stores: integers, numeric, timestamp, date,
// boolean, bytea, double precision and the character types. Sending these in
// binary spares the server parsing text; the stored values are the same.

// Whether a column of type `typeOid` takes binary COPY fields from this encoder.
bool hasExactBinaryForm(unsigned int typeOid);

void appendBinaryCopyHeader(std::string& out);
void appendBinaryTupleStart(size_t fields, std::string& out);
void appendBinaryCopyTrailer(std::string& out);

// Appends the field of a value already cast to its column's type. Returns false,
// with `out` as it was, when the value is not in the plain form that converts
// exactly (a datetime not written "YYYY-MM-DD[ HH:MM:SS[.ffffff]]", a decimal
// with an exponent, a NaN): the caller then sends the rows as text, where the
// server's own input rules apply.
bool appendBinaryField(const Value& value, unsigned int typeOid, std::string& out);

// Whether binaryFieldText reads fields of a column of type `typeOid`: the types
// above and real.
bool hasBinaryFieldText(unsigned int typeOid);

// The text that COPY TO's text format shows (unescaped) for a binary field of a
// column of type `typeOid`, for the types above and real. False for other types
// and for fields that do not decode.
bool binaryFieldText(std::string_view field, unsigned int typeOid, std::string& out);

// One field of a binary COPY TO row.
struct BinaryField {
    std::string_view bytes;
    bool isNull = false;
};

// Splits the data of a binary COPY TO into rows. feed() takes the messages in
// the order they arrive (a row may span messages) and calls `onRow` with the
// fields of each complete row; they are valid during the call. Throws DbError for
// data that is not binary COPY.
class BinaryCopyReader {
public:
    void feed(std::string_view data,
              const std::function<void(const std::vector<BinaryField>&)>& onRow);
    // Throws DbError when the data ended inside a row or before its trailer.
    void finish() const;

private:
    size_t parseRow(std::string_view data,
                    const std::function<void(const std::vector<BinaryField>&)>& onRow);

    std::string pending_;
    std::vector<BinaryField> fields_;
    bool headerRead_ = false;
    bool ended_ = false;
};

}  // namespace db
