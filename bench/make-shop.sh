#!/usr/bin/env bash
# Fills a program folder's shop database as a shop of some years has it, for the benchmarks and the demo.
#   bench/make-shop.sh BUILD_DIR HOME MEMBERS [MOVEMENTS BILLS [DAYS [POINTS]]]
# The database HOME/Data/DEZire.db is made by qminit when missing (operator 00, password
# $QM_BENCH_PASSWORD or "bench-pass"). MEMBERS members are added after those it holds; MOVEMENTS
# top-ups and refunds (plus an opening deposit for each stored-value card that spends), BILLS
# bills of one to seven lines and POINTS points movements (default none) over DAYS days (default
# 1096, three years) with four shifts a day, into a database that has no history yet: members
# chosen with a skew, card number $BUSY (default 4, a stored-value card) with $BUSY_BILLS bills
# (default 5,000, at most a hundredth of BILLS), every card's figures the sums of its movements
# and lines (bench/shop-history.sql), every handed-over shift's cash what its rows took; the books are
# checked afterwards (bench/check-books.sql) and a shop that fails is reported. Nothing is dated
# after the moment it is made. It may run while the database's server serves counters.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
home=${2:?program folder}
members=${3:?members}
movements=${4:-0}
bills=${5:-0}
days=${6:-1096}
points=${7:-0}
busy=${BUSY:-4}
busybills=${BUSY_BILLS:-5000}
[ "$busybills" -le $((bills / 100)) ] || busybills=$((bills / 100))
here=$(cd "$(dirname "$0")" && pwd)
db="$home/Data/DEZire.db"

if [ ! -f "$db" ]; then
  mkdir -p "$home"
  pw=$(mktemp)
  printf '%s\n' "${QM_BENCH_PASSWORD:-bench-pass}" > "$pw"
  "$build/app/qminit" --home "$home" --admin-password-file "$pw" >/dev/null 2>&1
  rm -f "$pw"
fi

sql() { sqlite3 -bail -cmd ".timeout 30000" "$db" "$@"; }
# The history ends now: on the last day whose opening (08:00) has passed, @span seconds after it.
read -r lastday span < <(sqlite3 :memory: "select date('now', 'localtime', '-8 hours') || ' ' ||
  min(50400, CAST((julianday('now', 'localtime') - julianday(date('now', 'localtime', '-8 hours'), '+8 hours')) * 86400 AS INTEGER))")
given='伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰红梅春文建国志海波辉鹏飞宇浩俊帅晨阳佳琳婷雪慧颖欣怡晓丹宁琪萍燕琴云莉倩雯瑶璐峰斌彬坤凯乐亮成林森鑫锋瑞博昊然子轩梓涵诺妍航思远嘉豪雨萱欢庆荣福生德清正永康安宏伦松柏莹娇月凤霖翔龙虎振家铭泽睿哲煜晴彤蕾薇艺媛'
first=$(( $(sql "select coalesce(max(Aut_ID), 0) from P_VIP") + 1 ))
start=$(date +%s)
if [ "$members" -gt 0 ]; then
  # The card's many indexes are made afterwards, in one sort each, rather than kept up row by row.
  indexes=$(sql "select sql || ';' from sqlite_master where type = 'index' and sql is not null and tbl_name = 'P_VIP'")
  drops=$(sql "select 'DROP INDEX ' || name || ';' from sqlite_master where type = 'index' and sql is not null and tbl_name = 'P_VIP'")
  sql ".parameter init" ".parameter set @first $first" ".parameter set @count $members" \
      ".parameter set @days $days" ".parameter set @lastday \"'$lastday'\"" ".parameter set @given \"'$given'\"" \
      "PRAGMA journal_mode = DELETE" "PRAGMA synchronous = OFF" "PRAGMA cache_size = -262144" \
      "BEGIN" "$drops" ".read $here/shop-members.sql" "$indexes" "COMMIT" "PRAGMA journal_mode = WAL" >/dev/null
  echo "P_VIP: $members members added (Aut_ID $first to $((first + members - 1))) in $(( $(date +%s) - start )) s"
fi

if [ "$movements" -gt 0 ] || [ "$bills" -gt 0 ]; then
  if [ "$(sql "select count(*) from D_YW") $(sql "select count(*) from P_VIPMoney") $(sql "select count(*) from P_VIPRecord")" != "0 0 0" ]; then
    echo "the database has a history already" >&2
    exit 1
  fi
  start=$(date +%s)
  total=$(sql "select count(*) from P_VIP")
  tables="'P_VIPMoney','P_VIPRecord','D_YW','D_PosBC'"
  # Millions of rows go in faster with the indexes made afterwards, in one sort each.
  indexes=$(sql "select sql || ';' from sqlite_master where type = 'index' and sql is not null and tbl_name in ($tables)")
  drops=$(sql "select 'DROP INDEX ' || name || ';' from sqlite_master where type = 'index' and sql is not null and tbl_name in ($tables)")
  sql ".parameter init" ".parameter set @members $total" ".parameter set @movements $movements" \
      ".parameter set @bills $bills" ".parameter set @days $days" ".parameter set @points $points" \
      ".parameter set @busy $busy" ".parameter set @busybills $busybills" \
      ".parameter set @lastday \"'$lastday'\"" ".parameter set @span $span" \
      "PRAGMA journal_mode = DELETE" "PRAGMA synchronous = OFF" "PRAGMA cache_size = -262144" \
      "BEGIN" "$drops" ".read $here/shop-history.sql" "$indexes" "COMMIT" "PRAGMA journal_mode = WAL" >/dev/null
  echo "history: $((days * 4)) shifts, $(sql "select count(*) from P_VIPMoney") movements," \
       "$bills bills of $(sql "select count(*) from D_YW") lines, $(sql "select count(*) from P_VIPRecord") points movements" \
       "in $(( $(date +%s) - start )) s"
  broken=$(sql ".separator ': '" ".read $here/check-books.sql" | grep -v ': 0$' || true)
  if [ -n "$broken" ]; then
    echo "the books do not hold:" >&2
    echo "$broken" >&2
    exit 1
  fi
  echo "books checked: every card, shift and bill holds"
fi
echo "database: $(du -h "$db" | cut -f1)"
