/*
 * Reads, in one catalogue query, each visible table's oid and schema, its primary-key columns and
 * the serial sequence of its first constrained column, and folds the rows into a map keyed by
 * table name. read() loads every table, and readTable() loads one by adding a name condition to
 * the same query. find() looks a name up, and tell() hands oid, schema and key attribute numbers
 * to the connection for each loaded table with a nonzero oid.
 */
#include "TargetCatalogue.h"

#include "SqlLiteral.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// One row per table ('t', with its oid and schema), per primary-key column ('k',
// in key order, with its attribute number) and per constrained column owning a
// serial sequence ('s', the one to use first).
// `condition` restricts the tables (pg_class c).
std::string catalogueText(const std::string& condition) {
    // The three branches share one column list: 'detail' carries the schema for 't' rows and the
    // attribute number for 'k' rows. Ordering by table, kind and position brings a table's 'k'
    // rows in key order and its 's' rows numbered from 1.
    return "with t as (select c.oid, c.relname, (select n.nspname from pg_namespace n where n.oid "
           "= c.relnamespace)::text as nspname from pg_class c where c.relkind in ('r', 'p') "
           "and pg_table_is_visible(c.oid)" +
           condition +
           ") select t.relname as tab, 't' as kind, 0 as pos, null::text as name, null::text as "
           "seq, null::text as seqmin, null::text as seqstart, t.oid::bigint as relid, "
           "t.nspname as detail from t"
           " union all select t.relname, 'k', array_position(i.indkey::int2[], a.attnum), "
           "a.attname::text, null, null, null, null, a.attnum::text from t join pg_index i on "
           "i.indrelid = t.oid and "
           "i.indisprimary join pg_attribute a on a.attrelid = t.oid and a.attnum = "
           "any(i.indkey)"
           " union all select m.tab, 's', (row_number() over (partition by m.tab order by "
           "m.conname, m.fieldname))::int, m.fieldname, m.seq, s.seqmin::text, s.seqstart::text, "
           "null, null "
           "from (select t.relname as tab, t1.conname, t3.attname::text as fieldname, "
           "pg_get_serial_sequence(quote_ident(t.relname), t3.attname) as seq from t join "
           "pg_constraint t1 on t1.conrelid = t.oid join pg_attribute t3 on t3.attrelid = t.oid "
           "and array_position(t1.conkey, t3.attnum) is not null where length(t3.attname) > 0 "
           "group by t.relname, t1.conname, t3.attname) m join pg_sequence s on s.seqrelid = "
           "m.seq::regclass where m.seq is not null order by 1, 2, 3";
}

}  // namespace

void TargetCatalogue::load(db::TargetQuery& query, const std::string& condition) {
    query.close();
    query.setText(catalogueText(condition));
    query.open();
    for (; !query.eof(); query.next()) {
        // operator[] creates the entry on whichever of a table's rows comes first; sorted by kind,
        // 'k' and 's' rows precede the 't' row.
        TargetTableFacts& facts = tables_[query.asText("tab")];
        const std::string kind = query.asText("kind");
        if (kind == "t") {
            facts.oid = static_cast<unsigned int>(query.asInteger("relid"));
            facts.schema = query.asText("detail");
        } else if (kind == "k") {
            facts.keyColumns.push_back(query.asText("name"));
            facts.keyAttnums.push_back(static_cast<int>(query.asInteger("detail")));
        } else if (kind == "s" && !facts.sequence) {
            facts.sequence = TableSequence{query.asText("name"), query.asText("seq"),
                                           query.asText("seqmin"), query.asText("seqstart")};
        }
    }
    query.close();
}

TargetCatalogue TargetCatalogue::read(db::TargetQuery& query) {
    TargetCatalogue catalogue;
    catalogue.load(query, "");
    return catalogue;
}

TargetTableFacts TargetCatalogue::readTable(db::TargetQuery& query, const std::string& table) {
    TargetCatalogue catalogue;
    // The name goes in as a quoted literal, so any table name gives a valid condition.
    catalogue.load(query, " and c.relname = " + quoteSqlLiteral(table));
    const TargetTableFacts* facts = catalogue.find(table);
    // An unknown table gives default facts: oid 0, no key columns and no sequence.
    return facts ? *facts : TargetTableFacts{};
}

void TargetCatalogue::tell(db::TargetConnection& connection) const {
    for (const auto& [table, facts] : tables_) {
        // Entries whose oid stayed 0 are skipped.
        if (facts.oid) connection.knowTable(facts.oid, facts.schema, table, facts.keyAttnums);
    }
}

const TargetTableFacts* TargetCatalogue::find(const std::string& table) const {
    auto found = tables_.find(table);
    return found == tables_.end() ? nullptr : &found->second;
}

}  // namespace engine
