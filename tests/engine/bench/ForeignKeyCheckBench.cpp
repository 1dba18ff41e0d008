// Times the run's closing foreign-key check on a filled target: the keys
// checked, the orphan rows found and the seconds taken, from the catalogue query
// to the last key. Marks the keys NOT VALID first, as a run does.
//
//   fk_check_bench PGHOST PGPORT TARGETDB
#include <chrono>
#include <cstdio>
#include <exception>

#include "db/ConnectionStrings.h"
#include "db/TargetConnection.h"
#include "db/TargetQuery.h"
#include "engine/ForeignKeyCheck.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PGHOST PGPORT TARGETDB\n", argv[0]);
        return 2;
    }
    try {
        db::TargetConnection target;
        target.open(db::PgConnectionString(argv[1], argv[2], "postgres", "", argv[3], "MSDASQL.1"));
        db::TargetQuery keys(target);
        keys.setText(
            "select count(*) as n from pg_constraint c join pg_class t on t.oid = c.conrelid "
            "where c.contype = 'f' and t.relnamespace = 'public'::regnamespace");
        keys.open();
        const long long keyCount = keys.asInteger("n");
        keys.close();

        engine::ForeignKeyCheck check(target);
        check.suspend();
        auto start = std::chrono::steady_clock::now();
        auto orphaned = check.check();
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long long orphanRows = 0;
        for (const auto& key : orphaned) orphanRows += key.rows;
        std::printf("keys=%lld broken=%zu orphan_rows=%lld seconds=%.3f\n", keyCount,
                    orphaned.size(), orphanRows, elapsed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fk_check_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
