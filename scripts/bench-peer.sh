#!/usr/bin/env bash
# Side-by-side benchmark: one generated source table of ROWS rows (default
# 1,000,000) x 12 columns (integers, exact decimals, datetimes, Chinese varchar,
# a text memo that is NULL in every third row) behind the SQL Server test server,
# moved into the PostgreSQL cluster three ways:
#   lir2orbit  the tool's table import (tests/engine/bench/import_bench)
#   pgloader   Debian's pgloader with a plain load file, through FreeTDS
#   \copy      psql \copy of the same rows from a file (the plain load limit)
# Runs them alternating for ROUNDS rounds (default 3); prints the medians of wall
# time and peak resident memory (of the client process), the ratios, and whether
# each copy's rows equal the source, naming the columns that differ.
#
#   scripts/bench-peer.sh            (BUILD_DIR, ROWS, ROUNDS may be set)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
ROWS=${ROWS:-1000000}
ROUNDS=${ROUNDS:-3}
LIR2ORBIT_ROOT=$ROOT

# shellcheck source=lib/deps.sh
source "$ROOT/scripts/lib/deps.sh"
# shellcheck source=lib/pgcluster.sh
source "$ROOT/scripts/lib/pgcluster.sh"
# shellcheck source=lib/bench-table.sh
source "$ROOT/scripts/lib/bench-table.sh"
# shellcheck source=lib/bench-servers.sh
source "$ROOT/scripts/lib/bench-servers.sh"

install_dependencies time
cmake -S "$ROOT" -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target import_bench tds-testserver -j2 >/dev/null

start_bench_servers bench-peer

pg() { psql -q -X -v ON_ERROR_STOP=1 "$@"; }
pg -d postgres -c "create database bench_src" -c "create database bench_tgt"
pg -d bench_src -f "$ROOT/tools/tds-testserver/sql/source-domains.sql" >/dev/null
echo "generating $ROWS rows ..."
bench_generate bench_big "$ROWS" text | pg -d bench_src
pg -d bench_tgt -c "create table bench_big ($(bench_columns_target text))" \
  -c "create table bench_load ($(bench_columns_target text))"
pg -d bench_src -c "\\copy bench_big to '$WORK/big.copy'"

# pgloader reaches the server through FreeTDS; UTF-8 on the client side.
printf '[global]\n\tclient charset = UTF-8\n' >"$WORK/freetds.conf"
cat >"$WORK/peer.load" <<LOAD
load database
  from mssql://sa:Test-Pass1@127.0.0.1:$TDS_PORT/bench_src
  into postgresql://$PGUSER@$PGHOST:$PGPORT/bench_pgl;
LOAD

# timed LOG COMMAND...: runs it under /usr/bin/time; prints "seconds peak_kib".
timed() {
  local log=$1
  shift
  /usr/bin/time -f '%e %M' -o "$WORK/time.out" "$@" >"$log" 2>&1 || {
    echo "failed: $*" >&2
    tail -20 "$log" >&2
    exit 1
  }
  cat "$WORK/time.out"
}
run_copy() {
  pg -d bench_tgt -c "truncate bench_load"
  timed "$WORK/copy.log" psql -q -X -v ON_ERROR_STOP=1 -d bench_tgt -c "\\copy bench_load from '$WORK/big.copy'"
}
run_lir2orbit() {
  pg -d bench_tgt -c "truncate bench_big"
  timed "$WORK/import.log" "$BUILD/tests/engine/bench/import_bench" 127.0.0.1 "$PGPORT" bench_tgt \
    "$TDS_PORT" sa Test-Pass1 bench_src bench_big
}
run_pgloader() {
  PGOPTIONS="-c client_min_messages=warning" pg -d postgres -c "drop database if exists bench_pgl" \
    -c "create database bench_pgl"
  timed "$WORK/pgloader.log" env FREETDSCONF="$WORK/freetds.conf" \
    pgloader --root-dir "$WORK/pgloader" "$WORK/peer.load"
}

declare -a copy_s copy_k lir_s lir_k pgl_s pgl_k
for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS ..."
  r=$(run_copy) && copy_s+=("${r% *}") && copy_k+=("${r#* }")
  r=$(run_lir2orbit) && lir_s+=("${r% *}") && lir_k+=("${r#* }")
  r=$(run_pgloader) && pgl_s+=("${r% *}") && pgl_k+=("${r#* }")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# Row check: per-column fingerprints of each copy against the source.
bench_fingerprints bench_src bench_big >"$WORK/source.fp"
verdict() {  # NAME FINGERPRINT_FILE ROWCOUNT
  local differ
  differ=$(join <(sort "$WORK/source.fp") <(sort "$2") | awk '$2 != $3 {print $1}' | paste -sd, -)
  if [ "$3" != "$ROWS" ]; then
    echo "no: $3 of $ROWS rows${differ:+; columns that differ: $differ}"
  elif [ -n "$differ" ]; then
    echo "no: columns that differ: $differ"
  else
    echo "yes"
  fi
}
bench_fingerprints bench_tgt bench_load >"$WORK/copy.fp"
bench_fingerprints bench_tgt bench_big >"$WORK/lir.fp"
# pgloader makes the datetimes timestamptz (its session runs in UTC) in schema dbo.
bench_fingerprints bench_pgl dbo.bench_big "made changed" >"$WORK/pgl.fp"
count() { psql -At -X -d "$1" -c "select count(*) from $2"; }
copy_ok=$(verdict copy "$WORK/copy.fp" "$(count bench_tgt bench_load)")
lir_ok=$(verdict lir2orbit "$WORK/lir.fp" "$(count bench_tgt bench_big)")
pgl_ok=$(verdict pgloader "$WORK/pgl.fp" "$(count bench_pgl dbo.bench_big)")

cs=$(median "${copy_s[@]}") ck=$(median "${copy_k[@]}")
ls_=$(median "${lir_s[@]}") lk=$(median "${lir_k[@]}")
ps=$(median "${pgl_s[@]}") pk=$(median "${pgl_k[@]}")
echo
echo "$ROWS rows x 12 columns, $ROUNDS rounds alternating, medians (peak memory: the client process)"
printf '%-10s %10s %14s  %s\n' "" "wall s" "peak MiB" "rows equal the source"
printf '%-10s %10s %14s  %s\n' "lir2orbit" "$ls_" "$((lk / 1024))" "$lir_ok"
printf '%-10s %10s %14s  %s\n' "pgloader" "$ps" "$((pk / 1024))" "$pgl_ok"
printf '%-10s %10s %14s  %s\n' "\\copy" "$cs" "$((ck / 1024))" "$copy_ok"
echo
echo "lir2orbit / \\copy:    $(ratio "$ls_" "$cs")x"
echo "pgloader / \\copy:     $(ratio "$ps" "$cs")x"
echo "lir2orbit / pgloader: $(ratio "$ls_" "$ps")x"
