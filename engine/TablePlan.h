#pragma once

#include <string>

#include "SpecialTables.h"

namespace engine {

// One target table as the import handles it: its names on either side and its
// special rule, decided once when the table begins and handed down to every
// step that names it.
struct TablePlan {
    explicit TablePlan(const std::string& table);

    std::string table;        // the target name, as the table list holds it
    std::string targetSql;    // the target name as it goes into a target statement
    std::string sourceTable;  // the legacy name on the source
    std::string sourceSql;    // the legacy name as it goes into a source statement
    std::string display;      // the name in the progress and success lines
    const SpecialTable& special;
};

}  // namespace engine
