#!/usr/bin/env bash
# What a check costs and how good its forecast is, on the benchmark account set:
# the generated legacy account set of tests/fixtures (its tables at --base-rows)
# plus TABLES extra tables (default 100) holding about ROWS rows (default
# 1,000,000; scripts/lib/generate_scale_set.py). On a PostgreSQL cluster of its
# own that syncs its commits, with the SQL Server test server in front of the
# source, it runs in alternating rounds (default 2):
#   check     lir2orbit-cli check against a fresh copy of the empty target
#             account set (scratch copy made and dropped included): its status
#             must be 0 or 4 (the run would complete), and it saves a forecast
#   migrate   lir2orbit-cli migrate into a fresh copy of the same target, in the
#             same program directory, so it finds that forecast
# and prints the medians of both times, their ratio (goal: at most 1.5x), each
# round's forecast against the real run that followed it and the forecast's
# error (goal: within 25%).
#
#   scripts/bench-check.sh [--tables N] [--rows N] [--rounds N] [--base-rows N]
#
# BUILD_DIR names the build directory (default build/). Everything it starts
# stops when it ends, however.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
export LIR2ORBIT_ROOT=$ROOT  # build_project builds this checkout
BUILD=${BUILD_DIR:-$ROOT/build}
TABLES=100 ROWS=1000000 ROUNDS=2 BASE_ROWS=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --tables) TABLES=$2; shift 2 ;;
    --rows) ROWS=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --base-rows) BASE_ROWS=$2; shift 2 ;;
    -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "scripts/bench-check.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$TABLES" "$ROWS" "$ROUNDS" "$BASE_ROWS"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "scripts/bench-check.sh: '$n' is not a count" >&2; exit 2; }
done
[ "$ROUNDS" -ge 1 ] || { echo "scripts/bench-check.sh: --rounds needs at least 1" >&2; exit 2; }

# shellcheck source=lib/deps.sh
source "$ROOT/scripts/lib/deps.sh"
# shellcheck source=lib/pgcluster.sh
source "$ROOT/scripts/lib/pgcluster.sh"
# shellcheck source=lib/bench-servers.sh
source "$ROOT/scripts/lib/bench-servers.sh"

echo "building into $BUILD ..."
build_project "$BUILD" >/dev/null

CLI_PID=
# stop_cli: the command still going when the script ends.
stop_cli() {
  [ -n "$CLI_PID" ] || return 0
  kill -TERM "$CLI_PID" 2>/dev/null || true
  wait "$CLI_PID" 2>/dev/null || true
}
PG_CLUSTER_FSYNC=on start_bench_servers bench-check
trap 'stop_cli; stop_bench_servers' EXIT
trap 'exit 130' INT TERM

pg() { psql -q -X -v ON_ERROR_STOP=1 "$@"; }
now() { date +%s.%N; }
py() { python3 -c "import statistics, sys; a = [float(x) for x in sys.argv[1:]]; print($1)" "${@:2}"; }
median() { py 'f"{statistics.median(a):.2f}"' "$@"; }

SOURCE_DB=qxbench_acc01 TARGET_DB=qxbench_new01 TARGET_TEMPLATE=qxbench_newtpl
FIXTURES=$ROOT/tests/fixtures
GENERATE=(python3 "$ROOT/scripts/lib/generate_scale_set.py" --tables "$TABLES" --rows "$ROWS")

echo "generating the source account set: fixture tables at $BASE_ROWS rows, $TABLES extra tables of $ROWS rows ..."
pg -d postgres -c "create database $SOURCE_DB" -c "create database $TARGET_TEMPLATE"
pg -d "$SOURCE_DB" -f "$ROOT/tools/tds-testserver/sql/source-domains.sql" >/dev/null
pg -d "$SOURCE_DB" -f "$FIXTURES/source_template.sql" >/dev/null
python3 "$FIXTURES/generate_source.py" --rows "$BASE_ROWS" --seed 1 | pg -d "$SOURCE_DB" >/dev/null
"${GENERATE[@]}" --side source | pg -d "$SOURCE_DB" >/dev/null
pg -d "$SOURCE_DB" -c "vacuum (freeze, analyze)"
pg -d "$TARGET_TEMPLATE" -f "$FIXTURES/target_template.sql" >/dev/null
"${GENERATE[@]}" --side target | pg -d "$TARGET_TEMPLATE" >/dev/null

