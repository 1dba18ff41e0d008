#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "Rehearsal.h"
#include "RunError.h"

namespace engine {

// A table whose refused rows a rehearsal has listed: the table fails, the
// rehearsal goes on. what() sums up its findings for the report.
class TableRefusedRows : public RunError {
public:
    using RunError::RunError;
};

// Adds one row to the problem of (table, column, kind, constraint), creating the
// problem at its first row: the row is counted, and kept as an example while
// fewer than kMaxExamples are.
void addProblemRow(Rehearsal& rehearsal, const std::string& table, const std::string& column,
                   const char* kind, const std::string& constraint, const std::string& reason,
                   FindingExample example);

// The kind of refusal a SQLSTATE of the target names (22001 too_long, 23502
// not_null, ...); finding::kRefused for any other.
const char* refusalKind(const std::string& sqlState);

// The kind of a value the client could not convert, from the conversion's text.
const char* conversionKind(const std::string& message);

// Whether a failure is the data's or a statement's (the server refused what it was
// given: data, integrity, syntax, a procedure's own error; a plan or count the run
// rejects), so that a rehearsal lists it and goes on. Not so a lost or silent
// connection, a stop, a resource the server lacks, or the tool's own trouble:
// those end the rehearsal.
bool failureOfTheData(const std::exception_ptr& error);

// "too_long 字段[ name ] 2 行；duplicate_key 字段[ a, b ] 1 行" for the problems
// of `table` from index `from` on.
std::string problemsSummary(const Rehearsal& rehearsal, const std::string& table, size_t from);

// A value as an example shows it: at most 200 characters, NULL as "NULL".
std::string exampleValue(const std::string& value, bool isNull = false);

}  // namespace engine
