#pragma once

#include "CopyBuffer.h"
#include "Value.h"

namespace db {

// Values as fields of PostgreSQL's binary COPY, for the column types whose binary
// form stores exactly what their text form stores: integers, numeric, timestamp,
// date, boolean, bytea, double precision and the character types. Sending these
// in binary spares the server parsing text; the stored values are the same.

// Whether a column of type `typeOid` takes binary COPY fields from this encoder.
bool hasExactBinaryForm(unsigned int typeOid);

// Appends the field of a value already cast to its column's type. Returns false,
// with `out` as it was, when the value is not in the plain form that converts
// exactly (a datetime not written "YYYY-MM-DD[ HH:MM:SS[.fffffff]]", a decimal
// with an exponent, a NaN): the caller then sends the rows as text, where the
// server's own input rules apply.
bool appendBinaryField(const Value& value, unsigned int typeOid, CopyBuffer& out);

// Whether appendBinaryField would take the value, without copying a long one.
bool hasExactBinaryValue(const Value& value, unsigned int typeOid);

}  // namespace db
