/*
 * Suspends and later rechecks the foreign keys of ordinary tables in the public schema by editing
 * pg_constraint. suspend() lists every validated key in lir2orbit.unchecked_keys and marks it not
 * validated. check() reads every key with its column pairs and runs one orphan query per key. It
 * reports the keys with orphans and marks the listed keys without orphans as validated again. A
 * key with orphans stays listed, so a later check can restore it. orphanedKeysMessage turns the
 * reports into the user's message.
 */
#include "ForeignKeyCheck.h"

#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// One row per column of every foreign key of an ordinary public table, in key
// order. Names come quoted for statements and bare for messages; the operator is
// the key's own equality operator, as the server's own check compares with it.
const char* const kKeyColumns =
    "select c.oid::bigint as id, c.conname, t.relname as tablename, r.relname as refname, "
    "c.confmatchtype::text as matchtype, "
    "exists(select 1 from lir2orbit.unchecked_keys u where u.conoid = c.oid) as marked, "
    "'only ' || quote_ident(tn.nspname) || '.' || quote_ident(t.relname) as fromtable, "
    "case when r.relkind = 'p' then '' else 'only ' end || quote_ident(rn.nspname) || '.' || "
    "quote_ident(r.relname) as reftable, "
    "fa.attname as fkcolumn, quote_ident(fa.attname) as fkquoted, "
    "quote_ident(pa.attname) as pkquoted, "
    "'operator(' || quote_ident(opn.nspname) || '.' || o.oprname || ')' as equals "
    "from pg_constraint c "
    "join pg_class t on t.oid = c.conrelid and t.relkind = 'r' "
    "join pg_namespace tn on tn.oid = t.relnamespace and tn.nspname = 'public' "
    "join pg_class r on r.oid = c.confrelid "
    "join pg_namespace rn on rn.oid = r.relnamespace "
    "cross join lateral unnest(c.conkey, c.confkey, c.conpfeqop) with ordinality "
    "as k(fk, pk, op, n) "
    "join pg_attribute fa on fa.attrelid = c.conrelid and fa.attnum = k.fk "
    "join pg_attribute pa on pa.attrelid = c.confrelid and pa.attnum = k.pk "
    "join pg_operator o on o.oid = k.op "
    "join pg_namespace opn on opn.oid = o.oprnamespace "
    "where c.contype = 'f' "
    "order by t.relname, c.conname, c.oid, k.n";

// One column pair of a key: the referencing and referenced column names, quoted for SQL, and the
// key's equality operator, written as operator(schema.name).
struct KeyColumn {
    std::string fkQuoted;
    std::string pkQuoted;
    std::string equals;
};

// A key assembled from its consecutive query rows. marked means suspend() listed it, matchFull
// means MATCH FULL, and report carries the bare names for the message.
struct Key {
    int64_t id = 0;
    bool marked = false;
    bool matchFull = false;
    std::string fromTable;
    std::string refTable;
    std::vector<KeyColumn> columns;
    OrphanedKey report;
};

std::vector<Key> readKeys(db::TargetConnection& target) {
    std::vector<Key> keys;
    db::TargetQuery query(target);
    query.setText(kKeyColumns);
    query.open();
    for (; !query.eof(); query.next()) {
        const int64_t id = query.asInteger("id");
        // The query orders by table, name, oid and then column position, so a key's rows are
        // adjacent and a new oid starts a new Key.
        if (keys.empty() || keys.back().id != id) {
            Key key;
            key.id = id;
            key.marked = query.asText("marked") == "True";
            key.matchFull = query.asText("matchtype") == "f";
            key.fromTable = query.asText("fromtable");
            key.refTable = query.asText("reftable");
            key.report.constraint = query.asText("conname");
            key.report.table = query.asText("tablename");
            key.report.references = query.asText("refname");
            keys.push_back(std::move(key));
        }
        keys.back().columns.push_back(
            {query.asText("fkquoted"), query.asText("pkquoted"), query.asText("equals")});
        keys.back().report.columns.push_back(query.asText("fkcolumn"));
    }
    return keys;
}

