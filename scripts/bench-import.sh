#!/usr/bin/env bash
# Table import benchmark. A generated source table of ROWS rows (default
# 1,000,000) x 12 columns (integers, exact decimals, datetimes, Chinese varchar,
# one nullable column) is read through the SQL Server test server into the
# PostgreSQL cluster by ImportTable, against the plain load limit: psql \copy of
# the same rows from a file into an identical empty table. Prints, and asserts
# nothing beyond the import having copied every row:
#   - the import's and \copy's wall time, medians of RUNS runs (default 5) taken
#     alternately, in seconds and rows/s, and their ratio; the ratio of each
#     pair of runs, and the share of CPU time the hypervisor took meanwhile
#     (on a busy host it slows the import's four processes more than \copy);
#   - CPU seconds per million rows over the same runs (medians): the tool's own
#     (user + system), PostgreSQL's (the postmaster and its exited backends, so
#     the source reads behind the test server count too; their share is shown,
#     from the statement statistics the source database logs; for \copy as
#     well) and the test server's;
#   - the import without verification (the table read back and compared), median
#     of 3, and what verification costs;
#   - the rate of a binary table (ATTACH_ROWS rows of 50 KB, 10-row flushes),
#     median of 3, against psql \copy of the same rows, median of 3;
#   - the tool's peak resident memory for ROWS/10 against ROWS rows.
# Every load starts on an empty table just after a checkpoint, with autovacuum
# off on the tables, so the runs compare the load alone.
#
#   scripts/bench-import.sh        (BUILD_DIR, ROWS, RUNS, ATTACH_ROWS may be set)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
ROWS=${ROWS:-1000000}
RUNS=${RUNS:-5}
SMALL_ROWS=$((ROWS / 10))
ATTACH_ROWS=${ATTACH_ROWS:-2000}

# shellcheck source=lib/pgcluster.sh
source "$ROOT/scripts/lib/pgcluster.sh"
# shellcheck source=lib/bench-table.sh
source "$ROOT/scripts/lib/bench-table.sh"
# shellcheck source=lib/bench-servers.sh
source "$ROOT/scripts/lib/bench-servers.sh"

cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target import_bench tds-testserver -j2 >/dev/null

start_bench_servers bench-import

pg() { psql -q -X -v ON_ERROR_STOP=1 "$@"; }
now() { date +%s.%N; }
py() { python3 -c "import statistics, sys; a = [float(x) for x in sys.argv[1:]]; print($1)" "${@:2}"; }
median() { py 'f"{statistics.median(a):.3f}"' "$@"; }
rate() { py 'f"{a[0] / a[1]:,.0f}"' "$@"; }
per_million() { py "f'{a[0] * 1e6 / $ROWS:.2f}'" "$1"; }

pg -d postgres -c "create database bench_src" -c "create database bench_tgt"
pg -d bench_src -f "$ROOT/tools/tds-testserver/sql/source-domains.sql" >/dev/null

generate() { bench_generate "$1" "$2" "varchar(100)"; }
echo "generating $ROWS + $SMALL_ROWS rows and $ATTACH_ROWS attachments ..."
{
  generate bench_big "$ROWS"
  generate bench_small "$SMALL_ROWS"
  echo "create table bench_attach (id int, name varchar(40), data image);
  insert into bench_attach select g, '附件' || g, decode(repeat(md5(g::text), 3200), 'hex') from generate_series(1, $ATTACH_ROWS) g;"
} | pg -d bench_src
# Frozen and analysed now, so no run pays for hint bits or autovacuum on the source.
pg -d bench_src -c "vacuum (freeze, analyze)"
no_autovacuum="with (autovacuum_enabled = off, toast.autovacuum_enabled = off)"
pg -d bench_tgt \
  -c "create table bench_big ($(bench_columns_target "varchar(100)")) $no_autovacuum" \
  -c "create table bench_load ($(bench_columns_target "varchar(100)")) $no_autovacuum" \
  -c "create table bench_small ($(bench_columns_target "varchar(100)")) $no_autovacuum" \
  -c "create table bench_attach (id int primary key, name varchar(40), data bytea) $no_autovacuum" \
  -c "create table bench_attach_load (id int primary key, name varchar(40), data bytea) $no_autovacuum"
pg -d bench_src -c "\\copy bench_big to '$WORK/big.copy'" \
  -c "\\copy (select id, name, data from bench_attach) to '$WORK/attach.copy'"

# The source database's backends log their statements' CPU, so PostgreSQL's CPU
# for an import can be split into the source reads and the target's share.
pg -d postgres -c "alter database bench_src set log_statement_stats = on"

