/*
 * Builds a table's plan once from its target name, deriving each form of its name and binding its
 * special rule; plain() tells whether that rule sets no hook.
 */
#include "TablePlan.h"

#include <utility>

#include "SourceStatements.h"
#include "SqlName.h"

namespace engine {

TablePlan::TablePlan(const std::string& table, TargetTableFacts target)
    : table(table),
      targetSql(targetName(table)),
      sourceTable(sourceTableName(table)),
      sourceSql(sourcesql::SourceSqlName(table, sourceTable)),
      display(renamedFromReservedWord(table) ? table.substr(2) : table),
      special(specialTable(table)),
      target(std::move(target)) {}

bool TablePlan::plain() const {
    // Any one of these six rule fields being set makes the table not plain.
    return !special.merge && !special.companion && !special.empty && !special.copyRows &&
           !special.cleanUp && !special.afterCopy;
}

}  // namespace engine