// The rows of the key's table whose key is not NULL (MATCH SIMPLE: no column
// NULL; MATCH FULL: not all NULL) and finds no row in the referenced table:
// the orphan count and the five lowest keys, in one statement.
std::string orphanQuery(const Key& key, int examples) {
    // The window count is taken over all matching rows before the limit applies, so every returned
    // row carries the full orphan count while at most `examples` rows come back.
    std::string select = "select count(*) over () as orphan_rows";
    std::string allSet, anySet, anyNull, joined, order;
    for (size_t i = 0; i < key.columns.size(); ++i) {
        const KeyColumn& c = key.columns[i];
        const std::string column = "f." + c.fkQuoted;
        select += ", coalesce(" + column + "::text, 'NULL') as k" + std::to_string(i);
        const std::string sep = i ? " and " : "";
        const std::string orSep = i ? " or " : "";
        allSet += sep + column + " is not null";
        anySet += orSep + column + " is not null";
        anyNull += orSep + column + " is null";
        joined += sep + "p." + c.pkQuoted + " " + c.equals + " " + column;
        order += (i ? ", " : "") + column;
    }
    const std::string missing =
        "not exists (select 1 from " + key.refTable + " p where " + joined + ")";
    // With columns a and b, MATCH SIMPLE gives f.a is not null and f.b is not null and not
    // exists(...). MATCH FULL gives (f.a is not null or f.b is not null) and (f.a is null or f.b
    // is null or not exists(...)), so a partly NULL key counts as an orphan there.
    const std::string where = key.matchFull
                                  ? "(" + anySet + ") and (" + anyNull + " or " + missing + ")"
                                  : allSet + " and " + missing;
    return select + " from " + key.fromTable + " f where " + where + " order by " + order +
           " limit " + std::to_string(examples);
}

void findOrphans(db::TargetConnection& target, Key& key, int examples) {
    db::TargetQuery query(target);
    query.setText(orphanQuery(key, examples));
    query.open();
    for (; !query.eof(); query.next()) {
        // When the key has no orphans, no row comes back and rows keeps the value it had.
        key.report.rows = query.asInteger("orphan_rows");
        std::string example;
        for (size_t i = 0; i < key.columns.size(); ++i) {
            example += (i ? ", " : "") + query.asText("k" + std::to_string(i));
        }
        // A two-column key gives examples like (3, NULL); a single column gives the bare value.
        key.report.examples.push_back(key.columns.size() > 1 ? "(" + example + ")" : example);
    }
}

}  // namespace

// Entries whose constraint no longer exists are pruned first. Only keys validated now are added,
// so a key that was already not validated stays unlisted and check() leaves it unvalidated.
void ForeignKeyCheck::suspend() {
    target_.execute(
        "create schema if not exists lir2orbit;"
        "create table if not exists lir2orbit.unchecked_keys(conoid oid primary key);"
        "delete from lir2orbit.unchecked_keys u where not exists "
        "(select 1 from pg_constraint c where c.oid = u.conoid);"
        "insert into lir2orbit.unchecked_keys select c.oid from pg_constraint c "
        "join pg_class t on t.oid = c.conrelid and t.relkind = 'r' "
        "join pg_namespace n on n.oid = t.relnamespace and n.nspname = 'public' "
        "where c.contype = 'f' and c.convalidated on conflict do nothing;"
        "update pg_constraint c set convalidated = false from lir2orbit.unchecked_keys u "
        "where c.oid = u.conoid and c.convalidated;");
}

std::vector<OrphanedKey> ForeignKeyCheck::check(int examples) {
    std::vector<Key> keys = readKeys(target_);
    std::vector<OrphanedKey> orphaned;
    std::string whole;
    for (Key& key : keys) {
        findOrphans(target_, key, examples);
        // Keys with orphans stay not validated and listed; clean keys that suspend() did not list
        // are left as they are.
        if (key.report.rows > 0) {
            orphaned.push_back(key.report);
        } else if (key.marked) {
            // What VALIDATE CONSTRAINT would conclude after the same scan.
            const std::string id = std::to_string(key.id);
            whole += "update pg_constraint set convalidated = true where oid = " + id +
                     ";delete from lir2orbit.unchecked_keys where conoid = " + id + ";";
        }
    }
    if (!whole.empty()) target_.execute(whole);
    return orphaned;
}

// After a heading, each key becomes one CR LF-separated line: the constraint, the table, its bare
// columns joined by commas, the orphan count, the referenced table and the examples. A closing
// line follows.
std::string orphanedKeysMessage(const std::vector<OrphanedKey>& keys) {
    std::string text = "重启外键失败。";
    for (const OrphanedKey& key : keys) {
        std::string columns;
        for (const std::string& column : key.columns)
            columns += (columns.empty() ? "" : ", ") + column;
        std::string examples;
        for (const std::string& example : key.examples)
            examples += (examples.empty() ? "" : "、") + example;
        text += "\r\n外键[ " + key.constraint + " ]：表[ " + key.table + " ]的列( " + columns +
                " )有 " + std::to_string(key.rows) + " 行在表[ " + key.references +
                " ]中找不到对应的行，例如 " + examples + "。";
    }
    text +=
        "\r\n这些外键已标为未验证（NOT VALID）。在目标账套中修正这些行后继续上一次的导入作业，"
        "外键会重新检查；在源账套中修正后请重新开始导入。";
    return text;
}

}  // namespace engine