CLK_TCK=$(getconf CLK_TCK)
PG_PID=$(head -n 1 "$PG_CLUSTER_DIR/data/postmaster.pid")
# ticks PID FIRST LAST: fields FIRST..LAST of /proc/PID/stat summed (counted
# after the command name, which may hold spaces).
ticks() {
  local stat f sum=0 i
  stat=$(<"/proc/$1/stat")
  read -ra f <<<"${stat##*) }"
  for ((i = $2; i <= $3; i++)); do sum=$((sum + f[i - 3])); done
  echo "$sum"
}
# The postmaster's own and its reaped children's CPU, and the test server's, in
# ticks; after a pause, so the backends of what just ended have been reaped.
cpu_mark() {
  sleep 0.5
  echo "$(ticks "$PG_PID" 14 17) $(ticks "$TDS_PID" 14 15) $(stat -c %s "$PG_CLUSTER_DIR/server.log")"
}
# fresh TABLE: empties it and writes out what earlier runs left dirty.
fresh() { pg -d bench_tgt -c "truncate $1" -c "checkpoint"; }

# Each run sets SECONDS_, PG_CPU, SOURCE_CPU (PostgreSQL's for the source reads)
# and TDS_CPU, and the import also TOOL_CPU, RSS and STATUS.
measure_end() {
  local pg1 tds1 log1
  read -r pg1 tds1 log1 < <(cpu_mark)
  PG_CPU=$(py "f'{(a[1] - a[0]) / $CLK_TCK:.2f}'" "$pg0" "$pg1")
  TDS_CPU=$(py "f'{(a[1] - a[0]) / $CLK_TCK:.2f}'" "$tds0" "$tds1")
  SOURCE_CPU=$(logged_cpu "$log0" "$log1")
}
# logged_cpu FROM TO: the statement CPU seconds the server log holds between two
# byte offsets.
logged_cpu() {
  python3 - "$PG_CLUSTER_DIR/server.log" "$1" "$2" <<'PY'
import re, sys
with open(sys.argv[1], "rb") as log:
    log.seek(int(sys.argv[2]))
    text = log.read(int(sys.argv[3]) - int(sys.argv[2])).decode(errors="replace")
times = re.findall(r"^\s*!\s*([0-9.]+) s user, ([0-9.]+) s system", text, re.M)
print(f"{sum(float(u) + float(s) for u, s in times):.2f}")
PY
}
run_copy() {  # FILE TABLE
  fresh "$2"
  read -r pg0 tds0 log0 < <(cpu_mark)
  local t0 t1
  t0=$(now)
  pg -d bench_tgt -c "\\copy $2 from '$1'"
  t1=$(now)
  measure_end
  SECONDS_=$(py 'f"{a[1] - a[0]:.3f}"' "$t0" "$t1")
}
run_import() {  # TABLE VERIFY(1|0)
  local out="$WORK/import-$1-$2.out"
  fresh "$1"
  read -r pg0 tds0 log0 < <(cpu_mark)
  LIR2ORBIT_VERIFY=$2 "$BUILD/tests/engine/bench/import_bench" 127.0.0.1 "$PGPORT" bench_tgt \
    "$TDS_PORT" sa Test-Pass1 bench_src "$1" >"$out"
  measure_end
  read -r SECONDS_ TOOL_CPU RSS STATUS < <(sed -n \
    's/.* seconds=\([0-9.]*\) cpu_seconds=\([0-9.]*\) peak_rss_kib=\([0-9]*\) status=\([^ ]*\).*/\1 \2 \3 \4/p' "$out")
  [ -n "$STATUS" ] || { echo "import_bench printed no figures for $1:"; cat "$out"; exit 1; }
}
check_copied() {  # TABLE ROWS
  local copied
  copied=$(psql -At -X -d bench_tgt -c "select count(*) from $1")
  [ "$copied" = "$2" ] || { echo "import copied $copied of $2 rows of $1"; exit 1; }
}

# The load and the verified import alternate, so a busy moment on this shared
# machine weighs on both; the medians count.
# The hypervisor's share of this machine's CPU time ("steal"): when it takes
# much, the four processes of an import lose more than \copy's one.
steal_mark() { awk '/^cpu /{print $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9}' /proc/stat; }
copy_s=() copy_pg=() import_s=() import_tool=() import_pg=() import_source=() import_tds=() import_rss=() statuses=()
read -r steal0 total0 < <(steal_mark)
for ((run = 1; run <= RUNS; run++)); do
  echo "run $run of $RUNS: \\copy and import of $ROWS rows ..."
  run_copy "$WORK/big.copy" bench_load
  copy_s+=("$SECONDS_") copy_pg+=("$PG_CPU")
  run_import bench_big 1
  check_copied bench_big "$ROWS"
  import_s+=("$SECONDS_") import_tool+=("$TOOL_CPU") import_pg+=("$PG_CPU") import_source+=("$SOURCE_CPU") import_tds+=("$TDS_CPU")
  import_rss+=("$RSS") statuses+=("$STATUS")
