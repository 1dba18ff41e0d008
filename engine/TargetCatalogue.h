#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace db {
class TargetConnection;
class TargetQuery;
}  // namespace db

namespace engine {

// The serial sequence a table's copy resets: of the first constrained column
// that owns one, with the sequence's minimum and start value.
struct TableSequence {
    std::string field;  // the column's name as the catalogue spells it
    std::string name;   // the sequence, as pg_get_serial_sequence names it
    std::string min;
    std::string start;
};

// What the import needs of one target table from the catalogue.
struct TargetTableFacts {
    std::vector<std::string> keyColumns;  // the primary key, in key order
    std::optional<TableSequence> sequence;
    // Where the table lies, for the connection that writes it.
    unsigned int oid = 0;
    std::string schema;
    std::vector<int> keyAttnums;
};

// The facts of every table the target's search path shows, read in one query
// when the import begins, so that no table asks the catalogue on its own.
class TargetCatalogue {
public:
    // All tables; `query` is left closed.
    static TargetCatalogue read(db::TargetQuery& query);
    // One table (for a table the catalogue did not know when it was read).
    static TargetTableFacts readTable(db::TargetQuery& query, const std::string& table);

    // Null when the table was not there when the catalogue was read.
    const TargetTableFacts* find(const std::string& table) const;

    // Tells `connection` what writing each table needs (TargetConnection::knowTable).
    void tell(db::TargetConnection& connection) const;

private:
    void load(db::TargetQuery& query, const std::string& condition);
    std::map<std::string, TargetTableFacts> tables_;
};

}  // namespace engine
