#!/usr/bin/env bash
# Whole-run benchmark on an account set shaped like a real one: the generated
# legacy account set of tests/fixtures (its tables at --base-rows) plus TABLES
# extra tables (default 400) holding about ROWS rows (default 2,000,000): a tenth
# empty, most under 500 rows, a few of 100k-300k (scripts/lib/generate_scale_set.py).
# On a PostgreSQL cluster of its own that syncs its commits (fsync and
# synchronous_commit on, as on a real server), with the SQL Server test server
# in front of the source, it times in alternating rounds:
#   migrate   lir2orbit-cli migrate into a fresh copy of the empty target account
#             set (verification on, as always); its report must show no table
#             failed and every extra table with all its rows
#   1 pipe    pg_dump --data-only | psql of the same source tables into a fresh
#             copy of their empty tables (keys in place, as the run's target has)
#   4 pipes   the same with the tables dealt out to four pipes by size, at once
# and prints the medians and ratios, the tool's peak resident memory and the
# round trips per table to each server, counted by a relay between the tool and
# each server (scripts/lib/latency_relay.py; in an extra run, or the runs of
# --latency).
# With --latency MS the relays delay every packet by MS/2 each way (a round trip
# of MS ms); the run through them is timed against the run through relays that
# do not delay, alternating, and the slow-down printed.
#
#   scripts/bench-scale.sh [--tables N] [--rows N] [--rounds N] [--latency MS]
#                          [--base-rows N] [-- MIGRATE_OPTION...]
#
# --rounds N     rounds of each kind (default 3); the medians count
# --base-rows N  size of the fixture account set's largest tables (default 1000)
# Options after -- go to lir2orbit-cli migrate. BUILD_DIR names the build
# directory (default build/). Everything it starts stops when it ends, however.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
export LIR2ORBIT_ROOT=$ROOT  # build_project builds this checkout
BUILD=${BUILD_DIR:-$ROOT/build}
TABLES=400 ROWS=2000000 ROUNDS=3 LATENCY="" BASE_ROWS=1000
MIGRATE_EXTRA=()
while [ $# -gt 0 ]; do
  case "$1" in
    --tables) TABLES=$2; shift 2 ;;
    --rows) ROWS=$2; shift 2 ;;
    --rounds) ROUNDS=$2; shift 2 ;;
    --latency) LATENCY=$2; shift 2 ;;
    --base-rows) BASE_ROWS=$2; shift 2 ;;
    --) shift; MIGRATE_EXTRA=("$@"); break ;;
    -h | --help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "scripts/bench-scale.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