done
read -r steal1 total1 < <(steal_mark)
ratios=()
for ((run = 0; run < RUNS; run++)); do
  ratios+=("$(py 'f"{a[0] / a[1]:.3f}"' "${import_s[run]}" "${copy_s[run]}")")
done
echo "import without verification, 3 runs ..."
plain_s=()
for _ in 1 2 3; do
  run_import bench_big 0
  plain_s+=("$SECONDS_")
done
check_copied bench_big "$ROWS"
echo "binary table: \\copy and import of $ATTACH_ROWS rows, 3 runs each ..."
attach_copy_s=() attach_s=()
for _ in 1 2 3; do
  run_copy "$WORK/attach.copy" bench_attach_load
  attach_copy_s+=("$SECONDS_")
  run_import bench_attach 1
  attach_s+=("$SECONDS_")
done
check_copied bench_attach "$ATTACH_ROWS"
run_import bench_small 1
small_rss=$RSS

copy_m=$(median "${copy_s[@]}")
import_m=$(median "${import_s[@]}")
plain_m=$(median "${plain_s[@]}")
attach_copy_m=$(median "${attach_copy_s[@]}")
attach_m=$(median "${attach_s[@]}")
big_rss=$(median "${import_rss[@]}")
big_rss=${big_rss%.*}
mb_s() { py "f'{$ATTACH_ROWS * 51200 / 1048576 / a[0]:.1f}'" "$1"; }

line() { printf '%-38s %s\n' "$1:" "$2"; }
echo
line "import of $ROWS rows, verified" "${import_m} s  ($(rate "$ROWS" "$import_m") rows/s; median of $RUNS)"
line "psql \\copy of $ROWS rows" "${copy_m} s  ($(rate "$ROWS" "$copy_m") rows/s; median of $RUNS)"
line "import / \\copy" "$(py 'f"{a[0] / a[1]:.2f}"' "$import_m" "$copy_m")x  (goal: at most 1.6x)"
line "import / \\copy, run by run" "$(printf '%s ' "${ratios[@]}")(median $(median "${ratios[@]}"))"
line "CPU time stolen by the hypervisor" "$(py 'f"{(a[1] - a[0]) * 100 / (a[3] - a[2]):.1f}"' "$steal0" "$steal1" "$total0" "$total1")% while the runs above ran"
line "verified table" "$(printf '%s\n' "${statuses[@]}" | sort -u | paste -sd ' ')"
line "CPU per million rows, the tool" "$(per_million "$(median "${import_tool[@]}")") s"
line "CPU per million rows, PostgreSQL" "$(per_million "$(median "${import_pg[@]}")") s, source reads $(per_million "$(median "${import_source[@]}")") s of it  (\\copy: $(per_million "$(median "${copy_pg[@]}")") s)"
line "CPU per million rows, test server" "$(per_million "$(median "${import_tds[@]}")") s"
line "import without verification" "${plain_m} s  ($(rate "$ROWS" "$plain_m") rows/s; median of 3)"
line "verification costs" "$(py 'f"{(a[0] - a[1]) * 100 / a[1]:+.1f}"' "$import_m" "$plain_m")%"
line "binary table, $ATTACH_ROWS x 50 KB, import" "$(rate "$ATTACH_ROWS" "$attach_m") rows/s, $(mb_s "$attach_m") MB/s  (${attach_m} s; median of 3)"
line "binary table, psql \\copy" "$(rate "$ATTACH_ROWS" "$attach_copy_m") rows/s, $(mb_s "$attach_copy_m") MB/s  (${attach_copy_m} s; median of 3)"
line "binary table, import / \\copy speed" "$(py 'f"{a[1] / a[0]:.2f}"' "$attach_m" "$attach_copy_m")  (goal: at least 0.5)"
line "peak RSS, $SMALL_ROWS rows" "${small_rss} KiB"
line "peak RSS, $ROWS rows" "${big_rss} KiB  ($(py 'f"{(a[0] - a[1]) * 100 / a[1]:+.1f}"' "$big_rss" "$small_rss")%; goal: within 20%)"