RUN_DIR=$WORK/run HOME_DIR=$WORK/home
mkdir -p "$RUN_DIR" "$HOME_DIR/sql" "$HOME_DIR/log"
: >"$RUN_DIR/loadtable.txt"
cp "$FIXTURES"/sql/*.sql "$HOME_DIR/sql/"
FORECAST=$HOME_DIR/log/${SOURCE_DB}To${TARGET_DB}.forecast.json

# fresh: the target made anew from its template, then a checkpoint.
fresh() {
  PGOPTIONS="-c client_min_messages=warning" pg -d postgres -c "drop database if exists $TARGET_DB" \
    -c "create database $TARGET_DB template $TARGET_TEMPLATE" -c "checkpoint"
}

# cli COMMAND OPTION...: one lir2orbit-cli run on the pair, timed; sets SECONDS_
# and STATUS.
cli() {
  local t0 t1
  STATUS=0
  t0=$(now)
  (cd "$RUN_DIR" && exec "$BUILD/app/cli/lir2orbit-cli" "$1" --home "$HOME_DIR" \
    --source-server 127.0.0.1 --source-port "$TDS_PORT" --source-user sa --source-password Test-Pass1 \
    --source-db "$SOURCE_DB" --target-server 127.0.0.1 --target-port "$PGPORT" --target-user postgres \
    --target-password bench --target-db "$TARGET_DB" "${@:2}" >"$WORK/$1.log" 2>&1) &
  CLI_PID=$!
  wait "$CLI_PID" || STATUS=$?
  CLI_PID=
  t1=$(now)
  SECONDS_=$(py 'f"{a[1] - a[0]:.3f}"' "$t0" "$t1")
}

check_s=() migrate_s=() forecast_s=() errors=()
for ((round = 1; round <= ROUNDS; round++)); do
  echo "round $round of $ROUNDS: check, then the real run ..."
  fresh
  rm -f "$FORECAST"
  cli check
  if [ "$STATUS" -ne 0 ] && [ "$STATUS" -ne 4 ]; then
    echo "lir2orbit-cli check ended with status $STATUS:" >&2
    tail -n 40 "$WORK/check.log" >&2
    exit 1
  fi
  check_s+=("$SECONDS_")
  forecast=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["total_seconds"])' "$FORECAST")
  forecast_s+=("$forecast")
  fresh
  cli migrate --no-resume
  if [ "$STATUS" -ne 0 ]; then
    echo "lir2orbit-cli migrate ended with status $STATUS:" >&2
    tail -n 40 "$WORK/migrate.log" >&2
    exit 1
  fi
  migrate_s+=("$SECONDS_")
  errors+=("$(py 'f"{(a[1] - a[0]) * 100 / a[0]:+.1f}"' "$forecast" "$SECONDS_")")
done

ROWS_MOVED=$(python3 -c 'import json, sys; print(sum(t["rows"] for t in json.load(open(sys.argv[1]))["tables"]))' "$FORECAST")
check_m=$(median "${check_s[@]}")
migrate_m=$(median "${migrate_s[@]}")
line() { printf '%-34s %s\n' "$1:" "$2"; }
echo
line "rows the run moves" "$ROWS_MOVED ($TABLES extra tables of $ROWS rows, fixture tables at $BASE_ROWS)"
line "check" "${check_m} s  (median of $ROUNDS: ${check_s[*]})"
line "real run" "${migrate_m} s  (median of $ROUNDS: ${migrate_s[*]})"
line "check / real run" "$(py 'f"{a[0] / a[1]:.2f}"' "$check_m" "$migrate_m")x  (goal: at most 1.5x)"
line "forecast, round by round" "${forecast_s[*]} s"
line "real run against its forecast" "${errors[*]} %  (goal: within 25%)"
