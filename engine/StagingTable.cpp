/*
 * Mirrors one target table as an unconstrained temporary table, so that a rehearsal can find every
 * loaded row the target would reject with one set-based statement per kind of refusal. The
 * constructor reads the target's columns and primary key from the catalogs and creates the staging
 * table, which the load then fills. findRefusedRows marks refused rows through findKind, and each
 * query that matches adds one Finding. The per-column tests, the CHECK constraints and the unique
 * keys run in that order, because the unique-key pass counts only rows no earlier pass has marked.
 * storePassingRows then copies the unmarked rows into the target.
 */
#include "StagingTable.h"

#include "RehearsalFindings.h"
#include "RunContext.h"
#include "SqlLiteral.h"
#include "SqlName.h"
#include "TablePlan.h"
#include "db/DbError.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// The refused value as an example shows it: at most 200 characters, NULL named.
std::string shownValue(const std::string& valueSql) {
    // The expression appears three times, so the server evaluates it up to three times. A value
    // over 200 characters becomes its first 200 plus an ellipsis, and NULL becomes the text NULL.
    return "coalesce(case when char_length(" + valueSql + ") > 200 then left(" + valueSql +
           ", 200) || '…' else " + valueSql + " end, 'NULL')";
}

}  // namespace

// Walks the ascending skipped numbers and moves the answer one further for each skipped row at or
// before it. Example: loaded 3, skipped {2, 5}: row starts at 3, the skip 2 lifts it to 4, and 5 >
// 4 ends the walk, so the third stored row is source row 4. The walk stops at the first larger
// entry, so the order of `skipped` matters.
int64_t sourceRowNumber(int64_t loaded, const std::vector<int64_t>& skipped) {
    int64_t row = loaded;
    for (int64_t s : skipped) {
        if (s > row) break;
        ++row;
    }
    return row;
}

// Columns must be read before recreate, which builds the CREATE statement from columns_.
StagingTable::StagingTable(RunContext& ctx, const TablePlan& plan) : ctx_(ctx), plan_(plan) {
    readColumns();
    recreate();
}

// Closes the shared data query before the drop. Any error is swallowed because a noexcept
// destructor must not let an exception out.
StagingTable::~StagingTable() noexcept {
    try {
        ctx_.qryTargetData->close();
        ctx_.conTarget->execute(std::string("drop table if exists ") + kSql + ";");
    } catch (const std::exception&) {
        // A temporary table goes with the session at the latest.
    }
}

void StagingTable::readColumns() {
    // Casting the quoted name to regclass lets the server resolve the table by its search path; a
    // table that does not exist fails the query.
    const std::string relation = quoteSqlLiteral(plan_.targetSql) + "::regclass";
    db::TargetQuery& q = *ctx_.qryTargetTmp;
    q.close();
    // One row per live user column, in attnum order. The type has no modifier and domains are
    // replaced by their base type; the typmod comes from the domain when there is one. Not-null
    // comes from the column or its domain. For identity columns the default becomes nextval on the
    // target's own sequence, so staged rows draw their numbers from it.
    q.setText(
        "select a.attname as name, case b.oid when 1042 then 'bpchar' when 1014 then 'bpchar[]' "
        "else format_type(b.oid, null) end as type, b.typname as base, "
        "case when t.typtype = 'd' then t.typtypmod else a.atttypmod end as typmod, "
        "case when a.attnotnull or t.typnotnull then 1 else 0 end as notnull, "
        "case when a.attgenerated <> '' then 1 else 0 end as generated, "
        "a.attidentity::text as identity, "
        "coalesce(case when a.attidentity <> '' then 'nextval(' || "
        "quote_literal(pg_get_serial_sequence(" +
        relation +
        "::text, a.attname)) || '::regclass)' "
        "else pg_get_expr(d.adbin, d.adrelid) end, '') as def "
        "from pg_attribute a join pg_type t on t.oid = a.atttypid "
        "join pg_type b on b.oid = case when t.typtype = 'd' then t.typbasetype else t.oid end "
        "left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum "
        "where a.attrelid = " +
        relation + " and a.attnum > 0 and not a.attisdropped order by a.attnum");
    q.open();
    columns_.clear();
    identityAlways_ = false;
    for (; !q.eof(); q.next()) {
        Column c;
        c.name = q.asText("name");
        c.type = q.asText("type");
        c.baseType = q.asText("base");
        c.typmod = static_cast<int>(q.asInteger("typmod"));
        c.notNull = q.asInteger("notnull") != 0;
        c.generated = q.asInteger("generated") != 0;
        // Generated columns get no default: the server computes them on insert, and
        // storePassingRows leaves them out.
        c.defaultSql = c.generated ? std::string() : q.asText("def");
        // A single GENERATED ALWAYS identity column is enough for storePassingRows to add
        // OVERRIDING SYSTEM VALUE.
        identityAlways_ = identityAlways_ || q.asText("identity") == "a";
        columns_.push_back(std::move(c));
    }
    q.close();

    // Reads the primary key columns in index order. Each adds a piece like 'id=' ||
    // coalesce("id"::text, 'NULL'), so a two-column key shows as id=7, line=2.
    q.setText(
        "select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid and "
        "a.attnum = any(i.indkey) where i.indisprimary and i.indrelid = " +
        relation + " order by array_position(i.indkey::int2[], a.attnum)");
    q.open();
    keySql_.clear();
    for (; !q.eof(); q.next()) {
        const std::string name = q.asText("attname");
        if (!keySql_.empty()) keySql_ += " || ', ' || ";
        keySql_ +=
            quoteSqlLiteral(name + "=") + " || coalesce(" + targetName(name) + "::text, 'NULL')";
    }
    q.close();
    // Without a primary key the key is NULL. findKind turns it into an empty string and then names
    // the row by its source row number.
    if (keySql_.empty()) keySql_ = "null::text";
}