for n in "$TABLES" "$ROWS" "$ROUNDS" "$BASE_ROWS"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "scripts/bench-scale.sh: '$n' is not a count" >&2; exit 2; }
done
[ "$ROUNDS" -ge 1 ] || { echo "scripts/bench-scale.sh: --rounds needs at least 1" >&2; exit 2; }
if [ -n "$LATENCY" ] && ! [[ $LATENCY =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "scripts/bench-scale.sh: --latency needs milliseconds, not '$LATENCY'" >&2
  exit 2
fi

# shellcheck source=lib/deps.sh
source "$ROOT/scripts/lib/deps.sh"
# shellcheck source=lib/pgcluster.sh
source "$ROOT/scripts/lib/pgcluster.sh"
# shellcheck source=lib/bench-servers.sh
source "$ROOT/scripts/lib/bench-servers.sh"

install_dependencies time
echo "building into $BUILD ..."
build_project "$BUILD" >/dev/null

MIGRATE_PID=
# stop_migrate: the run still going when the script ends (time's child, then time).
stop_migrate() {
  [ -n "$MIGRATE_PID" ] || return 0
  pkill -TERM -P "$MIGRATE_PID" 2>/dev/null || true
  kill "$MIGRATE_PID" 2>/dev/null || true
  wait "$MIGRATE_PID" 2>/dev/null || true
}
RELAY_PIDS=()
stop_relays() {
  local pid
  for pid in "${RELAY_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  RELAY_PIDS=()
}
PG_CLUSTER_FSYNC=on start_bench_servers bench-scale
trap 'stop_migrate; stop_relays; stop_bench_servers' EXIT
trap 'exit 130' INT TERM

pg() { psql -q -X -v ON_ERROR_STOP=1 "$@"; }
now() { date +%s.%N; }
py() { python3 -c "import statistics, sys; a = [float(x) for x in sys.argv[1:]]; print($1)" "${@:2}"; }
median() { py 'f"{statistics.median(a):.2f}"' "$@"; }
ratio() { py 'f"{a[0] / a[1]:.2f}"' "$1" "$2"; }

echo "cluster: fsync $(psql -XAt -d postgres -c 'show fsync'), synchronous_commit $(psql -XAt -d postgres -c 'show synchronous_commit')"
SOURCE_DB=qxbench_acc01 TARGET_DB=qxbench_new01 TARGET_TEMPLATE=qxbench_newtpl
DUMP_DB=qxbench_dump DUMP_TEMPLATE=qxbench_dumptpl
FIXTURES=$ROOT/tests/fixtures
GENERATE=(python3 "$ROOT/scripts/lib/generate_scale_set.py" --tables "$TABLES" --rows "$ROWS")

echo "generating the source account set: fixture tables at $BASE_ROWS rows, $TABLES extra tables of $ROWS rows ..."
pg -d postgres -c "create database $SOURCE_DB" -c "create database $TARGET_TEMPLATE" -c "create database $DUMP_TEMPLATE"
pg -d "$SOURCE_DB" -f "$ROOT/tools/tds-testserver/sql/source-domains.sql" >/dev/null
pg -d "$SOURCE_DB" -f "$FIXTURES/source_template.sql" >/dev/null
python3 "$FIXTURES/generate_source.py" --rows "$BASE_ROWS" --seed 1 | pg -d "$SOURCE_DB" >/dev/null
"${GENERATE[@]}" --side source | pg -d "$SOURCE_DB" >/dev/null
# Frozen and analysed now, so no round pays for hint bits or autovacuum on the source.
pg -d "$SOURCE_DB" -c "vacuum (freeze, analyze)"
pg -d "$TARGET_TEMPLATE" -f "$FIXTURES/target_template.sql" >/dev/null
"${GENERATE[@]}" --side target | pg -d "$TARGET_TEMPLATE" >/dev/null
"${GENERATE[@]}" --sizes >"$WORK/sizes"

# The tables the run copies: the target's tables with a source table under the
# run's naming rules (t_ dropped, o_resume_ read as o_resume); pg_dump moves
# those source tables. One line each, "name bytes", largest first.
{
  psql -XAt -d "$TARGET_TEMPLATE" -c "select tablename from pg_tables where schemaname = 'public'"
  echo "--"
  psql -XAt -F ' ' -d "$SOURCE_DB" -c "select relname, pg_total_relation_size(oid) from pg_class
    where relkind = 'r' and relnamespace = 'public'::regnamespace"
} | python3 -c '
import re, sys
lines = sys.stdin.read().split("\n--\n")
target = lines[0].split()
source = dict(l.split() for l in lines[1].splitlines() if l)
def source_name(t):
    if t == "l_goods": return t
    if t.startswith("t_"): return t[2:]
    return re.sub("o_resume_", "o_resume", t, flags=re.I)
moved = {source_name(t) for t in target} & source.keys()
for name in sorted(moved, key=lambda n: -int(source[n])):
    print(name, source[name])
' >"$WORK/moved"
MOVED_TABLES=$(wc -l <"$WORK/moved")
# table_args FILE: pg_dump's options naming the tables of FILE ("name ..." lines).
table_args() {
  local name
  TABLE_ARGS=()
  while read -r name _; do TABLE_ARGS+=(-t "public.\"$name\""); done <"$1"
}
# The pipes load into the moved tables as the source has them, empty; they name
# the source's type domains, so the database has those too.
pg -d "$DUMP_TEMPLATE" -f "$ROOT/tools/tds-testserver/sql/source-domains.sql" >/dev/null
table_args "$WORK/moved"
pg_dump --schema-only --no-owner --no-privileges -d "$SOURCE_DB" "${TABLE_ARGS[@]}" | pg -d "$DUMP_TEMPLATE" >/dev/null
# row_total DATABASE: the rows of the moved tables in DATABASE, counted.
row_total() {
  psql -XAt -v ON_ERROR_STOP=1 -d "$1" -c "select sum((xpath('/row/n/text()', query_to_xml(
      format('select count(*) as n from public.%I', t), false, true, '')))[1]::text::bigint)
    from unnest(string_to_array('$(awk '{print $1}' "$WORK/moved" | paste -sd ' ')', ' ')) t"
}
MOVED_ROWS=$(row_total "$SOURCE_DB")
echo "$MOVED_TABLES tables with $MOVED_ROWS rows to move"

# Four pipes: each table to the pipe with the fewest bytes so far, largest first.
awk '{
  best = 0
  for (p = 1; p < 4; p++) if (load[p] < load[best]) best = p
  load[best] += $2
  print $1 > (dir "/pipe" best)
}' dir="$WORK" "$WORK/moved"

