#pragma once

#include <functional>
#include <memory>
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

// A growing byte buffer written through raw pointers: a row of small fixed-size
// fields costs no library call per field. Keeps its memory across clear().
class CopyBuffer {
public:
    void clear() { size_ = 0; }
    // `n` more bytes at the end, for the caller to fill.
    char* extend(size_t n) {
        if (capacity_ - size_ < n) grow(n);
        char* p = data_.get() + size_;
        size_ += n;
        return p;
    }
    void shrink(size_t size) { size_ = size; }
    void append(std::string_view bytes);
    std::string_view view() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Gives the memory back, for after a batch of large rows.
    void release();

private:
    void grow(size_t n);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

void appendBinaryCopyHeader(CopyBuffer& out);
void appendBinaryTupleStart(size_t fields, CopyBuffer& out);
void appendBinaryCopyTrailer(CopyBuffer& out);

// Appends the field of a value already cast to its column's type. Returns false,
// with `out` as it was, when the value is not in the plain form that converts
// exactly (a datetime not written "YYYY-MM-DD[ HH:MM:SS[.fffffff]]", a decimal
// with an exponent, a NaN): the caller then sends the rows as text, where the
// server's own input rules apply.
bool appendBinaryField(const Value& value, unsigned int typeOid, CopyBuffer& out);

// Whether binaryFieldText reads fields of a column of type `typeOid`: the types
// above and real.
bool hasBinaryFieldText(unsigned int typeOid);

// Whether appendBinaryField would take the value, without copying a long one.
bool hasExactBinaryValue(const Value& value, unsigned int typeOid);

// The text that COPY TO's text format shows (unescaped) for a binary field of a
// column of type `typeOid`, for the types above and real. False for other types
// and for fields that do not decode.
bool binaryFieldText(std::string_view field, unsigned int typeOid, std::string& out);
// A numeric field as its plain decimal value, without leading or trailing zeros
// ("1.50" and "1.5000" give "1.5", "-0.00" gives "0"), replacing `out`; false for
// NaN, the infinities and a malformed field.
bool binaryNumericDecimal(std::string_view field, std::string& out);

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
