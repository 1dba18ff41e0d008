#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CopyBuffer.h"

namespace db {

// The frame of PostgreSQL's binary COPY data: a header, rows of length-prefixed
// fields, a trailer.

void appendBinaryCopyHeader(CopyBuffer& out);
void appendBinaryTupleStart(size_t fields, CopyBuffer& out);
void appendBinaryCopyTrailer(CopyBuffer& out);

// One field of a COPY TO row: its binary form (or, read as text, its unescaped
// text) unless it is NULL.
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
