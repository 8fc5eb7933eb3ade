#!/usr/bin/env bash
# The waits at the counter on a shop of three years, QMServer and PostgreSQL 15 side by side on the
# same data and indexes (figures for README.md):
#   bench/bigshop.sh BUILD_DIR MEMBERS       (WORK=DIR, default /tmp/bigshop; PG_PORT=54333)
# The first run for a size builds WORK/shopMEMBERS (bench/make-shop.sh: 250,000 top-ups, 500,000
# bills, 200,000 points movements, a busy card of 5,000 bills) and a PostgreSQL cluster
# WORK/pgMEMBERS holding the same members, bill lines and movements with the same indexes; later
# runs reuse both. Then bench_bigshop measures every case alone and four at once, QMServer and
# PostgreSQL in turn, and bench_shopbench the counter itself (offscreen: its windows at 1366 x 768,
# each wait from the operator's step to the screen painted, and its memory with each window open and
# after it closed).
# SERVER=PATH and COUNTER=PATH measure another QMServer and another counter (bench_shopbench of an
# earlier build, say); PostgreSQL gets an index the shop's file has and it lacks before each run.
# PARTS="protocol counter windows" (the default) says which of the three to run.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
members=${2:?members}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pg-cluster.sh"
work=${WORK:-/tmp/bigshop}
pgport=${PG_PORT:-54333}
password=bench-pass
home="$work/shop$members"
pgdir="$work/pg$members"
mkdir -p "$work"
chmod 755 "$work"
server=
cleanup() {
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  pg_stop "$pgdir"
  rm -rf "$work/counter"
  true
}
trap cleanup EXIT
load() { uptime | sed 's/.*load average: //'; }
echo "== $(date '+%Y-%m-%d %H:%M %Z'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(load)"

export QM_BENCH_PASSWORD=$password
parts=" ${PARTS:-protocol counter windows} "
serverbin=${SERVER:-$build/app/QMServer}
counterbench=${COUNTER:-$build/bench/bench_shopbench}
if [ ! -f "$home/Data/DEZire.db" ]; then
  echo "== building the shop: $members members"
  "$here/make-shop.sh" "$build" "$home" "$members" 250000 500000 1096 200000
fi
db="$home/Data/DEZire.db"

psql() { asPostgres "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pgport" -U postgres "$@"; }
# The indexes of the shop's file that PostgreSQL lacks, SQLite's expression indexes as PostgreSQL
# writes them (and those it has no form for left out).
sameIndexes() {
  local have
  have=$(psql -A -t -c "select indexname from pg_indexes where schemaname = 'public'")
  sqlite3 "$db" "select name, sql from sqlite_master where type = 'index' and tbl_name in ('P_VIP', 'D_YW', 'P_VIPMoney', 'P_VIPRecord') and sql is not null" |
    while IFS='|' read -r name sql; do
      grep -qix "$name" <<< "$have" && continue
      case "$sql" in
        *VIPBirthDate,6*) psql -c "create index $name on p_vip ((extract(month from vipbirthdate) * 100 + extract(day from vipbirthdate)))" < /dev/null ;;
        *VIPNMonth*) psql -c "create index $name on p_vip ((vipnmonth * 100 + vipnday))" < /dev/null ;;
        *substr*|*CAST*) ;;
        *) psql -c "$(printf '%s' "$sql" | sed 's/ COLLATE NOCASE//g')" < /dev/null ;;
      esac
    done
}
if [ ! -d "$pgdir" ]; then
  echo "== loading the same data into PostgreSQL, load $(load)"
  start=$(date +%s)
  pg_start "$pgdir" "$pgport"
  for table in P_VIP D_YW P_VIPMoney P_VIPRecord; do
    ddl=$(sqlite3 "$db" "select 'create table $table (' || group_concat(name || ' ' || case
      when type like 'TEXT(%' then 'varchar' || substr(type, 5) when type = 'CURRENCY' then 'numeric(19,4)'
      when type = 'DATETIME' then 'timestamp' when type = 'BIT' then 'smallint' else 'bigint' end
      || case when pk then ' primary key' else '' end, ', ') || ')' from pragma_table_info('$table')")
    sqlite3 -csv -header "$db" "select * from $table" > "$work/$table.csv"
    chmod 644 "$work/$table.csv"
    psql -c "$ddl" -c "\\copy $table from '$work/$table.csv' csv header"
    rm -f "$work/$table.csv"
  done
  sameIndexes
  psql -c "vacuum analyze"
  echo "PostgreSQL loaded in $(( $(date +%s) - start )) s"
else
  asPostgres "$pgbin/pg_ctl" -D "$pgdir" -l "$pgdir/log" -w -o "-p $pgport -k $pgdir -c listen_addresses=127.0.0.1" start >/dev/null
  sameIndexes
fi

# PREPARE_ONLY=1: the shop and the cluster are made, nothing is measured.
[ -z "${PREPARE_ONLY:-}" ] || exit 0

export QM_REGISTRY="$work/registry.ini" QM_SECRET_KEY="$work/secret.key"
printf '[SOFTWARE\\Borland\\Socket Server\\Settings]\nPort=0\n' > "$QM_REGISTRY"
# The server's start makes the indexes its schema has and the file lacks; PostgreSQL gets them too.
"$serverbin" --home "$home" --print-port > "$work/server.out" 2> "$work/server.err" &
server=$!
for _ in $(seq 3000); do grep -q '^listening' "$work/server.out" && break; sleep 0.1; done
port=$(awk '/^listening/ {print $2; exit}' "$work/server.out")
sameIndexes
psql -c "analyze" >/dev/null
printf '[SOFTWARE\\Ravel\\Net]\nQMNetType=Two\nQMtwoFBServer=127.0.0.1\nQMFBPort=%s\nQMFBClient=01\n' "$port" >> "$QM_REGISTRY"
# Both in memory, as the files of servers that have run a while are.
cat "$db" > /dev/null
psql -c "select count(*) from p_vip" -c "select count(*) from d_yw" >/dev/null

echo "== $members members, $(sqlite3 "$db" "select count(*) from D_YW") bill lines, $(sqlite3 "$db" "select count(*) from P_VIPMoney") top-ups, load $(load)"
[[ $parts == *" protocol "* ]] && "$build/bench/bench_bigshop" "$port" "$password" "$pgport" "${BUSY:-4}"
rm -rf "$work/counter"
mkdir -p "$work/counter"
cp -r "$build/app/language.cs" "$build/app/language.ini" "$build/app/VIPOPT.ini" "$build/app/tmp" "$build/app/Report" \
  "$build/app/nav" "$work/counter/"
if [[ $parts == *" counter "* ]]; then
  echo "== the counter, offscreen, load $(load)"
  QT_QPA_PLATFORM=offscreen "$counterbench" client "$work/counter" "$password" 2>/dev/null || true
fi
[[ $parts == *" windows "* ]] && for window in list reminders report history; do
  echo "== the counter's windows, offscreen, one process each: $window, load $(load)"
  QT_QPA_PLATFORM=offscreen "$counterbench" windows "$work/counter" "$password" "${BUSY:-4}" "$window" 2>/dev/null || true
done
echo "== done, load $(load)"
