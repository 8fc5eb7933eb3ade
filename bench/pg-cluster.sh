# A throwaway PostgreSQL 15 cluster on loopback for the benchmarks (sourced by run.sh, books.sh and
# shop.sh), and the steps those scripts share.
# Run as the postgres user when started by root.
pgbin=/usr/lib/postgresql/15/bin
asPostgres() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
# pg_start DIR PORT: a new cluster in DIR (made here), listening on 127.0.0.1:PORT.
pg_start() {
  mkdir "$1" && { chown postgres: "$1" 2>/dev/null || true; }
  asPostgres "$pgbin/initdb" -D "$1" -A trust >/dev/null
  asPostgres "$pgbin/pg_ctl" -D "$1" -l "$1/log" -w -o "-p $2 -k $1 -c listen_addresses=127.0.0.1" start >/dev/null
}
# pg_stop DIR: stops the cluster of DIR when it runs.
pg_stop() {
  [ -d "$1" ] && asPostgres "$pgbin/pg_ctl" -D "$1" -m fast stop >/dev/null 2>&1 || true
}
# bench_work: a new folder in $work (open to the postgres user), removed when the script ends, with
# the cluster in it stopped and the server the script started ($server) ended.
bench_work() {
  work=$(mktemp -d)
  chmod 755 "$work"
  server=
  trap bench_cleanup EXIT
}
bench_cleanup() {
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  pg_stop "$work/pg"
  rm -rf "$work"
}
# bench_shop: a new shop in $work/shop, operator 00's password in $work/pw.
bench_shop() {
  printf 'bench-pass\n' > "$work/pw"
  mkdir "$work/shop"
  "$build/app/qminit" --home "$work/shop" --admin-password-file "$work/pw" >/dev/null 2>&1
}
# bench_server HOME [TENTHS]: QMServer over the shop in HOME, on a port the system gives, in the
# background ($server); waits up to TENTHS tenths of a second (100) until it listens ($port).
bench_server() {
  export QM_REGISTRY="$work/registry.ini" QM_SECRET_KEY="$work/secret.key"
  printf '[SOFTWARE\\Borland\\Socket Server\\Settings]\nPort=0\n' > "$QM_REGISTRY"
  "$build/app/QMServer" --home "$1" --print-port > "$work/server.out" 2> "$work/server.err" &
  server=$!
  for _ in $(seq "${2:-100}"); do grep -q '^listening' "$work/server.out" && break; sleep 0.1; done
  port=$(awk '/^listening/ {print $2; exit}' "$work/server.out")
}
# sqlite_floor DB: top-ups straight into a copy of the shop database DB, 1, 4, 8 and 32 a transaction,
# without and with the books' guard ($build/bench/bench_loadbench floor).
sqlite_floor() {
  for g in 1 4 8 32; do
    for guard in "" guarded; do
      cp "$1" "$work/floor.db"
      "$build/bench/bench_loadbench" floor "$work/floor.db" "$g" 20000 $guard
      rm -f "$work"/floor.db*
    done
  done
}
