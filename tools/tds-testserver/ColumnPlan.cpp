/*
 * Decides how each PostgreSQL result column is described to a TDS client. forPostgres checks the
 * SQL Server domain name first; only when no domain matches does it choose from the base type oid
 * and typmod. planColumns collects the tables behind a described result and reads the domain-typed
 * columns of those tables from the catalogue in a single query. It then plans each column with its
 * domain and records the base oid in pgType.
 */
#include "tds-testserver/ColumnPlan.h"

#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <utility>

#include "tds-testserver/PgConnection.h"

namespace tdsserver {
namespace {

namespace oid {
// Only the oids named here get a dedicated mapping; any other oid falls to the default BigVarChar
// of 8000 bytes.
constexpr unsigned Bool = 16, Bytea = 17, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
                   Oid = 26, Float4 = 700, Float8 = 701, BpChar = 1042, VarChar = 1043, Date = 1082,
                   Timestamp = 1114, TimestampTz = 1184, Numeric = 1700, Uuid = 2950;
}

// Upper bound for every declared byte length on this path, and the length used when a type gives
// no bound.
constexpr std::uint16_t MaxShortLength = 8000;

// Storage bytes for a TDS decimal, by precision band: 1 to 9 takes 5, 10 to 19 takes 9, 20 to 28
// takes 13, and 29 to 38 takes 17.
std::uint8_t decimalSize(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// varchar(n) counts characters, a code-page-936 column bytes: a Chinese
// character takes two, so the declared byte length is twice the character count.
std::uint16_t byteLength(int typmod) {
    // A typmod below 4 means no declared length (such as -1), so the column gets the full 8000
    // bytes.
    if (typmod < 4) return MaxShortLength;
    // varchar(20) has typmod 24 and gets (24 - 4) * 2 = 40 bytes; a declared length above 4000
    // characters is capped at 8000.
    return static_cast<std::uint16_t>(std::min<int>((typmod - 4) * 2, MaxShortLength));
}

ColumnPlan make(std::string name, TdsType type, std::uint8_t size = 0,
                std::uint16_t maxLength = 0) {
    ColumnPlan plan;
    plan.name = std::move(name);
    plan.type = type;
    plan.size = size;
    plan.maxLength = maxLength;
    return plan;
}

}  // namespace

ColumnPlan ColumnPlan::forPostgres(std::string name, unsigned typeOid, int typmod,
                                   std::string_view domain, bool fromTable) {
    // Domain names must match exactly, with case counted, and they win over the base type, so a
    // money domain over numeric becomes MoneyN rather than DecimalN.
    if (domain == "tinyint") return make(std::move(name), TdsType::IntN, 1);
    if (domain == "money") return make(std::move(name), TdsType::MoneyN, 8);
    if (domain == "smallmoney") return make(std::move(name), TdsType::MoneyN, 4);
    if (domain == "datetime") return make(std::move(name), TdsType::DateTimeN, 8);
    if (domain == "smalldatetime") return make(std::move(name), TdsType::DateTimeN, 4);
    if (domain == "nvarchar") return make(std::move(name), TdsType::NVarChar, 0, MaxShortLength);
    if (domain == "nchar") return make(std::move(name), TdsType::NChar, 0, MaxShortLength);
    if (domain == "ntext") return make(std::move(name), TdsType::NText);
    if (domain == "image") return make(std::move(name), TdsType::Image);
    if (domain == "varbinary")
        return make(std::move(name), TdsType::BigVarBinary, 0, MaxShortLength);
    if (domain == "uniqueidentifier") return make(std::move(name), TdsType::Guid, 16);

    switch (typeOid) {
        case oid::Bool:
            return make(std::move(name), TdsType::BitN, 1);
        case oid::Int2:
            return make(std::move(name), TdsType::IntN, 2);
        case oid::Int4:
            return make(std::move(name), TdsType::IntN, 4);
        case oid::Int8:
        case oid::Oid:
            return make(std::move(name), TdsType::IntN, 8);
        case oid::Float4:
            return make(std::move(name), TdsType::FltN, 4);
        case oid::Float8:
            return make(std::move(name), TdsType::FltN, 8);
        case oid::Numeric: {
            // Unconstrained numeric has no declared precision; declare the widest
            // and let the encoder refuse what does not fit.
            int precision = 38, scale = 10;
            if (typmod >= 4) {
                // Precision sits in the high 16 bits of typmod - 4 and scale in the low 16;
                // precision is capped at 38, and scale at the precision.
                precision = std::min(((typmod - 4) >> 16) & 0xFFFF, 38);
                scale = std::min((typmod - 4) & 0xFFFF, precision);
            }
            // The unconstrained default of 38 digits gets the 17-byte size.
            ColumnPlan plan = make(std::move(name), TdsType::DecimalN, decimalSize(precision));
            plan.precision = static_cast<std::uint8_t>(precision);
            plan.scale = static_cast<std::uint8_t>(scale);
            return plan;
        }
        case oid::Date:
        case oid::Timestamp:
        case oid::TimestampTz:
            // Date and timestamptz share the 8-byte DateTimeN of plain timestamp; no size
            // difference is made for them.
            return make(std::move(name), TdsType::DateTimeN, 8);
        case oid::Uuid:
            return make(std::move(name), TdsType::Guid, 16);
        case oid::Bytea:
            return make(std::move(name), TdsType::Image);
        case oid::Name:
            return make(std::move(name), TdsType::NVarChar, 0, 256);
        case oid::BpChar:
            // Only bpchar with a declared length becomes fixed-width BigChar; without one it is
            // sent as BigVarChar of 8000 bytes.
            return make(std::move(name), typmod >= 4 ? TdsType::BigChar : TdsType::BigVarChar, 0,
                        byteLength(typmod));
        case oid::VarChar:
            return make(std::move(name), TdsType::BigVarChar, 0, byteLength(typmod));
        case oid::Text:
            // An unbounded text column of a table becomes Text; an expression of type text stays
            // within the 8000-byte BigVarChar.
            if (fromTable) return make(std::move(name), TdsType::Text);
            return make(std::move(name), TdsType::BigVarChar, 0, MaxShortLength);
        default:
            // Anything else goes out as its PostgreSQL text form.
            return make(std::move(name), TdsType::BigVarChar, 0, MaxShortLength);
    }
}

// The catalogue query runs on conn before any plan is built, and only when at least one column
// comes from a table.
std::vector<ColumnPlan> planColumns(const PgResult& description, PgConnection& conn) {
    const int columns = description.columns();
    PGresult* raw = description.get();

    // Domain names are only known through the table's catalogue entry: the
    // protocol reports a domain column by its base type.
    std::map<std::pair<unsigned, int>, std::string> domains;
    std::string tables;
    for (int c = 0; c < columns; ++c) {
        if (Oid table = PQftable(raw, c); table != InvalidOid) {
            // A table behind several columns is listed once per column; the repeats are harmless
            // inside any().
            if (!tables.empty()) tables += ',';
            tables += std::to_string(table);
        }
    }
    if (!tables.empty()) {
        PgResult found = conn.exec(
            "select a.attrelid, a.attnum, t.typname from pg_attribute a "
            "join pg_type t on t.oid = a.atttypid "
            "where t.typtype = 'd' and a.attnum > 0 and a.attrelid = any($1::oid[])",
            {"{" + tables + "}"});
        for (int r = 0; r < found.rows(); ++r)
            domains[{static_cast<unsigned>(std::stoul(found.value(r, 0))),
                     std::stoi(found.value(r, 1))}] = found.value(r, 2);
    }

    std::vector<ColumnPlan> plans;
    plans.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        const Oid table = PQftable(raw, c);
        std::string domain;
        if (table != InvalidOid) {
            auto it = domains.find({table, PQftablecol(raw, c)});
            if (it != domains.end()) domain = it->second;
        }
        // An expression without a name is nameless on SQL Server too.
        std::string name = PQfname(raw, c);
        // "?column?" is the name PostgreSQL gives an unnamed expression; clearing it sends an
        // empty column name.
        if (name == "?column?") name.clear();
        // Passing table != InvalidOid as fromTable makes only true table columns eligible for the
        // Text mapping.
        plans.push_back(ColumnPlan::forPostgres(std::move(name), PQftype(raw, c), PQfmod(raw, c),
                                                domain, table != InvalidOid));
        // Set after forPostgres because make leaves pgType at zero.
        plans.back().pgType = PQftype(raw, c);
    }
    return plans;
}

}  // namespace tdsserver
