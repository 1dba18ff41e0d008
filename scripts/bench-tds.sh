#!/usr/bin/env bash
# Streaming benchmark of tools/tds-testserver: serves "select *" of the
# benchmarks' 12-column table (scripts/lib/bench-table.sh) several times to
# FreeTDS's bsqldb (output to /dev/null) and prints, per million rows, the median wall time, the CPU seconds of the
# test server and those of the PostgreSQL backends serving it; psql's \copy of
# the same table is the yardstick for the wall time.
# usage: scripts/bench-tds.sh [rows] [runs]    (BUILD_DIR defaults to ./build)
set -euo pipefail
LIR2ORBIT_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$LIR2ORBIT_ROOT/scripts/lib/deps.sh"
source "$LIR2ORBIT_ROOT/scripts/lib/pgcluster.sh"
source "$LIR2ORBIT_ROOT/scripts/lib/bench-servers.sh"
source "$LIR2ORBIT_ROOT/scripts/lib/bench-table.sh"
ROWS=${1:-1000000}
RUNS=${2:-5}
ROOT=$LIR2ORBIT_ROOT
BUILD=${BUILD_DIR:-$LIR2ORBIT_ROOT/build}

install_dependencies
if [ ! -x "$BUILD/tools/tds-testserver/tds-testserver" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target tds-testserver -j"$(nproc)"
fi

start_bench_servers bench-tds
psql -q -X -d postgres -c "create database qxbench"
psql -q -X -d qxbench -f "$ROOT/tools/tds-testserver/sql/source-domains.sql"
psql -q -X -v ON_ERROR_STOP=1 -d qxbench -c "$(bench_generate t "$ROWS" 'varchar(100)')"
psql -q -X -d qxbench -c "vacuum analyze t"

TICKS=$(getconf CLK_TCK)
POSTMASTER=$(head -n 1 "$PG_CLUSTER_DIR/data/postmaster.pid")
# CPU ticks (user + system) of the test server, and those the postmaster has
# collected from its ended children: a session's backend ends with it.
server_ticks() { awk '{ print $14 + $15 }' "/proc/$TDS_PID/stat"; }
backend_ticks() { awk '{ print $16 + $17 }' "/proc/$POSTMASTER/stat"; }
# Waits until the backends of finished sessions have ended and been collected
# (the server closes a session's connection within a second of its end).
AUXILIARIES=$(pgrep -c -P "$POSTMASTER")
settle() {
  for _ in $(seq 100); do
    sleep 0.2
    [ "$(pgrep -c -P "$POSTMASTER")" -le "$AUXILIARIES" ] && return 0
  done
  echo "PostgreSQL backends did not end" >&2
  exit 1
}

echo "select * from t" >"$WORK/query.sql"
: >"$WORK/runs"
for run in $(seq "$RUNS"); do
  s0=$(server_ticks) b0=$(backend_ticks)
  t0=$(date +%s.%N)
  TDSVER=7.4 bsqldb -S "127.0.0.1:$TDS_PORT" -U sa -P Test-Pass1 -D qxbench -i "$WORK/query.sql" \
    >/dev/null 2>"$WORK/client.err" || { cat "$WORK/client.err"; exit 1; }
  t1=$(date +%s.%N)
  grep -q "^$ROWS rows affected" "$WORK/client.err" || { cat "$WORK/client.err"; exit 1; }
  settle
  echo "$t0 $t1 $s0 $(server_ticks) $b0 $(backend_ticks)" >>"$WORK/runs"
done

TIMEFORMAT='%R'
PSQL_TIME=$({ time psql -q -X -d qxbench -c "\copy (select * from t) to '/dev/null'" >/dev/null; } 2>&1)

# Per million rows: the median of each figure over the runs.
awk -v rows="$ROWS" -v ticks="$TICKS" -v psql="$PSQL_TIME" '
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { n++; f = 1e6 / rows; wall[n] = ($2 - $1) * f; srv[n] = ($4 - $3) / ticks * f; pg[n] = ($6 - $5) / ticks * f }
  END {
    printf "rows: %d, runs: %d (medians per million rows)\n", rows, n
    printf "wall, bsqldb:              %.2f s\n", median(wall, n)
    printf "test server CPU:           %.2f s\n", median(srv, n)
    printf "PostgreSQL backend CPU:    %.2f s\n", median(pg, n)
    printf "psql \\copy wall:           %.2f s\n", psql * 1e6 / rows
  }' "$WORK/runs"
