/*
 * Holds the table of PostgreSQL types this code knows and maps a type OID to its row in constant
 * time. Row 0 is the fallback for every OID the table lacks: read and compared as text, with no
 * binary form. A compile-time array indexed by OID stores each type's row number, so pgType()
 * costs one bounds check and two loads. pgTypeClassName gives a readable name for a text class.
 */
#include "PgType.h"

#include <array>

#include "PgTypeOid.h"

namespace db {

namespace {

using namespace pgoid;
using B = BinaryForm;
using C = ColumnType;
using K = PgTypeClass;

constexpr PgType kTypes[] = {
    // oid, name, text class, column type, binary form, binary exact, compared as
    {0, "unknown", K::Other, C::Other, B::None, false, Canon::Text},
    {kBool, "bool", K::Bool, C::Boolean, B::Bool, true, Canon::Bool},
    {kBytea, "bytea", K::Bytea, C::LongBinary, B::Bytes, true, Canon::Binary},
    {kChar, "char", K::Text, C::Other, B::None, false, Canon::Text},
    {kName, "name", K::Text, C::Other, B::None, false, Canon::Text},
    {kInt8, "int8", K::Int8, C::BigInt, B::Int8, true, Canon::Integer},
    {kInt2, "int2", K::Int2, C::SmallInt, B::Int2, true, Canon::Integer},
    {kInt4, "int4", K::Int4, C::Integer, B::Int4, true, Canon::Integer},
    {kText, "text", K::Text, C::LongText, B::String, true, Canon::Text},
    {kOid, "oid", K::Int4, C::Other, B::None, false, Canon::Integer},
    // Read in binary; its values are sent as text.
    {kFloat4, "float4", K::Float4, C::Float, B::Float4, false, Canon::Float4},
    {kFloat8, "float8", K::Float8, C::Float, B::Float8, true, Canon::Float8},
    {kMoney, "money", K::Money, C::Money, B::None, false, Canon::Money},
    {kBpchar, "bpchar", K::Text, C::Char, B::String, true, Canon::Char},
    {kVarchar, "varchar", K::Text, C::VarChar, B::String, true, Canon::Text},
    {kDate, "date", K::DateTime, C::Date, B::Date, true, Canon::Time},
    {kTime, "time", K::DateTime, C::Time, B::None, false, Canon::Time},
    {kTimestamp, "timestamp", K::DateTime, C::DateTime, B::Timestamp, true, Canon::Time},
    {kTimestamptz, "timestamptz", K::DateTime, C::DateTime, B::None, false, Canon::TimeTz},
    {kTimetz, "timetz", K::DateTime, C::Time, B::None, false, Canon::TimeTz},
    {kNumeric, "numeric", K::Numeric, C::Decimal, B::Numeric, true, Canon::Decimal},
    {kUuid, "uuid", K::Uuid, C::Guid, B::None, false, Canon::Uuid},
};

// The largest OID sizes the lookup array; with kUuid the largest, it holds kUuid + 1 entries.
constexpr unsigned int maxOid() {
    unsigned int most = 0;
    for (const PgType& type : kTypes) most = type.oid > most ? type.oid : most;
    return most;
}

// Row of each OID (0: the unknown type), so that a lookup per value costs an index.
constexpr auto kRowOfOid = [] {
    std::array<unsigned char, maxOid() + 1> rows{};
    // Starts at row 1 so the unknown row's OID 0 is not written; entries left unset stay 0 from
    // value-initialization and so point at the unknown row.
    for (size_t row = 1; row < std::size(kTypes); ++row)
        rows[kTypes[row].oid] = static_cast<unsigned char>(row);
    return rows;
}();

// Row numbers are stored as unsigned char, so the table must stay under 256 rows or a row number
// would wrap.
static_assert(std::size(kTypes) < 256);

}  // namespace

const PgType& pgType(unsigned int oid) {
    // Example: pgType(kInt4) reads kRowOfOid[23] = 7, the int4 row; an OID past the array, such as
    // a user-defined type's, goes to row 0 without indexing out of range.
    return kTypes[oid < kRowOfOid.size() ? kRowOfOid[oid] : 0];
}

const char* pgTypeClassName(PgTypeClass type) {
    switch (type) {
        case PgTypeClass::Bool:
            return "boolean";
        case PgTypeClass::Int2:
            return "smallint";
        case PgTypeClass::Int4:
            return "integer";
        case PgTypeClass::Int8:
            return "bigint";
        case PgTypeClass::Numeric:
            return "numeric";
        case PgTypeClass::Money:
            return "money";
        case PgTypeClass::Float4:
            return "real";
        case PgTypeClass::Float8:
            return "double precision";
        case PgTypeClass::Text:
            return "text";
        case PgTypeClass::Bytea:
            return "bytea";
        case PgTypeClass::DateTime:
            return "date/time";
        case PgTypeClass::Uuid:
            return "uuid";
        // Other is named like Text because decodePgText reads such values as text.
        case PgTypeClass::Other:
            return "text";
    }
    // Reached only for a value outside the enumerators.
    return "text";
}

}  // namespace db
