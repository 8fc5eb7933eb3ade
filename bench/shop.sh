#!/usr/bin/env bash
# A shop of three years measured in one run (figures for README.md):
#   1. the shop: 200,000 members, 2,000,000 stored-value movements, 500,000 bills of 1,500,000
#      lines, 4,384 shifts (bench/make-shop.sh);
#   2. QMServer over it: over the protocol the member list's first page, every counter lookup and
#      the shift window's figures; the counter itself, offscreen: the member list window's first
#      screen and the process's memory with the list open (bench_shopbench);
#   3. a restore of it with the console's procedure, and the two checks of the file;
#   4. PostgreSQL's psql reading the same 200,000 members from a throwaway cluster;
#   5. the same shop with 1,000,000 members: the list's first page and screen again.
#   bench/shop.sh [BUILD_DIR]        (WORK=DIR keeps the shops there and builds only what is missing)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pg-cluster.sh"
pgport=54331
password=bench-pass
work=${WORK:-}
keep=yes
if [ -z "$work" ]; then work=$(mktemp -d); keep=; fi
mkdir -p "$work"
chmod 755 "$work"
server=
cleanup() {
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  pg_stop "$work/pg"
  rm -rf "$work/pg" "$work/counter"
  [ -z "$keep" ] && rm -rf "$work"
  true
}
trap cleanup EXIT
load() { uptime | sed 's/.*load average: //'; }

echo "== $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(load)"
echo "== $(sqlite3 --version | cut -d' ' -f1-2), Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)"

export QM_BENCH_PASSWORD=$password
if [ ! -f "$work/shop200/Data/DEZire.db" ]; then
  echo "== building the shop of three years"
  "$here/make-shop.sh" "$build" "$work/shop200" 200000 2000000 500000
fi

export QM_REGISTRY="$work/registry.ini" QM_SECRET_KEY="$work/secret.key"
serve() {
  printf '[SOFTWARE\\Borland\\Socket Server\\Settings]\nPort=0\n' > "$QM_REGISTRY"
  "$build/app/QMServer" --home "$1" --print-port > "$work/server.out" 2> "$work/server.err" &
  server=$!
  for _ in $(seq 600); do grep -q '^listening' "$work/server.out" && break; sleep 0.1; done
  port=$(awk '/^listening/ {print $2; exit}' "$work/server.out")
  # The counter's connection settings beside the server's.
  printf '[SOFTWARE\\Ravel\\Net]\nQMNetType=Two\nQMtwoFBServer=127.0.0.1\nQMFBPort=%s\nQMFBClient=01\n' "$port" >> "$QM_REGISTRY"
  rm -rf "$work/counter"
  mkdir -p "$work/counter"
  cp -r "$build/app/language.cs" "$build/app/language.ini" "$build/app/VIPOPT.ini" "$build/app/tmp" "$build/app/Report" \
    "$build/app/nav" "$work/counter/"
}
unserve() { kill -TERM "$server"; wait "$server" || true; server=; }
measure() {
  # In memory, as the file of a server that has run for a while is.
  cat "$1/Data/DEZire.db" > /dev/null
  serve "$1"
  echo "== QMServer on port $port, load $(load)"
  "$build/bench/bench_shopbench" protocol "$port" "$password"
  QT_QPA_PLATFORM=offscreen "$build/bench/bench_shopbench" client "$work/counter" "$password" 2>/dev/null
  unserve
}

measure "$work/shop200"
echo "== load $(load)"
"$build/bench/bench_shopbench" restore "$work/shop200"
# The copy a restore keeps of the database it replaced is never pruned by the server: a kept
# WORK folder would grow by the shop's size at every run.
rm -f "$work/shop200/DataBackup/"BeforeRestore-*.VKB "$work/shop200/DataBackup/bench.VKB"

echo "== PostgreSQL 15: psql reading the same 200,000 members over loopback, load $(load)"
pg_start "$work/pg" "$pgport"
db="$work/shop200/Data/DEZire.db"
ddl=$(sqlite3 "$db" "select 'create table p_vip (' || group_concat(name || ' ' || case
  when type like 'TEXT(%' then 'varchar' || substr(type, 5) when type = 'CURRENCY' then 'numeric(19,4)'
  when type = 'DATETIME' then 'timestamp' when type = 'BIT' then 'smallint' else 'bigint' end, ', ') || ')'
  from pragma_table_info('P_VIP')")
sqlite3 -csv -header "$db" "select * from P_VIP" > "$work/p_vip.csv"
chmod 644 "$work/p_vip.csv"
psql() { asPostgres "$pgbin/psql" -X -q -h 127.0.0.1 -p "$pgport" -U postgres "$@"; }
psql -c "$ddl" -c "\\copy p_vip from '$work/p_vip.csv' csv header" -c "vacuum analyze p_vip"
for i in 1 2 3 4 5; do
  begin=$(date +%s%N)
  psql -A -t -c "select * from p_vip" -o /dev/null
  echo "psql, all $(psql -A -t -c 'select count(*) from p_vip') rows: $(( ($(date +%s%N) - begin) / 1000000 )) ms"
done
pg_stop "$work/pg"
rm -f "$work/p_vip.csv"

if [ ! -f "$work/shop1m/Data/DEZire.db" ]; then
  echo "== the same shop with 1,000,000 members"
  mkdir -p "$work/shop1m/Data"
  sqlite3 "$work/shop200/Data/DEZire.db" "VACUUM INTO '$work/shop1m/Data/DEZire.db'"
  sqlite3 "$work/shop1m/Data/DEZire.db" "PRAGMA journal_mode = WAL" >/dev/null
  "$here/make-shop.sh" "$build" "$work/shop1m" 800000
fi
measure "$work/shop1m"