void StagingTable::recreate() {
    // Closing the data query first ensures no query still open in this session uses the table
    // being dropped.
    ctx_.qryTargetData->close();
    // The drop and the create run as one batch. The new table's identity column starts again at 1,
    // which makes lir2orbit_row the row's position in the current load.
    std::string sql = std::string("drop table if exists ") + kSql +
                      "; create temporary table lir2orbit_staging (";
    for (const Column& c : columns_) {
        sql += targetName(c.name) + " " + c.type;
        if (!c.defaultSql.empty()) sql += " default " + c.defaultSql;
        sql += ", ";
    }
    // lir2orbit_row numbers rows in insert order and lir2orbit_bad marks refused ones; neither is
    // in columns_, so neither reaches the target.
    sql +=
        "lir2orbit_row bigint generated always as identity, lir2orbit_bad boolean not null "
        "default false);";
    ctx_.conTarget->execute(sql);
}

void StagingTable::findKind(Rehearsal& rehearsal, const std::vector<int64_t>& skipped,
                            const std::string& condition, const std::string& valueSql,
                            const std::string& column, const char* kind,
                            const std::string& constraint, const std::string& reason) {
    db::TargetQuery& q = *ctx_.qryTargetTmp;
    q.close();
    // The data-modifying CTE marks every matching row, even though the outer select returns only
    // the first kMaxExamples in load order. n repeats the full count on each returned row. The
    // condition does not skip rows already marked, so one row can appear under several kinds.
    q.setText(std::string("with bad as (update ") + kSql + " set lir2orbit_bad = true where " +
              condition + " returning lir2orbit_row as r, " + keySql_ + " as k, " +
              shownValue(valueSql) +
              " as v) select (select count(*) from bad) as n, r, coalesce(k, '') as k, v "
              "from bad order by r limit " +
              std::to_string(kMaxExamples));
    q.open();
    // No returned row means no row matched, and nothing is recorded.
    if (q.eof()) {
        q.close();
        return;
    }
    Finding f;
    f.table = plan_.table;
    f.column = column;
    f.kind = kind;
    f.constraint = constraint;
    f.reason = reason;
    f.rows = q.asInteger("n");
    for (; !q.eof(); q.next()) {
        std::string key = q.asText("k");
        // A row without a primary key is named by its number in the source table, mapped from its
        // load position through the skipped rows.
        if (key.empty())
            key = "第 " + std::to_string(sourceRowNumber(q.asInteger("r"), skipped)) + " 行";
        f.examples.push_back({key, q.asText("v")});
    }
    q.close();
    rehearsal.problems.push_back(std::move(f));
}

