#!/usr/bin/env bash
# What the books' guard costs and how the guarded saves compare with PostgreSQL's same transaction:
# a shop of 100,000 members (bench_loadbench fill); top-ups straight into SQLite without and with
# the guard (no server, no sync: the writer's floor and what the guard adds to it); QMServer's
# top-up and bill saves at 1, 8 and 32 counters; PostgreSQL 15 (synchronous_commit on) with the
# shop's tables, indexes and members, running the same two transactions (pgbench -f
# bench/pg-topup.sql, bench/pg-bill.sql) and pgbench -N, at the same counts; then the WAL's size while
# 32 counters save for four times the run's seconds.
#   bench/books.sh [BUILD_DIR]      (SECONDS_PER_RUN=10, PG_PORT=54329 by default)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
seconds=${SECONDS_PER_RUN:-10}
[ "$seconds" -ge 5 ] || { echo "SECONDS_PER_RUN must be 5 or more" >&2; exit 2; }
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

# threads_cpu: "tid ticks" of every thread of the server.
threads_cpu() {
  for t in /proc/"$server"/task/*; do echo "${t##*/} $(awk '{print $14 + $15}' "$t/stat" 2>/dev/null)"; done
}
# topups_with_writer N: the top-up run at N connections, and the processor time of the server's
# busiest thread (the writer) per top-up, sampled from three seconds after the start (32 logins
# take a while) to the end of the run's seconds.
topups_with_writer() {
  local out="$work/topup.out" from to started ended
  "$build/bench/bench_loadbench" topup "$port" 00 bench-pass "$1" "$seconds" > "$out" &
  local load=$!
  sleep 3; threads_cpu > "$work/cpu.from"; started=$(date +%s.%N)
  sleep $((seconds - 3)); threads_cpu > "$work/cpu.to"; ended=$(date +%s.%N)
  wait "$load"
  cat "$out"
  python3 - "$work/cpu.from" "$work/cpu.to" "$(sed -n 's/.*per_s=\([0-9]*\).*/\1/p' "$out")" "$started" "$ended" <<'PY'
import sys
read = lambda f: dict(l.split() for l in open(f) if len(l.split()) == 2)
a, b = read(sys.argv[1]), read(sys.argv[2])
rate, span = float(sys.argv[3]), float(sys.argv[5]) - float(sys.argv[4])
busiest = max((int(b[t]) - int(a.get(t, 0))) / 100.0 for t in b)
print("writer cpu_us_per_topup=%.1f busy=%.0f%%" % (busiest * 1e6 / (rate * span), 100 * busiest / span))
PY
}

bench_server "$work/shop"
echo "== top-ups: QMServer (guarded) with its writer's processor time, PostgreSQL's same transaction, pgbench -N"
for n in 1 8 32; do
  topups_with_writer "$n"
  pgbench top-up "$n" -f "$work/pg-topup.sql"
  pgbench -N "$n" -N
done
echo "== bills: QMServer (guarded), PostgreSQL's same transaction"
for n in 1 8 32; do
  "$build/bench/bench_loadbench" bill "$port" 00 bench-pass "$n" "$seconds" "$shiftId"
  pgbench bill "$n" -f "$work/pg-bill.sql"
done
echo "== the WAL while 32 counters save top-ups for $((seconds * 4)) s: its size every 2 s (it must start over, not grow)"
"$build/bench/bench_loadbench" topup "$port" 00 bench-pass 32 $((seconds * 4)) &
load=$!
sizes=
while kill -0 "$load" 2>/dev/null; do
  sleep 2
  sizes="$sizes $(( $(stat -c %s "$work/shop/Data/DEZire.db-wal" 2>/dev/null || echo 0) >> 20 ))"
done
wait "$load"
echo "wal MiB:$sizes"
