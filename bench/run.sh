#!/usr/bin/env bash
# One benchmark run: QMServer over a shop database with 100,000 members against PostgreSQL 15 on
# the same machine, both over loopback TCP: keyed reads against pgbench -S, then top-ups (a
# movement and a balance in one durable transaction) against pgbench -N, the two sides taking
# turns at each connection count (and, first, what one SQLite writer needs of the processor for a
# top-up with no server at all); then the reports over the shop of three years. Prints the
# figures for README.md.
#   bench/run.sh [BUILD_DIR]        (SECONDS_PER_RUN=10 and PG_PORT=54329 by default; REPORT_SHOP=HOME
#                                    runs the reports over that program folder's shop instead of building one)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${SECONDS_PER_RUN:-10}
. "$(dirname "$0")/pg-cluster.sh"
pgport=${PG_PORT:-54329}
bench_work

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load$(uptime | sed 's/.*load/ /')"
bench_shop
"$build/bench/bench_loadbench" fill "$work/shop/Data/DEZire.db" 100000
# What one SQLite writer needs of the processor for a top-up here, with no server and no sync.
echo "== top-ups straight into SQLite (a copy of the shop, statements prepared once, no sync)"
sqlite_floor "$work/shop/Data/DEZire.db"
# The bills are booked to an open shift.
shift=$(sqlite3 "$work/shop/Data/DEZire.db" "insert into D_PosBC (POSBC, NetMac, BCMoney, isJB) values ('bench', 'bench', 0, 0); select max(Aut_ID) from D_PosBC")

bench_server "$work/shop"
echo "== QMServer on port $port; PostgreSQL 15 (scale 1: 100,000 accounts, synchronous_commit on)"
pg_start "$work/pg" "$pgport"
asPostgres "$pgbin/pgbench" -i -s 1 -q -h 127.0.0.1 -p "$pgport" postgres >/dev/null 2>&1
pgbench() {
  asPostgres "$pgbin/pgbench" "$@" -T "$seconds" -h 127.0.0.1 -p "$pgport" postgres 2>/dev/null \
    | grep -E '^(latency average|tps)' | sed "s/^/pgbench $1 clients=$3 /"
}

echo "== keyed reads: QMServer, then pgbench -S"
for n in 1 8; do
  "$build/bench/bench_loadbench" load "$port" 00 bench-pass "$n" "$seconds"
  pgbench -S -c "$n" -j "$n"
done

echo "== top-ups: QMServer, then pgbench -N (one account update and one history row per transaction)"
for n in 1 8 32; do
  "$build/bench/bench_loadbench" topup "$port" 00 bench-pass "$n" "$seconds"
  pgbench -N -c "$n" -j "$n"
done

echo "== bills (two stored-value lines paid from the card, in the open shift): QMServer"
for n in 1 8 32; do
  "$build/bench/bench_loadbench" bill "$port" 00 bench-pass "$n" "$seconds" "$shift"
done
kill -TERM "$server"; wait "$server" || true; server=

echo "== reports over the shop of three years, load$(uptime | sed 's/.*load/ /')"
shop=${REPORT_SHOP:-$work/shop3}
if [ ! -f "$shop/Data/DEZire.db" ]; then
  QM_BENCH_PASSWORD=bench-pass "$(dirname "$0")/make-shop.sh" "$build" "$shop" 200000 2000000 500000
fi
# A shop made before reports shipped gets those of the template.
if [ "$(sqlite3 "$shop/Data/DEZire.db" "select count(*) from S_Rep")" = 0 ]; then
  sqlite3 -bail "$shop/Data/DEZire.db" "ATTACH '$build/app/template/QMTemplate' AS t" \
    "INSERT INTO S_Rep SELECT * FROM t.S_Rep" "INSERT INTO S_RepFilter SELECT * FROM t.S_RepFilter"
fi
cat "$shop/Data/DEZire.db" > /dev/null
bench_server "$shop" 600
"$build/bench/bench_reportbench" "$port" "${REPORT_PASSWORD:-bench-pass}" "$server"
kill -TERM "$server"; wait "$server" || true; server=