# The program directory and the working directory of the runs.
RUN_DIR=$WORK/run
mkdir -p "$RUN_DIR"
: >"$RUN_DIR/loadtable.txt"

# fresh DATABASE TEMPLATE: DATABASE made anew as a copy of TEMPLATE, then a
# checkpoint, so each timed run starts clean.
fresh() {
  PGOPTIONS="-c client_min_messages=warning" pg -d postgres -c "drop database if exists $1" \
    -c "create database $1 template $2" -c "checkpoint"
}

# migrate SOURCE_PORT TARGET_PORT: one whole run; sets SECONDS_ and RSS_KIB.
migrate() {
  local home=$WORK/home t0 t1 status=0
  fresh "$TARGET_DB" "$TARGET_TEMPLATE"
  rm -rf "$home" && mkdir -p "$home/sql" "$home/log"
  cp "$FIXTURES"/sql/*.sql "$home/sql/"
  t0=$(now)
  # In the background, so a signal to the script is handled at once (see stop_migrate).
  (cd "$RUN_DIR" && exec /usr/bin/time -f '%M' -o "$WORK/time.out" "$BUILD/app/cli/lir2orbit-cli" migrate \
    --home "$home" --no-resume --report "$WORK/report.json" \
    --source-server 127.0.0.1 --source-port "$1" --source-user sa --source-password Test-Pass1 \
    --source-db "$SOURCE_DB" --target-server 127.0.0.1 --target-port "$2" --target-user postgres \
    --target-password bench --target-db "$TARGET_DB" "${MIGRATE_EXTRA[@]}" >"$WORK/migrate.log" 2>&1) &
  MIGRATE_PID=$!
  wait "$MIGRATE_PID" || status=$?
  MIGRATE_PID=
  t1=$(now)
  if [ "$status" -ne 0 ]; then
    echo "lir2orbit-cli migrate ended with status $status:" >&2
    tail -n 30 "$WORK/migrate.log" >&2
    exit 1
  fi
  SECONDS_=$(py 'f"{a[1] - a[0]:.3f}"' "$t0" "$t1")
  RSS_KIB=$(tail -n 1 "$WORK/time.out")
  check_report
}
# check_report: every extra table in the run's report with its rows, none failed.
check_report() {
  python3 - "$WORK/report.json" "$WORK/sizes" <<'PY'
import json, sys
report = {t["table"]: t for t in json.load(open(sys.argv[1]))}
wrong = [t["table"] + ": " + t["status"] + " " + (t.get("error") or "") for t in report.values() if t["status"] == "failed"]
for line in open(sys.argv[2]):
    name, rows = line.split()
    t = report.get(name)
    if t is None:
        wrong.append(name + ": not in the report")
    elif (t["target_rows"] or 0) != int(rows):
        wrong.append("%s: %s of %s rows" % (name, t["target_rows"], rows))
if wrong:
    sys.exit("the run's report is not right:\n  " + "\n  ".join(wrong[:20]))
PY
}

# dump_pipes FILE...: one pg_dump | psql per file of table names, all at once,
# into a fresh copy of the empty tables; sets SECONDS_.
dump_pipes() {
  local file t0 t1 pids=() failed=0 pid
  fresh "$DUMP_DB" "$DUMP_TEMPLATE"
  t0=$(now)
  for file in "$@"; do
    table_args "$file"
    (pg_dump --data-only --no-owner --no-privileges -d "$SOURCE_DB" "${TABLE_ARGS[@]}" |
      psql -q -X -v ON_ERROR_STOP=1 -d "$DUMP_DB" >/dev/null) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  t1=$(now)
  [ "$failed" -eq 0 ] || { echo "a pg_dump | psql pipe failed" >&2; exit 1; }
  SECONDS_=$(py 'f"{a[1] - a[0]:.3f}"' "$t0" "$t1")
}
check_dump() {
  local rows
  rows=$(row_total "$DUMP_DB")
  [ "$rows" = "$MOVED_ROWS" ] || { echo "pg_dump | psql moved $rows of $MOVED_ROWS rows" >&2; exit 1; }
}

# start_relay NAME PORT DELAY_MS: a relay to 127.0.0.1:PORT; sets RELAY_PORT.
start_relay() {
  python3 "$ROOT/scripts/lib/latency_relay.py" --upstream "127.0.0.1:$2" --delay-ms "$3" \
    --stats "$WORK/relay-$1.json" --watch-pid $$ >"$WORK/relay-$1.out" 2>"$WORK/relay-$1.err" &
  RELAY_PIDS+=($!)
  RELAY_PORT=
  for _ in $(seq 100); do
    RELAY_PORT=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$WORK/relay-$1.out" 2>/dev/null)
    [ -n "$RELAY_PORT" ] && return 0
    sleep 0.1
  done
  echo "the relay to port $2 did not start:" >&2
  cat "$WORK/relay-$1.err" >&2
  exit 1
}
# migrate_relayed ROUND_TRIP_MS: the run through a relay to each server that
# delays each way by half ROUND_TRIP_MS; sets SECONDS_, RSS_KIB and
# SOURCE_TRIPS, TARGET_TRIPS ("round_trips connections").
migrate_relayed() {
  local half source_port
  half=$(py 'a[0] / 2' "$1")
  start_relay source "$TDS_PORT" "$half"
  source_port=$RELAY_PORT
  start_relay target "$PGPORT" "$half"
  migrate "$source_port" "$RELAY_PORT"
  stop_relays
  trips() { python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); print(s["round_trips"], s["connections"])' "$1"; }
  SOURCE_TRIPS=$(trips "$WORK/relay-source.json")
  TARGET_TRIPS=$(trips "$WORK/relay-target.json")
}

run_s=() rss=() one_s=() four_s=()
for ((round = 1; round <= ROUNDS; round++)); do
  echo "round $round of $ROUNDS: migrate, pg_dump | psql with one pipe, with four pipes ..."
  migrate "$TDS_PORT" "$PGPORT"
  run_s+=("$SECONDS_") rss+=("$RSS_KIB")
  dump_pipes "$WORK/moved"
  check_dump
  one_s+=("$SECONDS_")
  dump_pipes "$WORK"/pipe?
  check_dump
  four_s+=("$SECONDS_")
done

relay0_s=() slow_s=()
if [ -n "$LATENCY" ]; then
  for ((round = 1; round <= ROUNDS; round++)); do
    echo "round $round of $ROUNDS: migrate through relays at 0 ms and at $LATENCY ms round trip ..."
    migrate_relayed 0
    relay0_s+=("$SECONDS_")
    migrate_relayed "$LATENCY"
    slow_s+=("$SECONDS_")
  done
else
  echo "counting round trips: migrate through relays ..."
  migrate_relayed 0
fi

run_m=$(median "${run_s[@]}")
one_m=$(median "${one_s[@]}")
four_m=$(median "${four_s[@]}")
RUN_TABLES=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$WORK/report.json")
per_table() {
  local trips connections
  read -r trips connections <<<"$1"
  echo "$(py 'f"{a[0] / a[1]:.1f}"' "$trips" "$RUN_TABLES") per table ($trips in all; connections: $connections)"
}
line() { printf '%-34s %s\n' "$1:" "$2"; }
echo
echo "$MOVED_TABLES tables, $MOVED_ROWS rows ($TABLES extra tables); commits synced; medians of $ROUNDS rounds"
line "migrate (verified)" "$run_m s  (rounds: ${run_s[*]})"
line "pg_dump | psql, one pipe" "$one_m s  (rounds: ${one_s[*]})"
line "pg_dump | psql, four pipes" "$four_m s  (rounds: ${four_s[*]})"
line "migrate / four pipes" "$(ratio "$run_m" "$four_m")x"
line "migrate / one pipe" "$(ratio "$run_m" "$one_m")x"
line "peak RSS of the tool" "$(py 'f"{statistics.median(a) / 1024:.1f} MiB (largest {max(a) / 1024:.1f} MiB)"' "${rss[@]}")"
line "round trips to the source" "$(per_table "$SOURCE_TRIPS")"
line "round trips to the target" "$(per_table "$TARGET_TRIPS")"
echo "  (per table: all of a run's round trips, connecting and steps included, over the $RUN_TABLES tables of its report)"
if [ -n "$LATENCY" ]; then
  relay0_m=$(median "${relay0_s[@]}")
  slow_m=$(median "${slow_s[@]}")
  line "migrate through relays, 0 ms" "$relay0_m s  (rounds: ${relay0_s[*]})"
  line "migrate through relays, $LATENCY ms" "$slow_m s  (rounds: ${slow_s[*]})"
  line "slow-down at $LATENCY ms round trip" "$(py 'f"{(a[0] / a[1] - 1) * 100:+.1f}% against relays at 0 ms, {(a[0] / a[2] - 1) * 100:+.1f}% against no relay"' "$slow_m" "$relay0_m" "$run_m")"
fi
