#pragma once

#include <string>

#include "SpecialTables.h"
#include "TargetCatalogue.h"

namespace engine {

// One target table as the import handles it: its names on either side and its
// special rule, decided once when the table begins and handed down to every
// step that names it.
struct TablePlan {
    explicit TablePlan(const std::string& table, TargetTableFacts target = {});

    std::string table;        // the target name, as the table list holds it
    std::string targetSql;    // the target name as it goes into a target statement
    std::string sourceTable;  // the legacy name on the source
    std::string sourceSql;    // the legacy name as it goes into a source statement
    std::string display;      // the name in the progress and success lines
    const SpecialTable& special;
    TargetTableFacts target;  // its primary key and serial sequence on the target

    // No special rule: the table is emptied by a plain delete (it then holds no
    // rows before the copy) and read from the source by the general row copy.
    bool plain() const;
};

}  // namespace engine
