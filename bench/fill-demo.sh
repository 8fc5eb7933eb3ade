#!/usr/bin/env bash
# Gives the demo shop 300,000 more members (or COUNT), to try the member list of a big shop by hand.
# The demo's server may be running meanwhile.
#   bench/fill-demo.sh [DEMO_DIR] [COUNT] [BUILD_DIR]        (demo, 300000, build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=${1:-demo}
count=${2:-300000}
build=${3:-build}
if [ ! -f "$demo/Data/DEZire.db" ]; then
  echo "no shop database in $demo: make it first (make run, or qminit --home $demo)" >&2
  exit 1
fi
"$here/make-shop.sh" "$build" "$demo" "$count"
