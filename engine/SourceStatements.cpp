#include "SourceStatements.h"

#include "SpecialTables.h"
#include "SqlName.h"
#include "core/TextRules.h"

namespace engine::sourcesql {

std::string SourceSqlName(const std::string& table, const std::string& sourceTable) {
    return renamedFromReservedWord(table)
               ? "[" + core::replaceAllIgnoreCase(sourceTable, "]", "]]") + "]"
               : sourceName(sourceTable);
}

std::string CountRows(const std::string& sourceSql) {
    return "select count(1) as cnt from " + sourceSql + " where 1=1 ";
}

std::string ColumnList(const std::string& sourceSql) {
    return "select * from " + sourceSql + " where 1<0 ";
}

std::string AllRows(const std::string& sourceSql) { return "select * from " + sourceSql; }

std::string FirstRows(const std::string& sourceSql, std::int64_t rows) {
    return "select top " + std::to_string(rows) + " * from " + sourceSql;
}

std::string UserKinds(const std::string& sourceTable) {
    return "select * from " + sourceTable + " where issys=0 order by kind,id";
}

// A temporary table of the run's source connection numbers every source
// attachment by its identity. Being the connection's own, two runs reading one
// source never see each other's, and the server drops it when the connection
// ends however the run ended. Its key has no name: constraint names of temporary
// tables are shared by every session of the server.
std::string StagingCommand() {
    return "create table #t_p_orderattach([id] [int] identity(1,1) not null primary key clustered,"
           "[billid] [int] not null,[itemno] [int] not null,[billtypeid] [int] not null);"
           "insert into #t_p_orderattach(billid,itemno,billtypeid) "
           "select billid,itemno,billtypeid from p_orderattach;";
}

std::string AttachmentPage(std::int64_t after) {
    return "select * from p_orderattach m inner join (select top 10 billid,itemno,billtypeid from "
           "#t_p_orderattach "
           "where id > " +
           std::to_string(after) +
           " order by id) d   on m.billid = d.billid and m.itemno=d.itemno and m.billtypeid = "
           "d.billtypeid";
}

}  // namespace engine::sourcesql
