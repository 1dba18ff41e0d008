#include "TablePlan.h"

#include "SourceStatements.h"
#include "SqlName.h"

namespace engine {

TablePlan::TablePlan(const std::string& table)
    : table(table),
      targetSql(targetName(table)),
      sourceTable(sourceTableName(table)),
      sourceSql(sourcesql::SourceSqlName(table, sourceTable)),
      display(renamedFromReservedWord(table) ? table.substr(2) : table),
      special(specialTable(table)) {}

}  // namespace engine
