#pragma once

#include "ColumnType.h"

namespace db {

// How a value of a PostgreSQL type is read from a text result and cast to.
enum class PgTypeClass {
    Bool,
    Int2,
    Int4,
    Int8,
    Numeric,
    Money,
    Float4,
    Float8,
    Text,
    Bytea,
    DateTime,
    Uuid,
    Other
};

// The field of a type in binary COPY data.
enum class BinaryForm : unsigned char {
    None,  // not read or written in binary here
    Bool,
    Int2,
    Int4,
    Int8,
    Float4,
    Float8,
    Numeric,
    Date,
    Timestamp,
    String,  // the characters themselves
    Bytes,
};

// How the copy check compares two values of a type: the canonical form its
// fingerprint hashes.
enum class Canon : unsigned char {
    Integer,
    Decimal,
    Money,
    Float4,
    Float8,
    Bool,
    Time,
    TimeTz,
    Char,  // blank padding aside
    Text,
    Binary,
    Uuid,
};

// Everything the tool decides by a PostgreSQL type: adding a type is one row of
// the table behind pgType().
struct PgType {
    unsigned int oid;
    const char* name;  // as the server's catalogue names it
    PgTypeClass typeClass;
    ColumnType columnType;
    BinaryForm binary;
    // Its binary form stores exactly what its text form stores: rows may be
    // sent in binary.
    bool binaryExact;
    Canon canon;
};

// The row of type `oid`; a type the table does not hold is read and compared
// as text and has no binary form.
const PgType& pgType(unsigned int oid);

const char* pgTypeClassName(PgTypeClass type);

}  // namespace db