void StagingTable::findRefusedRows(Rehearsal& rehearsal, const std::vector<int64_t>& skipped) {
    const std::string relation = quoteSqlLiteral(plan_.targetSql) + "::regclass";
    for (const Column& c : columns_) {
        const std::string name = targetName(c.name);
        const std::string text = name + "::text";
        // For varchar and bpchar the typmod is the declared length plus 4: varchar(10) has typmod
        // 14, giving length 10, and a typmod of -1 (no length) skips the test. Trailing blanks are
        // trimmed before comparing, so 'ab   ' in char(2) is not flagged.
        if ((c.baseType == "varchar" || c.baseType == "bpchar") && c.typmod > 4) {
            // The server keeps a value whose excess is blanks, cut to the length.
            const std::string length = std::to_string(c.typmod - 4);
            findKind(rehearsal, skipped, "char_length(rtrim(" + name + ", ' ')) > " + length, text,
                     c.name, finding::kTooLong, "",
                     "value too long for type " + c.type + "(" + length + ")");
        }
        // Generated columns are skipped because their value comes from the server, not from the
        // load.
        if (c.notNull && !c.generated) {
            findKind(rehearsal, skipped, name + " is null", text, c.name, finding::kNotNull, "",
                     "null value in column \"" + c.name + "\" violates not-null constraint");
        }
        // For numeric, the typmod less 4 holds the precision in its upper 16 bits and the scale in
        // the lower. numeric(7,2) gives precision 7 and scale 2, and flags values that, rounded to
        // 2 places, reach 10^5: 99999.994 passes, while 99999.995 rounds to 100000.00 and is
        // flagged. NaN is excluded, and only a scale no larger than the precision is tested.
        if (c.baseType == "numeric" && c.typmod >= 4) {
            const int precision = ((c.typmod - 4) >> 16) & 0xffff;
            const int scale = (c.typmod - 4) & 0xffff;
            if (scale <= precision) {
                findKind(rehearsal, skipped,
                         name + " <> 'NaN'::numeric and abs(round(" + name + ", " +
                             std::to_string(scale) + ")) >= 10::numeric ^ " +
                             std::to_string(precision - scale),
                         text, c.name, finding::kOutOfRange, "",
                         "numeric field overflow: precision " + std::to_string(precision) +
                             ", scale " + std::to_string(scale));
            }
        }
    }

    // CHECK constraints of the table and of its columns' domains (VALUE stands for
    // the column there).
    struct Check {
        std::string name, expression, columns, values;
    };
    std::vector<Check> checks;
    db::TargetQuery& q = *ctx_.qryTargetTmp;
    q.close();
    // The first half reads the table's own CHECK constraints, with the names and text casts of the
    // columns they cover. The second half reads each column's domain CHECKs and rewrites the whole
    // word VALUE into the quoted column name, so the expression runs against the staging table.
    q.setText(
        "select con.conname as name, pg_get_expr(con.conbin, con.conrelid) as expr, "
        "coalesce((select string_agg(a.attname, ', ' order by a.attnum) from pg_attribute a "
        "where a.attrelid = con.conrelid and a.attnum = any(con.conkey)), '') as cols, "
        "coalesce((select string_agg(quote_ident(a.attname) || '::text', ', ' order by "
        "a.attnum) from pg_attribute a where a.attrelid = con.conrelid and a.attnum = "
        "any(con.conkey)), '') as vals "
        "from pg_constraint con where con.contype = 'c' and con.conrelid = " +
        relation +
        " union all select con.conname, regexp_replace(pg_get_expr(con.conbin, 0), "
        "'\\mVALUE\\M', quote_ident(a.attname), 'g'), a.attname, quote_ident(a.attname) || "
        "'::text' from pg_attribute a join pg_constraint con on con.contypid = a.atttypid "
        "where con.contype = 'c' and a.attrelid = " +
        relation + " and a.attnum > 0 and not a.attisdropped order by 1");
    q.open();
    for (; !q.eof(); q.next())
        checks.push_back({q.asText("name"), q.asText("expr"), q.asText("cols"), q.asText("vals")});
    q.close();
    for (const Check& c : checks) {
        // Testing "is false" lets a NULL result pass, as a CHECK does. A constraint that names no
        // column shows no value.
        findKind(rehearsal, skipped, "(" + c.expression + ") is false",
                 c.values.empty() ? "null::text" : "concat_ws(', ', " + c.values + ")", c.columns,
                 finding::kCheck, c.name, "violates check constraint \"" + c.name + "\"");
    }

    // Unique keys, over the rows no other kind refused and the rows the target keeps;
    // NULLs are distinct. The first row of a key gets in, the later ones are refused.
    struct Key {
        std::string name, predicate, partition, notNull, equal, values, columns;
    };
    std::vector<Key> keys;
    // Reads only unique indexes over plain columns, each with its optional partial-index
    // predicate. For each it also builds the pieces of the later query: the column list, the
    // all-not-null test, the equality between staging alias x and target alias t, and the shown
    // values.
    q.setText(
        "select c.relname as name, coalesce(pg_get_expr(i.indpred, i.indrelid), '') as pred, "
        "string_agg(quote_ident(a.attname), ', ' order by k.n) as part, "
        "string_agg(quote_ident(a.attname) || ' is not null', ' and ' order by k.n) as notnull, "
        "string_agg('t.' || quote_ident(a.attname) || ' = x.' || quote_ident(a.attname), ' and "
        "' order by k.n) as eq, "
        "string_agg(quote_ident(a.attname) || '::text', ', ' order by k.n) as vals, "
        "string_agg(a.attname, ', ' order by k.n) as cols "
        "from pg_index i join pg_class c on c.oid = i.indexrelid "
        "cross join lateral unnest(i.indkey::int2[]) with ordinality k(attnum, n) "
        "join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum "
        "where i.indisunique and i.indexprs is null and i.indrelid = " +
        relation + " group by c.relname, i.indpred, i.indrelid order by c.relname");
    q.open();
    for (; !q.eof(); q.next()) {
        keys.push_back({q.asText("name"), q.asText("pred"), q.asText("part"), q.asText("notnull"),
                        q.asText("eq"), q.asText("vals"), q.asText("cols")});
    }
    q.close();
    // Keys are tested one after another, so rows marked by an earlier key are not counted again by
    // a later one.
    for (const Key& k : keys) {
        const std::string predicate = k.predicate.empty() ? "" : " and (" + k.predicate + ")";
        // Looks only at unmarked staging rows whose key columns are all non-null and that satisfy
        // the predicate. Among them it marks every row after the first of each key value, plus any
        // row whose key equals a row in the target table itself (ONLY excludes inheriting tables).
        // Example: load rows 3 and 8 share key 5, so row 8 is marked; if the target already holds
        // 5, row 3 is marked too.
        const std::string condition =
            std::string("lir2orbit_row in (select x.lir2orbit_row from (select lir2orbit_row, ") +
            k.partition + ", row_number() over (partition by " + k.partition +
            " order by lir2orbit_row) as lir2orbit_n from " + kSql +
            " where not lir2orbit_bad and " + k.notNull + predicate +
            ") x where x.lir2orbit_n > 1 or exists (select 1 from (select " + k.partition +
            " from only " + plan_.targetSql + " where true" + predicate + ") t where " + k.equal +
            "))";
        findKind(rehearsal, skipped, condition, "concat_ws(', ', " + k.values + ")", k.columns,
                 finding::kDuplicateKey, k.name,
                 "duplicate key value violates unique constraint \"" + k.name + "\"");
    }
}

