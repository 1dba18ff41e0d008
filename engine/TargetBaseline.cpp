/*
 * Keeps a copy of the target's public tables and sequences, and puts it back, so that a fresh
 * import starts from the target's state before any run wrote it. prepare() picks the path. When
 * both baseline tables exist, a fresh run restores them. Otherwise earlierRuns() looks for traces
 * of a previous import (marker row 9999 of am_sysparam, lir2orbit.done_steps): with none the
 * baseline is kept now, with some a fresh run is refused and a resumed one goes on. Each check is
 * a one-value query read through firstValue(), and keeping and restoring are each one statement
 * sent with execute().
 */
#include "TargetBaseline.h"

#include "RunError.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"

namespace engine {

namespace {

// Both tables are created in the statement that fills them, so their presence
// means the baseline is whole.
const char* const kKeep =
    "create schema if not exists lir2orbit;"
    "create table lir2orbit.baseline_tables(tablename text primary key, copyname text);"
    "create table lir2orbit.baseline_sequences(sequencename text primary key, "
    "last_value bigint not null, is_called boolean not null);"
    "do $$ declare r record; n integer := 0; filled boolean; begin "
    "for r in select c.relname from pg_class c join pg_namespace s on s.oid = c.relnamespace "
    "where s.nspname = 'public' and c.relkind = 'r' order by c.relname loop "
    "execute format('select exists(select 1 from only public.%I)', r.relname) into filled; "
    "if filled then n := n + 1; "
    "execute format('create table lir2orbit.%I as select * from only public.%I', "
    "'baseline_' || n, r.relname); "
    "insert into lir2orbit.baseline_tables values (r.relname, 'baseline_' || n); "
    "else insert into lir2orbit.baseline_tables values (r.relname, null); end if; "
    "end loop; "
    "for r in select c.relname from pg_class c join pg_namespace s on s.oid = c.relnamespace "
    "where s.nspname = 'public' and c.relkind = 'S' loop "
    "execute format('insert into lir2orbit.baseline_sequences select %L, last_value, is_called "
    "from public.%I', r.relname, r.relname); "
    "end loop; end $$;";

// Empties every public table at once (TRUNCATE wants the tables that reference
// each other in one statement) and puts the kept rows back with the tables'
// triggers silent, as the import writes them; then the sequences. One
// transaction: a failure leaves the target as it was.
const char* const kRestore =
    "do $$ declare r record; names text; columns text; begin "
    "perform set_config('session_replication_role', 'replica', true); "
    "select string_agg('only public.' || quote_ident(c.relname), ', ') into names "
    "from pg_class c join pg_namespace s on s.oid = c.relnamespace "
    "where s.nspname = 'public' and c.relkind = 'r'; "
    "if names is not null then execute 'truncate ' || names; end if; "
    "for r in select b.tablename, b.copyname from lir2orbit.baseline_tables b "
    "where b.copyname is not null and to_regclass(format('public.%I', b.tablename)) is not null "
    "loop "
    "select string_agg(quote_ident(a.attname), ', ' order by a.attnum) into columns "
    "from pg_attribute a where a.attrelid = format('public.%I', r.tablename)::regclass "
    "and a.attnum > 0 and not a.attisdropped and a.attgenerated = '' and exists(select 1 "
    "from pg_attribute k where k.attrelid = format('lir2orbit.%I', r.copyname)::regclass "
    "and k.attname = a.attname and k.attnum > 0 and not k.attisdropped); "
    "execute format('insert into public.%I (%s) overriding system value select %s from "
    "lir2orbit.%I', r.tablename, columns, columns, r.copyname); "
    "end loop; "
    "for r in select q.* from lir2orbit.baseline_sequences q "
    "where to_regclass(format('public.%I', q.sequencename)) is not null loop "
    "perform setval(format('public.%I', r.sequencename)::regclass, r.last_value, r.is_called); "
    "end loop; end $$;";

// Returns the text of column "v" in the first row, or an empty string when there is no row.
// Callers compare it with "1" from a ::int cast, so a missing row reads as false.
std::string firstValue(db::TargetConnection& target, const std::string& sql) {
    db::TargetQuery query(target);
    query.setText(sql);
    query.open();
    return query.eof() ? std::string() : query.fieldByName("v").toText();
}

}  // namespace

// A target with a kept baseline is never refused, whatever traces earlier runs left: a fresh run
// restores it and a resumed run leaves it alone.
void TargetBaseline::prepare(bool fresh) {
    if (kept()) {
        if (fresh) restore();
        return;
    }
    // Without a baseline, the traces of earlier runs tell a target no run has touched (keep the
    // baseline now) from one written without a baseline.
    const std::string earlier = earlierRuns();
    if (earlier.empty()) {
        keep();
        return;
    }
    // Resuming a run of a tool that kept no baseline needs none.
    if (!fresh) return;
    // Thrown before anything is written, so the target stays as it was; the message names the
    // database and every part earlierRuns() found.
    throw RunRefused("目标账套[ " + targetDatabase_ + " ]已被先前的导入作业写入过：" + earlier +
                     "。那次导入没有留存账套原来的数据，am_sysparam、am_kind、as_tablekeys、"
                     "l_employ 等合并的表无法还原为导入前的内容，重新导入会得到与新账套不同的结果。"
                     "本次导入没有开始，目标账套没有改动。请在新建的目标账套上导入，"
                     "或继续上一次的导入作业。");
}

// Both tables must exist. kKeep creates them in the statement that fills them, so finding only one
// of them reads as no baseline.
bool TargetBaseline::kept() {
    return firstValue(target_,
                      "select (to_regclass('lir2orbit.baseline_tables') is not null and "
                      "to_regclass('lir2orbit.baseline_sequences') is not null)::int as v") == "1";
}

// Each trace becomes one part, joined by '；': the marker row first, then one part per section of
// done_steps with its steps in order. For example, a finished marker and two sections give three
// parts.
std::string TargetBaseline::earlierRuns() {
    std::string found;
    auto add = [&found](const std::string& part) { found += (found.empty() ? "" : "；") + part; };
    db::TargetQuery marker(target_);
    // Only one marker row counts. A NULL content is read as empty and so reported as an import
    // that started and did not finish.
    marker.setText(
        "select coalesce(content, '') as v from am_sysparam where paramid = 9999 limit 1");
    marker.open();
    if (!marker.eof()) {
        const std::string stamp = marker.fieldByName("v").toText();
        add(stamp.empty() ? "标记行 9999 表明一次导入开始后没有完成"
                          : "标记行 9999 记有一次完成的导入 " + stamp);
    }
    marker.close();
    // done_steps is read only when it exists, so a target without the tool's schema raises no
    // error here.
    if (firstValue(target_, "select (to_regclass('lir2orbit.done_steps') is not null)::int as v") ==
        "1") {
        db::TargetQuery steps(target_);
        steps.setText(
            "select section, string_agg(step, '、' order by step) as steps "
            "from lir2orbit.done_steps group by section order by section");
        steps.open();
        for (; !steps.eof(); steps.next()) {
            add("导入记录[ " + steps.asText("section") + " ]已完成修复步骤 " +
                steps.asText("steps"));
        }
    }
    return found;
}

// One statement. Non-empty tables are copied to baseline_1, baseline_2 … in relname order, and
// empty tables are recorded with a null copy name, so a restore truncates them without refilling
// them.
void TargetBaseline::keep() { target_.execute(kKeep); }

// Truncates every public table that exists now. It refills only the recorded tables that still
// exist, using the columns present in both the table and its copy and not generated, and resets
// only the sequences that still exist.
void TargetBaseline::restore() { target_.execute(kRestore); }

}  // namespace engine
