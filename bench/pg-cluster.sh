# A throwaway PostgreSQL 15 cluster on loopback for the benchmarks (sourced by run.sh and shop.sh).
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