void StagingTable::storePassingRows(Rehearsal& rehearsal) {
    std::string names;
    // Generated columns are left out of both column lists so the server computes them.
    for (const Column& c : columns_) {
        if (c.generated) continue;
        if (!names.empty()) names += ", ";
        names += targetName(c.name);
    }
    Finding f;
    f.table = plan_.table;
    f.kind = finding::kRefused;
    db::TargetQuery& q = *ctx_.qryTargetTmp;
    q.close();
    // A conflict the queries above do not look for (a unique index over an
    // expression, an exclusion constraint) leaves a row out here: counted, it is
    // listed rather than lost without a word.
    q.setText(std::string("with stored as (insert into ") + plan_.targetSql + " (" + names + ") " +
              (identityAlways_ ? "overriding system value " : "") + "select " + names + " from " +
              kSql +
              " where not lir2orbit_bad order by lir2orbit_row on conflict do nothing returning "
              "1) select (select count(*) from " +
              kSql + " where not lir2orbit_bad) as passing, (select count(*) from stored) as n");
    try {
        q.open();
        f.rows = q.asInteger("passing") - q.asInteger("n");
        q.close();
    } catch (const db::DbError& e) {
        q.close();
        if (!failureOfTheData(std::current_exception())) throw;
        f.reason = e.what();
        rehearsal.problems.push_back(std::move(f));
        return;
    }
    // A nonzero difference means some passing rows were skipped by a conflict no earlier query
    // tested.
    if (f.rows > 0) {
        f.reason = "conflicting with a unique index or exclusion constraint of the table";
        rehearsal.problems.push_back(std::move(f));
    }
}

}  // namespace engine
