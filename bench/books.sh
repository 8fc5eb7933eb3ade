#!/usr/bin/env bash
# What the books' guard costs and how the guarded saves compare with PostgreSQL's same transaction:
# a shop of 100,000 members (bench_loadbench fill); top-ups straight into SQLite without and with
# the guard (no server, no sync: the writer's floor and what the guard adds to it); QMServer's
# top-up and bill saves at 1, 8 and 32 counters; PostgreSQL 15 (synchronous_commit on) with the
# shop's tables, indexes and members, running the same two transactions (pgbench -f
# bench/pg-topup.sql, bench/pg-bill.sql) and pgbench -N, at the same counts.
#   bench/books.sh [BUILD_DIR]      (SECONDS_PER_RUN=10, PG_PORT=54329 by default)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
seconds=${SECONDS_PER_RUN:-10}
. "$here/pg-cluster.sh"
pgport=${PG_PORT:-54329}
bench_work

echo "== machine: $(nproc) cores; load$(uptime | sed 's/.*load/ /')"
bench_shop
"$build/bench/bench_loadbench" fill "$work/shop/Data/DEZire.db" 100000 >/dev/null
shiftId=$(sqlite3 "$work/shop/Data/DEZire.db" "insert into D_PosBC (POSBC, NetMac, BCMoney, isJB) values ('bench', 'bench', 0, 0); select max(Aut_ID) from D_PosBC")

echo "== top-ups straight into SQLite, without and with the guard (statements prepared once, no sync)"
sqlite_floor "$work/shop/Data/DEZire.db"

echo "== PostgreSQL 15 with the shop's tables and members"
pg_start "$work/pg" "$pgport"
psql() { asPostgres "$pgbin/psql" -q -h 127.0.0.1 -p "$pgport" -U postgres "$@" postgres; }
python3 "$here/pg-schema.py" P_VIP P_VIPMoney D_YW D_PosBC | psql >/dev/null
sqlite3 -csv "$work/shop/Data/DEZire.db" "select * from P_VIP order by Aut_ID" | psql -c "\\copy P_VIP from stdin csv"
psql -c "select setval(pg_get_serial_sequence('p_vip', 'aut_id'), (select max(aut_id) from p_vip))" >/dev/null
psql -c "insert into D_PosBC (Aut_ID, POSBC, NetMac, BCMoney, isJB) values (1, 'bench', 'bench', 0, 0)" >/dev/null
asPostgres "$pgbin/pgbench" -i -s 1 -q -h 127.0.0.1 -p "$pgport" postgres >/dev/null 2>&1
# pgbench LABEL CLIENTS ARGS...
pgbench() {
  local label=$1 clients=$2
  shift 2
  asPostgres "$pgbin/pgbench" -n "$@" -c "$clients" -j "$clients" -T "$seconds" -h 127.0.0.1 -p "$pgport" postgres 2>/dev/null \
    | grep -E '^(latency average|latency stddev|tps)' | sed "s/^/pgbench $label clients=$clients /"
}
cp "$here/pg-topup.sql" "$here/pg-bill.sql" "$work/" && chmod 644 "$work"/pg-*.sql

bench_server "$work/shop"
echo "== top-ups: QMServer (guarded), PostgreSQL's same transaction, pgbench -N"
for n in 1 8 32; do
  "$build/bench/bench_loadbench" topup "$port" 00 bench-pass "$n" "$seconds"
  pgbench top-up "$n" -f "$work/pg-topup.sql"
  pgbench -N "$n" -N
done
echo "== bills: QMServer (guarded), PostgreSQL's same transaction"
for n in 1 8 32; do
  "$build/bench/bench_loadbench" bill "$port" 00 bench-pass "$n" "$seconds" "$shiftId"
  pgbench bill "$n" -f "$work/pg-bill.sql"
done
